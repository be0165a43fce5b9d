// WebviewHost: the one interface between the shell and a web engine — a window hosting a page,
// scripts injected at document start into every frame, the app scheme answered by the shell,
// page→host messages with replies, scripts evaluated in the page, the desktop's default handler,
// starting programs and ending the event loop. Everything above it is portable.
//
// Backends, one translation unit each, chosen at build time:
//   platform/webkitgtk_host.cpp   WebKitGTK 4.1 (Linux)
//   platform/webview2/            WebView2 (Windows): webview2_host.cpp, its pure parts in
//                                 webview2_support.{h,cpp} (built and tested on Linux too)
#pragma once

#include "bundle/app_scheme.h"
#include "config/config.h"
#include "plugins/builtin_plugins.h"
#include "plugins/plugin.h"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ztv {

// A script for every frame at document start; when `only_origins` is not empty it goes only to
// frames of those origins, and never to frames of `except_origins`.
struct UserScript {
  std::string source;
  std::vector<std::string> only_origins;
  std::vector<std::string> except_origins;
};

// Engine-wide settings, fixed before the window exists.
struct EngineSettings {
  std::string identifier;        // names the per-user data folder
  std::string trusted_cert_pem;  // trusted for trusted_cert_host only
  std::string trusted_cert_host;
  // Pages of this origin may show desktop notifications without asking (the service's own
  // pages: the bell's alerts); every other origin is refused.
  std::string notification_origin;
};

class WebviewHost {
 public:
  using Respond = std::function<void(std::string reply)>;
  // A page message: its text, the sender as the engine saw it, and how to answer (once, on the
  // event-loop thread).
  using MessageHandler = std::function<void(std::string message, Caller caller, Respond respond)>;
  using SchemeHandler = std::function<AppSchemeResponse(std::string_view request_target)>;

  virtual ~WebviewHost() = default;

  // The origin pages get when served from the app scheme.
  virtual std::string local_origin() const = 0;
  // A script expression yielding function(text) → Promise<text>: the page end of the messages.
  virtual std::string transport_expression() const = 0;

  // Set-up, before create_window.
  virtual void add_user_script(UserScript script) = 0;
  virtual void set_message_handler(MessageHandler handler) = 0;
  virtual void set_scheme_handler(SchemeHandler handler) = 0;
  [[nodiscard]] virtual Status create_window(const WindowConfig& window,
                                             std::span<const unsigned char> icon_rgba) = 0;

  // Runs the event loop until the last window closes (0) or terminate(status).
  [[nodiscard]] virtual int run() = 0;
  // Event-loop thread only.
  virtual void terminate(int status) = 0;
  virtual void evaluate_script(std::string source) = 0;
  virtual WindowState window_state() const = 0;
  virtual void close_window() = 0;

  // Any thread.
  virtual void post(std::function<void()> task) = 0;
  virtual Status open_with_default_handler(const std::string& uri) = 0;
  virtual Status start_program(const std::string& program, const std::vector<std::string>& args) = 0;
  virtual std::string executable_path() const = 0;
};

// The backend of this build; fails when the engine cannot start (no display, for one).
[[nodiscard]] std::unique_ptr<WebviewHost> make_platform_host(const EngineSettings& settings, std::string& error);

// The app scheme's origin on this build's backend, known before any host exists.
std::string platform_local_origin();

}  // namespace ztv
