// Periodic: the service's housekeeping thread. Each task runs at its own interval, one task at a
// time; a task marked `at_stop` runs once more when the service stops (a last flush). Tasks are
// for small upkeep (pruning old rows, writing batched counters); work that outlives a request and
// must not be lost is a job (core/jobs.h).
//
//   auto id = svc.periodic.every(std::chrono::seconds(5), [&] { batch.flush(); }, {.at_stop = true});
//   svc.periodic.cancel(id);   // waits for a run in progress; never call it from inside a task
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace ztv::core {

struct PeriodicOptions {
  bool at_stop = false;  // run once more at stop()
  bool at_once = false;  // first run right away instead of after one interval
};

class Periodic {
 public:
  using Task = std::function<void()>;
  using Options = PeriodicOptions;

  Periodic() = default;
  ~Periodic();
  Periodic(const Periodic&) = delete;
  Periodic& operator=(const Periodic&) = delete;

  // Tasks may be added before or after start(); a failing task is logged and runs again next time.
  std::uint64_t every(std::chrono::milliseconds interval, Task task, Options options = {});
  void cancel(std::uint64_t id);

  void start();
  // Runs the `at_stop` tasks once more and ends the thread.
  void stop();

 private:
  struct Entry {
    std::chrono::milliseconds interval;
    Task task;
    Options options;
    std::chrono::steady_clock::time_point next;
  };
  void run();
  static void run_task(const Task& task);

  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::uint64_t, Entry> entries_;
  std::uint64_t next_id_ = 1;
  std::uint64_t running_ = 0;  // id of the task running now, 0 when none
  bool started_ = false, stopping_ = false;
  std::thread thread_;
};

}  // namespace ztv::core
