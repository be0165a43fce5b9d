// RedirectCache: what `/s/{code}` reads instead of the store. Entries live a few seconds, unknown
// codes included (so a flood of made-up codes costs one store read per code per lifetime, not
// one per request). A create or delete drops the entry here at once and, through the service's
// cache registry, on every other process sharing the store a moment later. Reads take a shared
// lock only: the redirect is the service's busiest route.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/cache.h"
#include "core/clock.h"

namespace ztv::api::shortlinks {

struct Target {
  std::int64_t id = 0;  // 0: no link has this code
  std::int64_t workspace_id = 0;
  std::string url;
};

class RedirectCache final : public core::CacheBase {
 public:
  RedirectCache(core::Caches& caches, std::chrono::seconds lifetime, std::size_t max_entries = 200000)
      : clock_(caches.clock()), lifetime_(lifetime), max_entries_(max_entries), handle_(caches, "short_links", this) {}

  // The cached target of `key`, else `load(key)`'s, which is kept for the lifetime.
  Target find(const std::string& key, const std::function<Target(const std::string&)>& load);
  // Forgets `key` here and on the other processes (after a create or delete has committed).
  void forget(const std::string& key) { handle_.invalidate(key); }

  void drop(std::string_view key) override;
  void drop_all() override;

 private:
  struct Entry {
    Target target;
    core::TimePoint expires;
  };
  const core::Clock& clock_;
  std::chrono::seconds lifetime_;
  std::size_t max_entries_;
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::uint64_t generation_ = 0;  // counts drops
  core::CacheHandle handle_;      // last: registered only once the cache is whole
};

}  // namespace ztv::api::shortlinks
