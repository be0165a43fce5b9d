// ShellConfig: the compiled-in identity and main-window settings. Nothing here is read from the
// command line or the environment.
//
//   const ShellConfig config = make_shell_config("ztv://localhost");
#pragma once

#include "plugins/plugin.h"

#include <span>
#include <string>

namespace ztv {

struct WindowConfig {
  std::string label = "main";
  std::string title = "Zentrova";
  std::string url;  // service origin + "/app?native=1"
  double width = 1280;
  double height = 800;
  double min_width = 900;
  double min_height = 600;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool visible = true;
  bool focused = true;
  bool file_drops = true;
  bool zoom_hotkeys = false;
  bool private_profile = false;
};

struct ShellConfig {
  AppInfo app;
  WindowConfig window;
};

// `local_origin` is the origin of the app scheme on this platform.
ShellConfig make_shell_config(std::string_view local_origin);

// The window icon: 32 × 32 RGBA pixels, row by row.
std::span<const unsigned char> window_icon_rgba();
inline constexpr int kWindowIconSize = 32;

// The certificate (PEM) this build trusts for the service host, or no bytes.
std::span<const unsigned char> trusted_certificate_pem();

}  // namespace ztv
