// ShellHost: the host services plugins see, on top of a WebviewHost.
#pragma once

#include "platform/webview_host.h"
#include "plugins/plugin.h"

#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace ztv {

// Implements PluginHost by forwarding platform actions to the referenced WebviewHost, while
// keeping the app info, resource table and listener registry itself. Because the WebviewHost is
// held by reference, it must outlive this object and the tasks it posts.
class ShellHost final : public PluginHost {
 public:
  ShellHost(WebviewHost& webview, AppInfo app) : webview_(webview), app_(std::move(app)) {}

  const AppInfo& app() const override { return app_; }
  ResourceTable& resources() override { return resources_; }
  void post(std::function<void()> fn) override { webview_.post(std::move(fn)); }
  void run_in_background(std::function<void()> fn) override;
  void exit(int status) override;
  Status start_program(const std::string& program, const std::vector<std::string>& args) override {
    return webview_.start_program(program, args);
  }
  Status open_with_default_handler(const std::string& uri) override {
    return webview_.open_with_default_handler(uri);
  }
  std::string executable_path() const override { return webview_.executable_path(); }
  void call_page_callback(std::uint32_t id, boost::json::value value) override;
  void add_listener(std::string_view group, std::string_view event, Channel channel) override;
  bool remove_listener(std::string_view group, std::string_view event, std::uint32_t channel_id) override;
  void emit(std::string_view group, std::string_view event, boost::json::value payload) override;

 private:
  WebviewHost& webview_;
  AppInfo app_;
  ResourceTable resources_;
  // Guards only listeners_; none of the other members are locked.
  std::mutex listeners_mutex_;
  // Channels registered for each (group, event) pair. A pair may hold several channels, including
  // repeats of one id, and emit sends to them in registration order.
  std::map<std::pair<std::string, std::string>, std::vector<Channel>> listeners_;
};

}  // namespace ztv
