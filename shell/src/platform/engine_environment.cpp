/*
 * Prepares the WebKit environment switches for the embedded engine and keeps the values they
 * displaced. pick_render_node chooses the lowest-numbered renderD device, and engine_switches
 * turns it into variables. EngineEnvironment records which of those names the current "NAME=value"
 * list already held. for_programs then rebuilds the list with the switches removed and those
 * originals restored.
 */
#include "platform/engine_environment.h"

#include <charconv>

namespace ztv {
namespace {

constexpr std::string_view kRenderPrefix = "renderD";
// A path that opens but is no DRM device: the web process then takes the default EGL display.
constexpr std::string_view kNoRenderNode = "/dev/null";

std::optional<unsigned> render_number(std::string_view name) {
  // "renderD" alone does not count, and neither does a name with trailing non-digits such as
  // "renderD12a", because from_chars must consume the whole rest of the name.
  if (!name.starts_with(kRenderPrefix) || name.size() == kRenderPrefix.size()) return std::nullopt;
  unsigned number = 0;
  const char* first = name.data() + kRenderPrefix.size();
  const char* last = name.data() + name.size();
  const auto [end, error] = std::from_chars(first, last, number);
  if (error != std::errc() || end != last) return std::nullopt;
  return number;
}

std::string_view entry_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

std::string pick_render_node(const std::vector<std::string>& names, std::string_view dir) {
  std::optional<unsigned> lowest;
  std::string picked;
  for (const auto& name : names) {
    const auto number = render_number(name);
    // Ties keep the earlier name. With renderD129 and renderD128 in dir "/dev/dri", the result is
    // "/dev/dri/renderD128".
    if (!number || (lowest && *lowest <= *number)) continue;
    lowest = number;
    picked = name;
  }
  // No render node yields an empty string, which engine_switches replaces with kNoRenderNode.
  if (picked.empty()) return {};
  std::string path(dir);
  if (!path.empty() && path.back() != '/') path += '/';
  return path + picked;
}

std::vector<EnvironmentVariable> engine_switches(std::string_view render_node) {
  return {
      {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
      {"WEBKIT_WEB_RENDER_DEVICE_FILE", render_node.empty() ? std::string(kNoRenderNode) : std::string(render_node)},
  };
}

EngineEnvironment::EngineEnvironment(std::vector<EnvironmentVariable> switches, const std::vector<std::string>& current)
    : switches_(std::move(switches)), originals_(switches_.size()) {
  for (std::size_t i = 0; i < switches_.size(); ++i) {
    for (const auto& entry : current) {
      // A bare "NAME" without '=' is ignored, while "NAME=" records an empty original. If a name
      // appears more than once, the last entry wins.
      if (entry_name(entry) == switches_[i].name && entry.size() > switches_[i].name.size()) {
        originals_[i] = entry.substr(switches_[i].name.size() + 1);
      }
    }
  }
}

std::vector<std::string> EngineEnvironment::for_programs(const std::vector<std::string>& current) const {
  std::vector<std::string> out;
  out.reserve(current.size());
  for (const auto& entry : current) {
    bool is_switch = false;
    // Every entry carrying a switch name is dropped, including duplicates.
    for (const auto& s : switches_) is_switch = is_switch || entry_name(entry) == s.name;
    if (!is_switch) out.push_back(entry);
  }
  for (std::size_t i = 0; i < switches_.size(); ++i) {
    // Switches that were absent before stay absent for child programs.
    if (originals_[i]) out.push_back(switches_[i].name + "=" + *originals_[i]);
  }
  return out;
}

std::optional<std::string> EngineEnvironment::original(std::string_view name) const {
  for (std::size_t i = 0; i < switches_.size(); ++i) {
    if (switches_[i].name == name) return originals_[i];
  }
  return std::nullopt;
}

}  // namespace ztv
