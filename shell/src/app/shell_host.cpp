/*
 * Implements the plugin services that ShellHost adds on top of the WebviewHost. Webview work such
 * as exiting and running page callbacks is queued through webview_.post instead of being run
 * directly. Background work runs on detached threads. Listeners live in a map keyed by (group,
 * event) and guarded by listeners_mutex_.
 */
#include "app/shell_host.h"

#include "bridge/protocol.h"

#include <algorithm>
#include <thread>

namespace ztv {

void ShellHost::run_in_background(std::function<void()> fn) {
  // Detached: a pending download must not hold the program open once the window is gone.
  std::thread(std::move(fn)).detach();
}

void ShellHost::exit(int status) {
  WebviewHost* webview = &webview_;
  webview_.post([webview, status] { webview->terminate(status); });
}

void ShellHost::call_page_callback(std::uint32_t id, boost::json::value value) {
  // The script is built on the caller's thread and moved into the posted task, so only its
  // evaluation runs on the event loop.
  std::string script = encode_callback_script(id, value);
  WebviewHost* webview = &webview_;
  webview_.post([webview, script = std::move(script)]() mutable { webview->evaluate_script(std::move(script)); });
}

void ShellHost::add_listener(std::string_view group, std::string_view event, Channel channel) {
  std::lock_guard lock(listeners_mutex_);
  listeners_[{std::string(group), std::string(event)}].push_back(std::move(channel));
}

bool ShellHost::remove_listener(std::string_view group, std::string_view event, std::uint32_t channel_id) {
  std::lock_guard lock(listeners_mutex_);
  auto it = listeners_.find({std::string(group), std::string(event)});
  if (it == listeners_.end()) return false;
  auto& channels = it->second;
  const auto before = channels.size();
  // Removes every channel with this id, including repeats under the same pair. It returns true
  // when at least one channel was removed.
  std::erase_if(channels, [&](const Channel& c) { return c.id() == channel_id; });
  return channels.size() != before;
}

void ShellHost::emit(std::string_view group, std::string_view event, boost::json::value payload) {
  std::vector<Channel> targets;
  {
    std::lock_guard lock(listeners_mutex_);
    auto it = listeners_.find({std::string(group), std::string(event)});
    // The channels are copied under the lock so that the sends below run without holding
    // listeners_mutex_. Listener changes made during this emit do not affect who receives it.
    if (it != listeners_.end()) targets = it->second;
  }
  for (const Channel& c : targets) c.send(payload);
}

}  // namespace ztv
