// FakeWebview: a WebviewHost that records what the shell asks of it and lets a test play the
// page (send messages as a given page URL and window) and turn the event loop by hand.
#pragma once

#include "platform/webview_host.h"

#include <deque>
#include <string>
#include <vector>

namespace ztv::testing {

class FakeWebview final : public WebviewHost {
 public:
  std::string local_origin() const override { return "ztv://localhost"; }
  std::string transport_expression() const override { return "fakeTransport"; }
  void add_user_script(UserScript script) override { scripts.push_back(std::move(script)); }
  void set_message_handler(MessageHandler handler) override { on_message = std::move(handler); }
  void set_scheme_handler(SchemeHandler handler) override { on_scheme = std::move(handler); }
  Status create_window(const WindowConfig& config, std::span<const unsigned char> icon) override {
    window = config;
    icon_size = icon.size();
    window_open = true;
    return Status::success();
  }
  int run() override { return 0; }
  void terminate(int status) override {
    exit_status = status;
    window_open = false;
  }
  void evaluate_script(std::string source) override { evaluated.push_back(std::move(source)); }
  WindowState window_state() const override {
    WindowState s;
    s.label = window.label;
    s.title = window.title;
    s.inner_width = static_cast<int>(window.width);
    s.inner_height = static_cast<int>(window.height);
    return s;
  }
  void close_window() override { window_open = false; }
  void post(std::function<void()> task) override { queue.push_back(std::move(task)); }
  Status open_with_default_handler(const std::string& uri) override {
    opened.push_back(uri);
    return open_result;
  }
  Status start_program(const std::string& program, const std::vector<std::string>& args) override {
    started.push_back(program);
    started_args = args;
    return Status::success();
  }
  std::string executable_path() const override { return "/opt/zentrova/zentrova"; }

  // Runs queued tasks, including those they queue, until none is left.
  void drain() {
    while (!queue.empty()) {
      auto task = std::move(queue.front());
      queue.pop_front();
      task();
    }
  }

  // Sends `message` as a page at `url` in window `label` would; answers the reply text.
  std::string send(const std::string& message, const std::string& url, const std::string& label = "main") {
    std::string reply = "<no reply>";
    on_message(message, Caller{label, url}, [&reply](std::string text) { reply = std::move(text); });
    drain();
    return reply;
  }

  std::vector<UserScript> scripts;
  MessageHandler on_message;
  SchemeHandler on_scheme;
  WindowConfig window;
  std::size_t icon_size = 0;
  bool window_open = false;
  int exit_status = -1;
  std::vector<std::string> evaluated;
  std::deque<std::function<void()>> queue;
  std::vector<std::string> opened;
  Status open_result = Status::success();
  std::vector<std::string> started;
  std::vector<std::string> started_args;
};

}  // namespace ztv::testing
