// The shell's own command groups: the `process` and `shell` plugins, the platform groups it
// implements (`resources`, `app`, `window`), and the stand-in for a missing updater.
#pragma once

#include "plugins/plugin.h"

#include <functional>
#include <memory>
#include <string>

namespace ztv {

std::unique_ptr<Plugin> make_process_plugin();
std::unique_ptr<Plugin> make_shell_plugin();
std::unique_ptr<Plugin> make_resources_plugin();
std::unique_ptr<Plugin> make_app_plugin();

// What the `window` group reports about the one window.
struct WindowState {
  std::string label;
  std::string title;
  int inner_width = 0;
  int inner_height = 0;
  int outer_width = 0;
  int outer_height = 0;
  double scale_factor = 1.0;
  bool resizable = true;
  bool visible = false;
  bool focused = false;
  bool maximized = false;
};

struct WindowAccess {
  std::function<WindowState()> state;
  std::function<void()> close;
};
std::unique_ptr<Plugin> make_window_plugin(WindowAccess access);

// Takes the name `updater` and implements no operation, so its commands are refused as unknown.
std::unique_ptr<Plugin> make_updater_stub_plugin();

// The link-interception script of the `shell` plugin.
std::string link_interception_script();

}  // namespace ztv
