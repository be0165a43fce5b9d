/*
 * Routes one bridge message to a plugin. handle parses the message, clears the caller's page URL
 * unless the frame key matches, and asks admit for a plugin and operation. It then invokes the
 * plugin with a Reply whose encoded text is posted back through the host's event loop. plugins_
 * and operations_ are parallel vectors filled together by add_plugin, so an index found in one
 * selects the matching entry in the other.
 */
#include "bridge/dispatcher.h"

#include "bridge/protocol.h"

#include <exception>
#include <variant>

namespace ztv {

Dispatcher::Dispatcher(const CommandPolicy& policy, std::string frame_key, PluginHost& host)
    : policy_(policy), frame_key_(std::move(frame_key)), host_(host) {}

void Dispatcher::add_plugin(std::unique_ptr<Plugin> plugin) {
  // Null plugins and already-registered names are dropped silently, which keeps names unique and
  // both vectors the same length.
  if (!plugin || find_plugin(plugin->name()) != nullptr) return;
  // The operation set is copied once at registration; later changes to what the plugin reports are
  // not seen by admit.
  const auto ops = plugin->operations();
  operations_.emplace_back(ops.begin(), ops.end());
  plugins_.push_back(std::move(plugin));
}

std::vector<std::string> Dispatcher::plugin_names() const {
  std::vector<std::string> names;
  for (const auto& p : plugins_) names.push_back(p->name());
  return names;
}

std::vector<std::string> Dispatcher::page_scripts() const {
  std::vector<std::string> scripts;
  for (const auto& p : plugins_) {
    if (auto script = p->page_script(); !script.empty()) scripts.push_back(std::move(script));
  }
  return scripts;
}

Plugin* Dispatcher::find_plugin(std::string_view group) const {
  for (const auto& p : plugins_) {
    if (p->name() == group) return p.get();
  }
  return nullptr;
}

Admission Dispatcher::admit(std::string_view command, const Caller& caller) const {
  Admission admission;
  constexpr std::string_view prefix = "plugin:";
  // For "plugin:shell|open" the group is "shell" and the operation is "open". Only the first bar
  // splits them, so any later bars stay part of the operation.
  const auto bar = command.find('|');
  if (!command.starts_with(prefix) || bar == std::string_view::npos) {
    admission.refusal = "Command " + std::string(command) + " not found";
    return admission;
  }
  const std::string_view group = command.substr(prefix.size(), bar - prefix.size());
  const std::string_view operation = command.substr(bar + 1);

  Plugin* plugin = nullptr;
  std::size_t index = 0;
  for (; index < plugins_.size(); ++index) {
    if (plugins_[index]->name() == group) {
      plugin = plugins_[index].get();
      break;
    }
  }
  if (plugin == nullptr) {
    admission.refusal = "plugin " + std::string(group) + " not found";
    return admission;
  }
  if (!operations_[index].contains(operation)) {
    admission.refusal = "Command " + std::string(command) + " not found";
    return admission;
  }
  // The policy sees the full command and the caller's page URL, which handle has already emptied
  // for frames without the key.
  if (!policy_.permits(command, caller.page_url, caller.window_label)) {
    admission.refusal = "Command " + std::string(command) + " not allowed by ACL";
    return admission;
  }
  admission.plugin = plugin;
  admission.operation = std::string(operation);
  return admission;
}

void Dispatcher::handle(std::string_view message, Caller caller,
                        std::function<void(std::string)> respond) {
  PluginHost& host = host_;
  // Held by shared_ptr so the reply callback and every task it posts share one respond function
  // instead of copying it.
  auto shared_respond = std::make_shared<std::function<void(std::string)>>(std::move(respond));
  Reply reply([&host, shared_respond](bool ok, boost::json::value value) {
    std::string text = encode_bridge_reply(ok, value);
    host.post([shared_respond, text = std::move(text)] { (*shared_respond)(text); });
  });

  auto parsed = parse_bridge_request(message);
  if (auto* error = std::get_if<std::string>(&parsed)) {
    reply.reject(boost::json::value(*error));
    return;
  }
  auto& request = std::get<BridgeRequest>(parsed);
  // Only frames that got the trusted bridge know the key; anything else has no origin to grant.
  if (frame_key_.empty() || request.key != frame_key_) caller.page_url.clear();

  const Admission admission = admit(request.command, caller);
  if (!admission.admitted()) {
    reply.reject(boost::json::value(admission.refusal));
    return;
  }
  Invocation invocation;
  invocation.command = request.command;
  invocation.operation = admission.operation;
  invocation.args = std::move(request.args);
  invocation.headers = std::move(request.headers);
  invocation.caller = std::move(caller);
  invocation.host = &host_;
  // Exceptions thrown by the plugin become rejections carrying what(), or "command failed" for
  // non-standard exceptions.
  try {
    admission.plugin->invoke(std::move(invocation), reply);
  } catch (const std::exception& e) {
    reply.reject(boost::json::value(e.what()));
  } catch (...) {
    reply.reject(boost::json::value("command failed"));
  }
}

}  // namespace ztv
