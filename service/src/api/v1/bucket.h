// Request budget per API key: a token bucket that refills at `per_minute` tokens a minute and
// holds at most `burst`. One request takes one token; without one the caller waits the seconds
// `take` answers (sent as Retry-After).
//
// The budget sits behind `RateGate`: on one process (SQLite) it is kept in memory; when several
// processes may share the store (PostgreSQL) it is kept there, so a key's budget holds for the
// service as a whole.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/clock.h"
#include "core/rate_limit.h"

namespace ztv::api::v1 {

struct BucketRule {
  double per_minute = 120;
  double burst = 60;
};

class RateGate {
 public:
  virtual ~RateGate() = default;
  // nullopt when the request may go now (its token is taken), else whole seconds to wait (≥ 1).
  [[nodiscard]] virtual std::optional<int> take(const std::string& key, const BucketRule& rule) = 0;
};

class MemoryRateGate final : public RateGate {
 public:
  explicit MemoryRateGate(const core::Clock& clock) : clock_(clock) {}
  [[nodiscard]] std::optional<int> take(const std::string& key, const BucketRule& rule) override;

 private:
  struct Bucket {
    double tokens = 0;
    core::TimePoint at{};
  };
  const core::Clock& clock_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
};

class StoreRateGate final : public RateGate {
 public:
  explicit StoreRateGate(core::RateLimits& limits) : limits_(limits) {}
  [[nodiscard]] std::optional<int> take(const std::string& key, const BucketRule& rule) override;

 private:
  core::RateLimits& limits_;
};

}  // namespace ztv::api::v1
