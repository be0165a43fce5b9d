/*
 * Holds the plan's caps and the per-key counters that families register. Caps start from built-in
 * defaults, and constructor overrides replace them key by key. check takes a cap from limit() and
 * a count from used(), and calls payment_required when the addition would go over. Counters are
 * guarded by the mutex; plan_ is only written in the constructor.
 */
#include "core/limits.h"

#include "core/errors.h"

namespace ztv::core {

Limits::Limits(const std::map<std::string, std::int64_t>& overrides)
    : plan_{{"channels", 100},           {"team_members", 50},     {"workspaces", 20},
            {"brands", 50},              {"content_categories", 100}, {"content_sources", 100},
            {"posts_per_month", 10000}, {"ai_generations", 500}} {
  // Override keys missing from the defaults are added as new caps; a negative value makes that key
  // unlimited through limit().
  for (const auto& [k, v] : overrides) plan_[k] = v;
}

void Limits::define_counter(const std::string& key, Counter counter) {
  std::lock_guard lock(mutex_);
  counters_[key] = std::move(counter);
}

bool Limits::has_counter(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return counters_.contains(key);
}

std::optional<std::int64_t> Limits::limit(const std::string& key) const {
  auto it = plan_.find(key);
  if (it == plan_.end() || it->second < 0) return std::nullopt;
  return it->second;
}

std::int64_t Limits::used(store::Db& db, const std::string& key, std::int64_t workspace_id,
                          std::int64_t user_id) const {
  Counter counter;
  {
    std::lock_guard lock(mutex_);
    auto it = counters_.find(key);
    if (it == counters_.end()) return 0;
    // The counter is copied out so its database query runs without holding the mutex, and other
    // threads can still register or look up counters meanwhile.
    counter = it->second;
  }
  return counter(db, workspace_id, user_id);
}

Limits::Usage Limits::usage(store::Db& db, const std::string& key, std::int64_t workspace_id,
                            std::int64_t user_id) const {
  return Usage{used(db, key, workspace_id, user_id), limit(key)};
}

void Limits::check(store::Db& db, const std::string& key, std::int64_t workspace_id, std::int64_t user_id,
                   std::int64_t adding) const {
  auto cap = limit(key);
  if (!cap) return;
  // Example: cap 50 with 49 used and adding 1 gives 50, which passes; adding 2 gives 51 and raises
  // the 402.
  if (used(db, key, workspace_id, user_id) + adding > *cap) {
    payment_required("Your plan allows " + std::to_string(*cap) + " " + limit_words(key) +
                     ". Upgrade your plan to add more.");
  }
}

std::string limit_words(const std::string& key) {
  static const std::map<std::string, std::string> words{
      {"channels", "social profiles"},        {"team_members", "team members"},
      {"workspaces", "workspaces"},           {"brands", "brands"},
      {"content_categories", "content categories"}, {"content_sources", "content sources"},
      {"posts_per_month", "posts this month"}, {"ai_generations", "AI images and videos this month"}};
  auto it = words.find(key);
  // Keys without wording read as the key itself in the message.
  return it == words.end() ? key : it->second;
}

}  // namespace ztv::core
