// Limits: the plan's limits and how much of each a workspace uses. Families register a counter for
// what they own (brands, channels, posts_per_month, …) and call `check` before creating one more;
// going over answers 402 with a detail. Limits come from the default plan in the configuration
// (generous; tests set them lower). Billing proper can later supply per-workspace plans.
//
//   svc.limits.define_counter("brands", [](store::Db& db, std::int64_t ws, std::int64_t) {
//     return db.scalar("SELECT COUNT(*) FROM brands WHERE workspace_id = ?", {ws});
//   });
//   svc.limits.check(tx, "brands", ws, user.id);   // throws 402 when full
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "store/store.h"

namespace ztv::core {

class Limits {
 public:
  using Counter = std::function<std::int64_t(store::Db&, std::int64_t workspace_id, std::int64_t user_id)>;

  struct Usage {
    std::int64_t used = 0;
    std::optional<std::int64_t> limit;  // nullopt: unlimited
  };

  explicit Limits(const std::map<std::string, std::int64_t>& overrides);

  void define_counter(const std::string& key, Counter counter);
  [[nodiscard]] bool has_counter(const std::string& key) const;

  // The plan's limit for `key`; nullopt (unlimited) for keys the plan does not cap or a negative value.
  [[nodiscard]] std::optional<std::int64_t> limit(const std::string& key) const;
  // 0 when no counter is registered for the key.
  [[nodiscard]] std::int64_t used(store::Db& db, const std::string& key, std::int64_t workspace_id,
                                  std::int64_t user_id) const;
  [[nodiscard]] Usage usage(store::Db& db, const std::string& key, std::int64_t workspace_id,
                            std::int64_t user_id) const;
  // Throws a 402 ApiError when adding `adding` more would go over the limit.
  void check(store::Db& db, const std::string& key, std::int64_t workspace_id, std::int64_t user_id,
             std::int64_t adding = 1) const;
  [[nodiscard]] std::map<std::string, std::int64_t> plan() const { return plan_; }

 private:
  std::map<std::string, std::int64_t> plan_;
  mutable std::mutex mutex_;
  std::map<std::string, Counter> counters_;
};

// How the limit keys read in sentences ("social profiles", "posts this month").
[[nodiscard]] std::string limit_words(const std::string& key);

}  // namespace ztv::core
