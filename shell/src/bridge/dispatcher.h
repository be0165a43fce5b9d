// Dispatcher: turns one page message into an admitted plugin call or a refusal. It owns the
// plugins in registration order and applies the command policy before anything runs.
//
//   Dispatcher d(policy, frame_key, host);
//   d.add_plugin(make_process_plugin());
//   d.handle(message_text, caller, [](std::string reply_text) { /* to the page */ });
#pragma once

#include "plugins/plugin.h"
#include "policy/policy.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ztv {

// The result of admitting a command: the plugin to run it, or the refusal text.
struct Admission {
  Plugin* plugin = nullptr;
  std::string operation;
  std::string refusal;
  bool admitted() const { return plugin != nullptr; }
};

class Dispatcher {
 public:
  // `frame_key` is the key that the bridge carries in frames the host injected it into as
  // trusted; messages without it are treated as coming from no origin at all.
  Dispatcher(const CommandPolicy& policy, std::string frame_key, PluginHost& host);

  // Plugins answer in the order they were added; a second plugin with a known name is ignored.
  void add_plugin(std::unique_ptr<Plugin> plugin);
  std::vector<std::string> plugin_names() const;
  std::vector<std::string> page_scripts() const;

  [[nodiscard]] Admission admit(std::string_view command, const Caller& caller) const;

  // Handles one message; `respond` receives the reply text on the event-loop thread.
  void handle(std::string_view message, Caller caller, std::function<void(std::string)> respond);

 private:
  Plugin* find_plugin(std::string_view group) const;

  const CommandPolicy& policy_;
  std::string frame_key_;
  PluginHost& host_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::vector<std::set<std::string, std::less<>>> operations_;
};

}  // namespace ztv
