// RedirectCache: what `/s/{code}` reads instead of the store. Entries live a few seconds, unknown
// codes included (so a flood of made-up codes costs one store read per code per lifetime, not
// one per request); the process that creates or deletes a link drops its entry at once, and every
// other process sees the change when the entry runs out.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "core/clock.h"

namespace ztv::api::shortlinks {

struct Target {
  std::int64_t id = 0;  // 0: no link has this code
  std::int64_t workspace_id = 0;
  std::string url;
};

class RedirectCache {
 public:
  RedirectCache(const core::Clock& clock, std::chrono::seconds lifetime, std::size_t max_entries = 200000)
      : clock_(clock), lifetime_(lifetime), max_entries_(max_entries) {}

  // The cached target of `key`, else `load(key)`'s, which is kept for the lifetime.
  Target find(const std::string& key, const std::function<Target(const std::string&)>& load);
  // Forgets `key` at once (after a create or delete).
  void forget(const std::string& key);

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
  std::uint64_t generation_ = 0;  // counts forget() calls
};

}  // namespace ztv::api::shortlinks
