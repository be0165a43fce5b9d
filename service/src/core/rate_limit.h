// RateLimits: token buckets kept in the store, so that a limit holds for the service as a whole
// however many processes share the store (per API key, per workspace, per address, …). A bucket
// holds up to `burst` tokens and refills at `per_second`; each call takes `cost` tokens, or, when
// there are not enough, takes none and answers how long to wait. One statement per call, exact
// under concurrent calls from every process. Buckets of any name may be used; a name is a key
// that the caller builds ("api_key:42", "ws:7:exports", "addr:192.0.2.1").
//
//   const core::RateRule kPerKey{.burst = 60, .per_second = 1};
//   if (auto wait = svc.rate_limits.take("api_key:" + std::to_string(key_id), kPerKey))
//     too_many_requests("Too many requests. Try again in " + std::to_string(*wait) + " seconds.", *wait);
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "store/store.h"

namespace ztv::core {

struct RateRule {
  double burst = 10;      // tokens a full bucket holds (and the first call finds)
  double per_second = 1;  // refill rate
};

class RateLimits {
 public:
  RateLimits(store::Store& store, const Clock& clock) : store_(store), clock_(clock) {}

  // nullopt when allowed (the tokens are taken); otherwise the whole seconds to wait (at least 1).
  [[nodiscard]] std::optional<int> take(std::string_view key, const RateRule& rule, double cost = 1);
  // Tokens the bucket holds now (a full bucket when it was never used); nothing is taken.
  [[nodiscard]] double available(std::string_view key, const RateRule& rule);
  void reset(std::string_view key);
  // Deletes buckets unused for `idle` (long enough to be full again); housekeeping.
  void prune(std::chrono::seconds idle = std::chrono::hours(1));

 private:
  [[nodiscard]] std::int64_t now_ms() const;
  store::Store& store_;
  const Clock& clock_;
};

}  // namespace ztv::core
