/*
 * Builds what the desktop shell needs and wires it onto a WebviewHost. make_app_context checks the
 * configuration and the window icon before building the command policy. The constructor registers
 * the given plugins, then the platform groups, into the Dispatcher. start() then installs the
 * bridge and plugin scripts, the app-scheme handler and the message handler, and opens the window,
 * so construction must come before start().
 */
#include "app/application.h"

#include "bridge/bridge_script.h"
#include "bundle/app_scheme.h"
#include "plugins/builtin_plugins.h"

#if defined(ZTV_HAVE_UPDATER)
#include "plugins/updater/updater_plugin.h"
#endif

#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>
#include <random>

namespace ztv {
namespace {

// Eight 32-bit words, each written as eight hex digits starting from the lowest nibble, give a
// 64-character key.
std::string random_key() {
  std::random_device device;
  static constexpr char hex[] = "0123456789abcdef";
  std::string key;
  for (int i = 0; i < 8; ++i) {
    const auto word = device();
    for (int shift = 0; shift < 32; shift += 4) key.push_back(hex[(word >> shift) & 15]);
  }
  return key;
}

}  // namespace

std::variant<AppContext, std::string> make_app_context(const BundleTable& bundle,
                                                      std::string_view local_origin) {
  ShellConfig config = make_shell_config(local_origin);
  // A wrong service origin is reported before the icon is looked at, so only the first problem
  // found is returned.
  if (!config.app.service_origin.starts_with("https://")) {
    return "the service origin " + config.app.service_origin + " is not an https origin";
  }
  const auto icon = window_icon_rgba();
  // Four bytes per pixel, so a side of 32 needs exactly 4096 bytes; any other size is refused.
  if (icon.size() != kWindowIconSize * kWindowIconSize * 4) {
    return std::string("the window icon is not a 32x32 RGBA image");
  }
  CommandPolicy policy = make_command_policy(config.app.service_origin, config.app.local_origin);
  return AppContext{std::move(config), &bundle, std::move(policy), icon};
}

std::vector<std::unique_ptr<Plugin>> make_default_plugins([[maybe_unused]] const AppInfo& app) {
  std::vector<std::unique_ptr<Plugin>> plugins;
#if defined(ZTV_HAVE_UPDATER)
  // Either build fills the first registration slot, so the later plugins keep the same positions.
  plugins.push_back(make_updater_plugin(app));
#else
  plugins.push_back(make_updater_stub_plugin());
#endif
  plugins.push_back(make_process_plugin());
  plugins.push_back(make_shell_plugin());
  return plugins;
}

// dispatcher_ is declared after host_ and frame_key_, so both are already built when it receives
// them.
Application::Application(WebviewHost& webview, AppContext context,
                         std::vector<std::unique_ptr<Plugin>> plugins)
    : webview_(webview),
      context_(std::move(context)),
      host_(webview, context_.config.app),
      frame_key_(random_key()),
      dispatcher_(context_.policy, frame_key_, host_) {
  // The caller's plugins are registered first, then resources, app and window, in that order.
  for (auto& plugin : plugins) dispatcher_.add_plugin(std::move(plugin));
  // The platform groups the shell implements, after the plugins.
  dispatcher_.add_plugin(make_resources_plugin());
  dispatcher_.add_plugin(make_app_plugin());
  // The window plugin keeps a raw pointer, so the WebviewHost must outlive the Application.
  WebviewHost* view = &webview_;
  dispatcher_.add_plugin(make_window_plugin(
      {[view] { return view->window_state(); }, [view] { view->close_window(); }}));
}

Status Application::start() {
  const AppInfo& app = context_.config.app;
  const std::vector<std::string> trusted{app.service_origin, app.local_origin};
  // Frames of the service and the app scheme get the bridge with the frame key; all others get
  // the same bridge without it, so their calls arrive with no origin and are refused.
  webview_.add_user_script({make_bridge_script(webview_.transport_expression(), frame_key_), trusted, {}});
  webview_.add_user_script({make_bridge_script(webview_.transport_expression(), ""), {}, trusted});
  // Plugin page scripts go to every frame with empty origin lists.
  for (auto& script : dispatcher_.page_scripts()) webview_.add_user_script({std::move(script), {}, {}});

  const BundleTable* bundle = context_.bundle;
  // The bundle is captured by pointer, so the BundleTable must stay alive while the handler can
  // run.
  webview_.set_scheme_handler([bundle](std::string_view target) { return serve_app_scheme(*bundle, target); });
  // The handler captures this, so the Application must outlive the backend's message delivery.
  webview_.set_message_handler([this](std::string message, Caller caller, WebviewHost::Respond respond) {
    dispatcher_.handle(message, std::move(caller), std::move(respond));
  });
  // The window opens last, after every script and handler is registered.
  return webview_.create_window(context_.config.window, context_.icon_rgba);
}

}  // namespace ztv
