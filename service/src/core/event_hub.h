// EventHub: fan-out of live events to open event streams, in process. Streams are kept per user;
// publishing to a workspace reaches every member's open streams. A stream whose client went away
// is dropped at the next publish or heartbeat, which frees its slot.
//
//   hub.publish_to_workspace(ws, "notification", R"({"id":7})");
//   hub.publish_all("announcement", R"({"id":3})");
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "http/event_stream.h"
#include "store/store.h"

namespace ztv::core {

class EventHub {
 public:
  static constexpr std::size_t kMaxStreamsPerUser = 8;

  explicit EventHub(store::Store& store) : store_(store) {}

  // Adds a stream for the user; beyond kMaxStreamsPerUser the oldest is closed.
  void subscribe(std::int64_t user_id, std::shared_ptr<http::EventStream> stream);

  std::size_t publish_to_user(std::int64_t user_id, std::string_view event, std::string_view data);
  std::size_t publish_to_workspace(std::int64_t workspace_id, std::string_view event, std::string_view data);
  std::size_t publish_all(std::string_view event, std::string_view data);

  // Sends a comment line to every stream (keeps proxies and browsers from timing out).
  void heartbeat();
  // Open streams after dropping those that closed.
  [[nodiscard]] std::size_t open_streams();
  void close_all();

 private:
  std::size_t send_locked(std::vector<std::shared_ptr<http::EventStream>>& list, std::string_view event,
                          std::string_view data);
  store::Store& store_;
  std::mutex mutex_;
  std::unordered_map<std::int64_t, std::vector<std::shared_ptr<http::EventStream>>> streams_;
};

}  // namespace ztv::core
