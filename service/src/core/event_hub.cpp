#include "core/event_hub.h"

namespace ztv::core {

void EventHub::subscribe(std::int64_t user_id, std::shared_ptr<http::EventStream> stream) {
  std::lock_guard lock(mutex_);
  auto& list = streams_[user_id];
  std::erase_if(list, [](const auto& s) { return s->closed(); });
  while (list.size() >= kMaxStreamsPerUser) {
    list.front()->close();
    list.erase(list.begin());
  }
  list.push_back(std::move(stream));
}

std::size_t EventHub::send_locked(std::vector<std::shared_ptr<http::EventStream>>& list, std::string_view event,
                                  std::string_view data) {
  std::size_t sent = 0;
  std::erase_if(list, [&](const auto& s) {
    if (!s->send(event, data)) return true;
    ++sent;
    return false;
  });
  return sent;
}

std::size_t EventHub::publish_to_user(std::int64_t user_id, std::string_view event, std::string_view data) {
  std::lock_guard lock(mutex_);
  auto it = streams_.find(user_id);
  if (it == streams_.end()) return 0;
  auto sent = send_locked(it->second, event, data);
  if (it->second.empty()) streams_.erase(it);
  return sent;
}

std::size_t EventHub::publish_to_workspace(std::int64_t workspace_id, std::string_view event, std::string_view data) {
  {
    std::lock_guard lock(mutex_);
    if (streams_.empty()) return 0;  // nobody listening: skip the member lookup
  }
  auto rows = store_.query("SELECT user_id FROM members WHERE workspace_id = ?", {workspace_id});
  std::size_t sent = 0;
  for (const auto& r : rows) sent += publish_to_user(r.integer(0), event, data);
  return sent;
}

std::size_t EventHub::publish_all(std::string_view event, std::string_view data) {
  std::lock_guard lock(mutex_);
  std::size_t sent = 0;
  for (auto it = streams_.begin(); it != streams_.end();) {
    sent += send_locked(it->second, event, data);
    it = it->second.empty() ? streams_.erase(it) : std::next(it);
  }
  return sent;
}

void EventHub::heartbeat() {
  std::lock_guard lock(mutex_);
  for (auto it = streams_.begin(); it != streams_.end();) {
    std::erase_if(it->second, [](const auto& s) { return !s->comment("ping"); });
    it = it->second.empty() ? streams_.erase(it) : std::next(it);
  }
}

std::size_t EventHub::open_streams() {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (auto it = streams_.begin(); it != streams_.end();) {
    std::erase_if(it->second, [](const auto& s) { return s->closed(); });
    n += it->second.size();
    it = it->second.empty() ? streams_.erase(it) : std::next(it);
  }
  return n;
}

void EventHub::close_all() {
  std::lock_guard lock(mutex_);
  for (auto& [user, list] : streams_) {
    for (auto& s : list) s->close();
  }
  streams_.clear();
}

}  // namespace ztv::core
