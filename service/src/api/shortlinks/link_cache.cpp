#include "api/shortlinks/link_cache.h"

#include <mutex>

namespace ztv::api::shortlinks {

Target RedirectCache::find(const std::string& key, const std::function<Target(const std::string&)>& load) {
  auto now = clock_.now();
  std::uint64_t seen = 0;
  {
    std::shared_lock lock(mutex_);
    if (auto it = entries_.find(key); it != entries_.end() && it->second.expires > now) return it->second.target;
    seen = generation_;
  }
  Target fresh = load(key);
  std::unique_lock lock(mutex_);
  // A create or delete since the read began: what was read may be from before it, so keep nothing.
  if (generation_ != seen) return fresh;
  if (entries_.size() >= max_entries_) {
    std::erase_if(entries_, [&](const auto& kv) { return kv.second.expires <= now; });
    // Still full of live entries: a flood of distinct codes. Start over rather than grow.
    if (entries_.size() >= max_entries_) entries_.clear();
  }
  entries_[key] = Entry{fresh, now + lifetime_};
  return fresh;
}

void RedirectCache::forget(const std::string& key) {
  std::unique_lock lock(mutex_);
  entries_.erase(key);
  ++generation_;
}

}  // namespace ztv::api::shortlinks
