/*
 * Runs a task repeatedly on its own thread. The constructor starts loop, which waits on cv_ for
 * interval_ between runs. The destructor sets stopping_ under mutex_, wakes the thread and joins
 * it. The task runs with the lock released, so destruction waits only for a run already under way.
 */
#include "core/ticker.h"

#include <charconv>
#include <exception>

#include "core/log.h"

namespace ztv::core {

Ticker::Ticker(std::string name, std::chrono::milliseconds interval, std::function<void()> task, bool at_once)
    : name_(std::move(name)), interval_(interval), task_(std::move(task)) {
  thread_ = std::thread([this, at_once] { loop(at_once); });
}

Ticker::~Ticker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Ticker::loop(bool at_once) {
  std::unique_lock lock(mutex_);
  // Without at_once the first run waits one interval, and a stop during that wait returns before
  // any run.
  if (!at_once && cv_.wait_for(lock, interval_, [this] { return stopping_; })) return;
  while (!stopping_) {
    lock.unlock();
    try {
      task_();
    } catch (const std::exception& e) {
      log_error(name_ + ": " + e.what());
    }
    lock.lock();
    cv_.wait_for(lock, interval_, [this] { return stopping_; });
  }
}

std::chrono::seconds seconds_setting(const Config& config, const std::string& name, std::chrono::seconds fallback) {
  auto v = config.setting(name);
  if (!v || v->empty()) return fallback;
  long n = 0;
  auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
  // "30s" stops at the 's', and "0" or "-5" fail the sign test, so each of them yields fallback.
  if (ec != std::errc() || end != v->data() + v->size() || n <= 0) return fallback;
  return std::chrono::seconds(n);
}

}  // namespace ztv::core
