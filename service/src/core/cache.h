// Cache<K, V>: a small in-memory cache of values read from the store that stays right across the
// service processes sharing the store. `invalidate(key)` drops the key here at once and, on
// PostgreSQL, on every other process a moment later (a "cache" message on the bus naming the cache
// and the key). Entries also expire after a time to live, and a process whose listening connection
// broke empties every cache when it is back, so a missed message never leaves a value stale for
// long. "Not found" is cached too (a negative entry, with its own shorter lifetime).
//
//   // Kept by what the family's routes own (a shared_ptr the handlers capture), never in a static:
//   auto links = std::make_shared<core::Cache<std::string, Link>>(svc.caches, "short_links",
//                                                                  core::CacheOptions{.ttl = 10min});
//   std::optional<Link> link = links->get(code, [&] { return find_link(svc.store, code); });
//   … change or delete the row, commit, then:
//   links->invalidate(code);
//
// A value loaded while an invalidation of the same cache arrived is handed out but not kept, so a
// read racing a change on another process cannot put the old value back.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/clock.h"

namespace ztv::core {

class Bus;

struct CacheOptions {
  std::chrono::milliseconds ttl{std::chrono::minutes(5)};
  std::chrono::milliseconds negative_ttl{std::chrono::seconds(30)};  // for "not found"
  std::size_t max_entries = 10000;
};

// What every typed cache is to the registry: something that can drop a key given as text.
class CacheBase {
 public:
  virtual ~CacheBase() = default;
  virtual void drop(std::string_view key) = 0;
  virtual void drop_all() = 0;
};

// Caches: the registry in Services (svc.caches). Carries invalidations between processes.
class Caches {
 public:
  // No bus (or SQLite): this process only. Entries expire by `clock` (the service's, so tests
  // can move it).
  Caches(Bus* bus, const Clock& clock);
  ~Caches();
  Caches(const Caches&) = delete;
  Caches& operator=(const Caches&) = delete;

  // Drops the key from every cache of that name, here and on the other processes.
  void invalidate(const std::string& name, std::string_view key);
  void invalidate_all(const std::string& name);
  [[nodiscard]] const Clock& clock() const { return clock_; }

  struct State;  // shared with the handles, so a cache that outlives the registry stays safe

 private:
  friend class CacheHandle;
  std::shared_ptr<State> state_;
  const Clock& clock_;
};

// Keeps a cache registered under its name while it lives.
class CacheHandle {
 public:
  CacheHandle(Caches& caches, std::string name, CacheBase* cache);
  ~CacheHandle();
  CacheHandle(const CacheHandle&) = delete;
  CacheHandle& operator=(const CacheHandle&) = delete;
  void invalidate(std::string_view key);
  void invalidate_all();

 private:
  std::shared_ptr<Caches::State> state_;
  std::string name_;
  CacheBase* cache_;
};

// Keys travel between processes as text.
inline std::string cache_key_text(std::string_view key) { return std::string(key); }
template <std::integral K>
std::string cache_key_text(K key) {
  return std::to_string(key);
}

template <typename K, typename V>
class Cache final : public CacheBase {
 public:
  Cache(Caches& caches, std::string name, CacheOptions options = {})
      : clock_(caches.clock()), options_(options), handle_(caches, std::move(name), this) {}

  // The cached value or `load()`'s answer (nullopt: not found, cached as such).
  std::optional<V> get(const K& key, const std::function<std::optional<V>()>& load) {
    const auto now = clock_.now();
    std::uint64_t generation;
    {
      std::lock_guard lock(mutex_);
      auto it = entries_.find(cache_key_text(key));
      if (it != entries_.end() && it->second.expires > now) return it->second.value;
      generation = generation_;
    }
    auto value = load();
    std::lock_guard lock(mutex_);
    if (generation != generation_) return value;
    if (entries_.size() >= options_.max_entries) evict(now);
    entries_[cache_key_text(key)] = Entry{value, now + (value ? options_.ttl : options_.negative_ttl)};
    return value;
  }

  // Drops the key here and on every other process. Call it after the change has committed.
  void invalidate(const K& key) { handle_.invalidate(cache_key_text(key)); }
  void invalidate_all() { handle_.invalidate_all(); }

  [[nodiscard]] std::size_t size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

  void drop(std::string_view key) override {
    std::lock_guard lock(mutex_);
    ++generation_;
    entries_.erase(std::string(key));
  }
  void drop_all() override {
    std::lock_guard lock(mutex_);
    ++generation_;
    entries_.clear();
  }

 private:
  struct Entry {
    std::optional<V> value;
    TimePoint expires;
  };

  // Full: first the expired entries go; if that frees nothing, an arbitrary tenth.
  void evict(TimePoint now) {
    std::erase_if(entries_, [&](const auto& kv) { return kv.second.expires <= now; });
    for (std::size_t n = options_.max_entries / 10 + 1; entries_.size() >= options_.max_entries && n > 0; --n) {
      entries_.erase(entries_.begin());
    }
  }

  const Clock& clock_;
  CacheOptions options_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::uint64_t generation_ = 0;
  CacheHandle handle_;  // last: registered only once the cache is whole, unregistered first
};

}  // namespace ztv::core
