// EngineEnvironment: the web engine's own switches that the shell sets for itself before the
// engine starts (its helper processes inherit them), and the environment the programs the shell
// starts get instead — the one the shell was started with.
//
//   EngineEnvironment env(engine_switches(pick_render_node(dev_dri_names)), environ_entries);
//   for (const auto& s : env.switches()) setenv(s.name, s.value);   // before the engine starts
//   spawn(program, env.for_programs(environ_entries));              // a link's browser, say
//
// Nothing here reads configuration: the values are fixed, and the saved originals are only handed
// back to other programs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ztv {

struct EnvironmentVariable {
  std::string name;
  std::string value;
};

// The lowest-numbered DRM render node among the names of a /dev/dri listing ("renderD128"), as a
// path under `dir`; empty when there is none.
[[nodiscard]] std::string pick_render_node(const std::vector<std::string>& names, std::string_view dir = "/dev/dri");

// What keeps the GL stack out of the window's process with hardware acceleration off: the engine
// then checks no EGL display for its DMA-BUF renderer, and asks none for the render node it hands
// each web process (`render_node`, or a path that names no device when the machine has none).
[[nodiscard]] std::vector<EnvironmentVariable> engine_switches(std::string_view render_node);

// The switches with what the environment held for each before they were set.
class EngineEnvironment {
 public:
  // `current` is the process environment as "NAME=value" entries.
  EngineEnvironment(std::vector<EnvironmentVariable> switches, const std::vector<std::string>& current);

  const std::vector<EnvironmentVariable>& switches() const { return switches_; }

  // `current` with every switch back to what it was before: restored, or removed when unset.
  [[nodiscard]] std::vector<std::string> for_programs(const std::vector<std::string>& current) const;

  // The original value of a switch, if it had one.
  [[nodiscard]] std::optional<std::string> original(std::string_view name) const;

 private:
  std::vector<EnvironmentVariable> switches_;
  std::vector<std::optional<std::string>> originals_;
};

}  // namespace ztv
