// Throttle: slows down repeated failures per key (an address, an account). The first few failures
// in a window are free; after that each one blocks the key for twice as long as the last, up to a
// cap. A success clears the key. The counts live in the store, so failures made on every process
// that shares it add up; keys are kept hashed (they hold e-mail addresses).
//
//   const Throttle::Rule kRule{.free_failures = 5};
//   if (auto wait = svc.sign_in_throttle.blocked_for(key, kRule)) too_many_requests("…", *wait);
//   if (!ok) svc.sign_in_throttle.failure(key, kRule); else svc.sign_in_throttle.success(key);
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/clock.h"
#include "store/store.h"

namespace ztv::core {

class Throttle {
 public:
  struct Rule {
    int free_failures = 5;
    std::chrono::seconds window{15 * 60};
    std::chrono::seconds first_block{15};
    std::chrono::seconds max_block{15 * 60};
  };

  Throttle(store::Store& store, const Clock& clock) : store_(store), clock_(clock) {}

  // Seconds the key must still wait, or nullopt when it may try now.
  [[nodiscard]] std::optional<int> blocked_for(const std::string& key, const Rule& rule) const;
  void failure(const std::string& key, const Rule& rule);
  void success(const std::string& key);
  // Deletes keys quiet for `quiet` and no longer blocked (housekeeping).
  void prune(std::chrono::seconds quiet = std::chrono::hours(24));

 private:
  [[nodiscard]] std::int64_t now_ms() const;
  store::Store& store_;
  const Clock& clock_;
};

}  // namespace ztv::core
