// Ticker: one task run on a thread of its own every `interval`, until the ticker is destroyed
// (which waits for a run in progress). For timed work that may take long — fetching feeds,
// rendering and mailing reports — and so must not hold up the housekeeping thread (core/periodic.h).
// The task claims its work in the store, so every process of a cluster may run its own ticker.
//
//   auto ticker = std::make_shared<core::Ticker>("brand reports", seconds_setting(svc.config,
//       "report-check-seconds", std::chrono::seconds(300)), [&svc] { (void)send_due(svc); });
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/config.h"

namespace ztv::core {

class Ticker {
 public:
  // `at_once`: the first run right away instead of after one interval. A failing run is logged
  // under `name` and the next one comes as usual.
  Ticker(std::string name, std::chrono::milliseconds interval, std::function<void()> task, bool at_once = false);
  ~Ticker();
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

 private:
  void loop(bool at_once);

  std::string name_;
  std::chrono::milliseconds interval_;
  std::function<void()> task_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::thread thread_;
};

// A whole positive number of seconds from the setting `name`, else `fallback`.
[[nodiscard]] std::chrono::seconds seconds_setting(const Config& config, const std::string& name,
                                                   std::chrono::seconds fallback);

}  // namespace ztv::core
