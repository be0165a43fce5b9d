// Shared pieces of the plugin interface: resources, channels, replies.
#include "plugins/plugin.h"

#include <charconv>

namespace ztv {

ResourceTable::Rid ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  // Ids come from a counter that starts at 1 and only grows.
  const Rid rid = next_++;
  items_.emplace(rid, std::move(resource));
  return rid;
}

bool ResourceTable::close(Rid rid) {
  std::shared_ptr<Resource> doomed;  // destroyed outside the lock
  {
    std::lock_guard lock(mutex_);
    auto it = items_.find(rid);
    if (it == items_.end()) return false;
    // Moving the pointer out lets the resource's destructor run after the lock is released, so a
    // destructor that uses this table again does not deadlock.
    doomed = std::move(it->second);
    items_.erase(it);
  }
  return true;
}

std::shared_ptr<Resource> ResourceTable::find(Rid rid) const {
  std::lock_guard lock(mutex_);
  auto it = items_.find(rid);
  // Returns a shared owner, so the resource stays alive for a caller holding it even if the page
  // closes its id meanwhile.
  return it == items_.end() ? nullptr : it->second;
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

// Copies of a Channel share one State, so the index counter and the closed flag are common to all
// copies.
Channel::Channel(std::uint32_t id, PluginHost* host) : state_(std::make_shared<State>()) {
  state_->id = id;
  state_->host = host;
}

// The index is taken and the call queued under one lock, so messages reach the event loop, and
// from there the page, in index order whatever thread sends them.
void Channel::send(boost::json::value message) const {
  std::lock_guard lock(state_->mutex);
  // After close, sends are dropped silently.
  if (state_->closed) return;
  boost::json::object payload;
  payload["index"] = state_->next_index++;
  payload["message"] = std::move(message);
  state_->host->call_page_callback(state_->id, std::move(payload));
}

void Channel::close() const {
  std::lock_guard lock(state_->mutex);
  if (state_->closed) return;
  state_->closed = true;
  boost::json::object payload;
  // The end marker carries the next unused index without advancing it: after messages 0 and 1,
  // close sends index 2.
  payload["index"] = state_->next_index;
  payload["end"] = true;
  state_->host->call_page_callback(state_->id, std::move(payload));
}

std::optional<Channel> Invocation::channel(std::string_view key) const {
  constexpr std::string_view prefix = "__CHANNEL__:";
  auto it = args.find(key);
  if (it == args.end() || !it->value().is_string() || host == nullptr) return std::nullopt;
  std::string_view text = it->value().get_string();
  if (!text.starts_with(prefix)) return std::nullopt;
  text.remove_prefix(prefix.size());
  std::uint32_t id = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  // Rejects an empty id, trailing characters and values beyond 32 bits, so both "__CHANNEL__:12x"
  // and "__CHANNEL__:" give nullopt.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return Channel(id, host);
}

Reply::Reply(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

Reply::State::~State() {
  // The shared exchange makes this rejection and an explicit settle exclusive: whichever sets done
  // first is the only one delivered.
  if (!done.exchange(true) && sink) sink(false, boost::json::value("command was dropped"));
}

void Reply::settle(bool ok, boost::json::value value) const {
  // Later settles return here, so the sink runs at most once across all copies and threads.
  if (state_->done.exchange(true)) return;
  state_->sink(ok, std::move(value));
}

void Reply::resolve(boost::json::value result) const { settle(true, std::move(result)); }
void Reply::reject(boost::json::value error) const { settle(false, std::move(error)); }
bool Reply::settled() const { return state_->done.load(); }

}  // namespace ztv
