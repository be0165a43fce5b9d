// A PluginHost for driving the updater plugin without a window: real resource table and threads,
// and a record of what the plugin asked of the host (page callbacks, exit).
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "plugins/plugin.h"

namespace ztv::updater::testing {

class RecordingHost final : public PluginHost {
 public:
  ~RecordingHost() override {
    for (auto& t : threads_) t.join();
  }

  const AppInfo& app() const override { return app_; }
  ResourceTable& resources() override { return resources_; }
  void post(std::function<void()> fn) override { fn(); }
  void run_in_background(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    threads_.emplace_back(std::move(fn));
  }
  void exit(int status) override {
    std::lock_guard lock(mutex_);
    exit_status_ = status;
    exited_.notify_all();
  }
  ztv::Status start_program(const std::string&, const std::vector<std::string>&) override {
    return ztv::Status::failure("not used");
  }
  ztv::Status open_with_default_handler(const std::string&) override {
    return ztv::Status::failure("not used");
  }
  std::string executable_path() const override { return "/proc/self/exe"; }
  void call_page_callback(std::uint32_t id, boost::json::value value) override {
    std::lock_guard lock(mutex_);
    callbacks_.emplace_back(id, std::move(value));
  }
  void add_listener(std::string_view, std::string_view, Channel) override {}
  bool remove_listener(std::string_view, std::string_view, std::uint32_t) override { return false; }
  void emit(std::string_view, std::string_view, boost::json::value) override {}

  std::optional<int> exit_status() const {
    std::lock_guard lock(mutex_);
    return exit_status_;
  }
  // Wakes wait_for_exit to look at its condition again.
  void exit_notify() {
    std::lock_guard lock(mutex_);
    exited_.notify_all();
  }
  // Waits until a plugin ends the program, or until `pending` says there is nothing to wait for.
  void wait_for_exit(const std::function<bool()>& pending) {
    std::unique_lock lock(mutex_);
    exited_.wait_for(lock, std::chrono::seconds(30), [&] { return exit_status_.has_value() || !pending(); });
  }
  std::vector<std::pair<std::uint32_t, boost::json::value>> callbacks() const {
    std::lock_guard lock(mutex_);
    return callbacks_;
  }

 private:
  AppInfo app_;
  ResourceTable resources_;
  mutable std::mutex mutex_;
  std::condition_variable exited_;
  std::vector<std::thread> threads_;
  std::optional<int> exit_status_;
  std::vector<std::pair<std::uint32_t, boost::json::value>> callbacks_;
};

// Invokes a command and waits for its reply. A command that ends the program leaves its reply
// unsettled: `settled` is false and the host's exit status tells what happened.
struct Outcome {
  bool settled = false;
  bool ok = false;
  boost::json::value value;
};

inline Outcome call(Plugin& plugin, RecordingHost& host, const std::string& operation,
                    boost::json::object args) {
  std::mutex m;
  std::optional<Outcome> outcome;
  Reply reply([&](bool ok, boost::json::value v) {
    {
      std::lock_guard lock(m);
      outcome = Outcome{true, ok, std::move(v)};
    }
    host.exit_notify();  // outside `m`: the waiter holds the host's lock while it looks at `m`
  });
  Invocation inv;
  inv.command = "plugin:updater|" + operation;
  inv.operation = operation;
  inv.args = std::move(args);
  inv.caller = {"main", "https://localhost/app"};
  inv.host = &host;
  plugin.invoke(std::move(inv), std::move(reply));
  host.wait_for_exit([&] {
    std::lock_guard lock(m);
    return !outcome.has_value();
  });
  std::lock_guard lock(m);
  return outcome.value_or(Outcome{});
}

}  // namespace ztv::updater::testing
