// Throttle: slows down repeated failures per key (an address, an account). The first few failures
// in a window are free; after that each one blocks the key for twice as long as the last, up to a
// cap. A success clears the key.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/clock.h"

namespace ztv::core {

class Throttle {
 public:
  struct Rule {
    int free_failures = 5;
    std::chrono::seconds window{15 * 60};
    std::chrono::seconds first_block{15};
    std::chrono::seconds max_block{15 * 60};
  };

  explicit Throttle(const Clock& clock) : clock_(clock) {}

  // Seconds the key must still wait, or nullopt when it may try now.
  [[nodiscard]] std::optional<int> blocked_for(const std::string& key, const Rule& rule) const;
  void failure(const std::string& key, const Rule& rule);
  void success(const std::string& key);

 private:
  struct State {
    int failures = 0;
    TimePoint last{};
    TimePoint blocked_until{};
  };
  const Clock& clock_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, State> keys_;
};

}  // namespace ztv::core
