// The `updater` plugin: the page commands check, download, install and download_and_install
// over the update flow of updater.h, with updates and downloaded bytes kept as page resources.
//   plugins.push_back(ztv::make_updater_plugin(app));
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugins/plugin.h"
#include "updater.h"

namespace ztv {

// The plugin as the shell builds it: compiled-in settings plus the running program's facts.
std::unique_ptr<Plugin> make_updater_plugin(const AppInfo& app);

}  // namespace ztv

namespace ztv::updater {

// Everything the plugin works with, so tests can point it at their own server, key and folder.
struct PluginOptions {
  UpdaterConfig config;
  std::optional<TlsTrust> trust;
  std::filesystem::path temp_root;
  std::vector<std::string> program_args;  // passed on to the installer for the relaunch
  std::string system_root;                // Windows folder holding System32
};

// The options of a shipped build: the endpoint on the service origin, the compiled-in key and
// install mode, this platform and the installer kind marked into the executable.
[[nodiscard]] PluginOptions shipped_plugin_options(const AppInfo& app);

std::unique_ptr<Plugin> make_updater_plugin(PluginOptions options);

}  // namespace ztv::updater
