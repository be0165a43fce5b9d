/*
 * Runs registered tasks on one background thread. Entries sit in a map keyed by increasing id. run
 * picks the first due entry, sets its next time from now, and runs it with the mutex released.
 * While it runs, its id is recorded in running_ so cancel can wait for it. stop joins the thread
 * and then runs the at_stop tasks on the caller's thread.
 */
#include "core/periodic.h"

#include <vector>

#include "core/log.h"

namespace ztv::core {

Periodic::~Periodic() { stop(); }

std::uint64_t Periodic::every(std::chrono::milliseconds interval, Task task, Options options) {
  std::lock_guard lock(mutex_);
  auto id = next_id_++;
  // Without at_once, the first run comes one interval after registration.
  auto first = std::chrono::steady_clock::now() + (options.at_once ? std::chrono::milliseconds(0) : interval);
  entries_.emplace(id, Entry{interval, std::move(task), options, first});
  cv_.notify_all();
  return id;
}

void Periodic::cancel(std::uint64_t id) {
  std::unique_lock lock(mutex_);
  // Blocks until the entry is not running, so the task is never erased mid-run.
  cv_.wait(lock, [&] { return running_ != id; });
  entries_.erase(id);
}

void Periodic::start() {
  std::lock_guard lock(mutex_);
  if (started_) return;
  started_ = true;
  stopping_ = false;
  thread_ = std::thread([this] { run(); });
}

void Periodic::stop() {
  {
    std::lock_guard lock(mutex_);
    if (!started_) return;
    started_ = false;
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::vector<Task> last;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, e] : entries_) {
      if (e.options.at_stop) last.push_back(e.task);
    }
  }
  for (const auto& t : last) run_task(t);
}

void Periodic::run_task(const Task& task) {
  try {
    task();
  } catch (const std::exception& e) {
    log_error(std::string("housekeeping: ") + e.what());
  }
}

void Periodic::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    auto now = std::chrono::steady_clock::now();
    // With nothing due, it sleeps at most an hour; every() and stop() notify it early.
    auto wake = now + std::chrono::hours(1);
    std::uint64_t due = 0;
    for (const auto& [id, e] : entries_) {
      // Entries are scanned in id order, so among several due tasks the lowest id runs first.
      if (e.next <= now) {
        due = id;
        break;
      }
      wake = std::min(wake, e.next);
    }
    if (!due) {
      cv_.wait_until(lock, wake);
      continue;
    }
    auto& entry = entries_.at(due);
    // The next run is measured from this run's start, not its end.
    entry.next = now + entry.interval;
    Task task = entry.task;
    running_ = due;
    lock.unlock();
    run_task(task);
    lock.lock();
    running_ = 0;
    cv_.notify_all();
  }
}

}  // namespace ztv::core
