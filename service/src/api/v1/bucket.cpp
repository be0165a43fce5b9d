/*
 * Implements RateGate::take two ways. MemoryRateGate refills, then spends, a per-key bucket in a
 * mutex-guarded map. StoreRateGate passes the same rule to core::RateLimits under an
 * "api:"-prefixed key, converting tokens per minute to per second.
 */
#include "api/v1/bucket.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace ztv::api::v1 {

std::optional<int> MemoryRateGate::take(const std::string& key, const BucketRule& rule) {
  std::lock_guard lock(mutex_);
  auto now = clock_.now();
  // A full bucket holds nothing worth keeping: forget those now and then so the map stays small.
  if (buckets_.size() > 100000) {
    std::erase_if(buckets_, [&](const auto& kv) {
      double secs = std::chrono::duration<double>(now - kv.second.at).count();
      return kv.second.tokens + secs * rule.per_minute / 60.0 >= rule.burst;
    });
  }
  auto [it, fresh] = buckets_.try_emplace(key, Bucket{rule.burst, now});
  auto& b = it->second;
  if (!fresh) {
    double secs = std::max(0.0, std::chrono::duration<double>(now - b.at).count());
    b.tokens = std::min(rule.burst, b.tokens + secs * rule.per_minute / 60.0);
    b.at = now;
  }
  if (b.tokens >= 1.0) {
    b.tokens -= 1.0;
    return std::nullopt;
  }
  // Example: at 120 a minute with 0.25 tokens left, the wait is 0.75 × 60 / 120 = 0.375 s, rounded
  // up to 1.
  double wait = (1.0 - b.tokens) * 60.0 / std::max(rule.per_minute, 1e-9);
  return std::max(1, static_cast<int>(std::ceil(wait)));
}

std::optional<int> StoreRateGate::take(const std::string& key, const BucketRule& rule) {
  return limits_.take("api:" + key, core::RateRule{.burst = rule.burst, .per_second = rule.per_minute / 60.0});
}

}  // namespace ztv::api::v1
