#include "core/cache.h"

#include "core/bus.h"
#include "core/log.h"

namespace ztv::core {
namespace {

constexpr std::string_view kTopic = "cache";

}  // namespace

struct Caches::State {
  std::mutex mutex;
  std::map<std::string, std::vector<CacheBase*>, std::less<>> caches;
  Bus* bus = nullptr;  // cleared when the registry goes

  // Message: "k <name>\n<key>" drops one key, "a <name>" the whole cache.
  void tell_others(const std::string& message) {
    Bus* b;
    {
      std::lock_guard lock(mutex);
      b = bus;
    }
    if (!b) return;
    try {
      b->publish(kTopic, message);
    } catch (const std::exception& e) {
      // The others' entries still expire; this is as stale as a missed message.
      log_error(std::string("cache: could not tell the other processes: ") + e.what());
    }
  }

  void invalidate(std::string_view name, std::string_view key, bool everything) {
    // Drops run under the registry's lock, so a cache being unregistered is never used after.
    std::lock_guard lock(mutex);
    auto it = caches.find(name);
    if (it == caches.end()) return;
    for (auto* c : it->second) {
      if (everything) c->drop_all();
      else c->drop(key);
    }
  }
};

Caches::Caches(Bus* bus, const Clock& clock) : state_(std::make_shared<State>()), clock_(clock) {
  state_->bus = bus;
  if (!bus) return;
  std::weak_ptr<State> weak = state_;
  bus->subscribe(std::string(kTopic), [weak](std::string_view message) {
    auto state = weak.lock();
    if (!state || message.size() < 3 || message[1] != ' ') return;
    auto nl = message.find('\n');
    if (message[0] == 'a') state->invalidate(message.substr(2), {}, true);
    else if (message[0] == 'k' && nl != std::string_view::npos)
      state->invalidate(message.substr(2, nl - 2), message.substr(nl + 1), false);
  });
  // Messages may have been missed while the bus was away: start every cache afresh.
  bus->on_resume([weak](std::int64_t) {
    auto state = weak.lock();
    if (!state) return;
    std::lock_guard lock(state->mutex);
    for (auto& [name, list] : state->caches) {
      for (auto* c : list) c->drop_all();
    }
  });
}

Caches::~Caches() {
  std::lock_guard lock(state_->mutex);
  state_->bus = nullptr;
}

void Caches::invalidate(const std::string& name, std::string_view key) {
  state_->invalidate(name, key, false);
  state_->tell_others("k " + name + "\n" + std::string(key));
}

void Caches::invalidate_all(const std::string& name) {
  state_->invalidate(name, {}, true);
  state_->tell_others("a " + name);
}

CacheHandle::CacheHandle(Caches& caches, std::string name, CacheBase* cache)
    : state_(caches.state_), name_(std::move(name)), cache_(cache) {
  std::lock_guard lock(state_->mutex);
  state_->caches[name_].push_back(cache_);
}

CacheHandle::~CacheHandle() {
  std::lock_guard lock(state_->mutex);
  auto it = state_->caches.find(name_);
  if (it == state_->caches.end()) return;
  std::erase(it->second, cache_);
  if (it->second.empty()) state_->caches.erase(it);
}

void CacheHandle::invalidate(std::string_view key) {
  state_->invalidate(name_, key, false);
  state_->tell_others("k " + name_ + "\n" + std::string(key));
}

void CacheHandle::invalidate_all() {
  state_->invalidate(name_, {}, true);
  state_->tell_others("a " + name_);
}

}  // namespace ztv::core
