#include "core/throttle.h"

#include <algorithm>

namespace ztv::core {

std::optional<int> Throttle::blocked_for(const std::string& key, const Rule&) const {
  std::lock_guard lock(mutex_);
  auto it = keys_.find(key);
  if (it == keys_.end()) return std::nullopt;
  auto now = clock_.now();
  if (it->second.blocked_until <= now) return std::nullopt;
  auto left = std::chrono::duration_cast<std::chrono::seconds>(it->second.blocked_until - now).count();
  return static_cast<int>(std::max<long long>(1, left));
}

void Throttle::failure(const std::string& key, const Rule& rule) {
  std::lock_guard lock(mutex_);
  auto now = clock_.now();
  // Forget quiet keys now and then so the map cannot grow without bound.
  if (keys_.size() > 100000) {
    std::erase_if(keys_, [&](const auto& kv) { return now - kv.second.last > rule.window; });
  }
  auto& s = keys_[key];
  if (now - s.last > rule.window) s.failures = 0;
  s.failures += 1;
  s.last = now;
  int over = s.failures - rule.free_failures;
  if (over > 0) {
    auto block = rule.first_block * (1LL << std::min(over - 1, 20));
    s.blocked_until = now + std::min<std::chrono::seconds>(block, rule.max_block);
  }
}

void Throttle::success(const std::string& key) {
  std::lock_guard lock(mutex_);
  keys_.erase(key);
}

}  // namespace ztv::core
