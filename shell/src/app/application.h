// Application: the shell assembled on a WebviewHost — the context (configuration, bundle, policy,
// icon), the plugins in order, the bridge and plugin scripts, the app scheme and the main window.
// Portable: the tests build it on a fake backend.
//
//   auto context = make_app_context(embedded_bundle(), platform_local_origin());
//   Application app(webview, std::get<AppContext>(std::move(context)), make_default_plugins());
//   if (Status s = app.start(); !s.ok()) ...
//   return webview.run();
#pragma once

#include "app/shell_host.h"
#include "bridge/dispatcher.h"
#include "bundle/bundle.h"
#include "config/config.h"
#include "platform/webview_host.h"
#include "policy/policy.h"

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace ztv {

struct AppContext {
  ShellConfig config;
  const BundleTable* bundle = nullptr;
  CommandPolicy policy;
  std::span<const unsigned char> icon_rgba;
};

// Builds the context; the text says why it could not be made.
[[nodiscard]] std::variant<AppContext, std::string> make_app_context(const BundleTable& bundle,
                                                                     std::string_view local_origin);

// updater, process, shell — the plugins of this program, in registration order.
std::vector<std::unique_ptr<Plugin>> make_default_plugins(const AppInfo& app);

class Application {
 public:
  Application(WebviewHost& webview, AppContext context, std::vector<std::unique_ptr<Plugin>> plugins);

  // Registers everything with the backend and opens the main window.
  [[nodiscard]] Status start();

  const AppContext& context() const { return context_; }
  Dispatcher& dispatcher() { return dispatcher_; }
  ShellHost& host() { return host_; }
  const std::string& frame_key() const { return frame_key_; }

 private:
  WebviewHost& webview_;
  AppContext context_;
  ShellHost host_;
  std::string frame_key_;
  Dispatcher dispatcher_;
};

// The program: context on its own thread, then the application on the platform backend, then the
// event loop. Answers the process's exit status.
int run();

}  // namespace ztv
