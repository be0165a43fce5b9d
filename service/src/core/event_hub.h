// EventHub: fan-out of live events to open event streams. Streams are kept per user; publishing to
// a workspace reaches every member's open streams. A stream whose client went away is dropped at
// the next publish or heartbeat, which frees its slot.
//
// With several service processes on one PostgreSQL store, a stream lives on one process and the
// event may be raised on another: each event is also written to `live_events` and announced on the
// bus, and every other process hands it to its own streams (the data travels in the message, or is
// read back from the row when it is large). Events from one sender arrive in the order it sent
// them, each once; after a break of its listening connection a process catches up from the rows.
// On SQLite (one process) everything stays in memory.
//
//   hub.publish_to_workspace(ws, "notification", R"({"id":7})");
//   hub.publish_all("announcement", R"({"id":3})");
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "http/event_stream.h"
#include "store/store.h"

namespace ztv::core {

class Bus;

class EventHub {
 public:
  static constexpr std::size_t kMaxStreamsPerUser = 8;
  // Data up to this size travels in the bus message; larger data is read back from the store.
  static constexpr std::size_t kInlineData = 4000;

  // Without a bus (or on SQLite) events reach this process's streams only.
  explicit EventHub(store::Store& store, Bus* bus = nullptr);

  // Adds a stream for the user; beyond kMaxStreamsPerUser the oldest is closed.
  void subscribe(std::int64_t user_id, std::shared_ptr<http::EventStream> stream);

  // Each answers how many of this process's streams got the event (other processes' are not
  // counted). Store failures while sharing are logged, never thrown: the local streams have it.
  std::size_t publish_to_user(std::int64_t user_id, std::string_view event, std::string_view data);
  std::size_t publish_to_workspace(std::int64_t workspace_id, std::string_view event, std::string_view data);
  std::size_t publish_all(std::string_view event, std::string_view data);

  // Sends a comment line to every stream (keeps proxies and browsers from timing out).
  void heartbeat();
  // Open streams after dropping those that closed.
  [[nodiscard]] std::size_t open_streams();
  void close_all();
  // Deletes shared events old enough that no process will catch up on them (housekeeping).
  void prune();

 private:
  enum class Target : char { user = 'u', workspace = 'w', all = 'a' };

  std::size_t deliver(Target target, std::int64_t id, std::string_view event, std::string_view data);
  std::size_t send_locked(std::vector<std::shared_ptr<http::EventStream>>& list, std::string_view event,
                          std::string_view data);
  void share(Target target, std::int64_t id, std::string_view event, std::string_view data);
  void receive(std::string_view message);
  void catch_up(std::int64_t since_ms);
  // True the first time an event id is seen; forgets ids old enough never to come again.
  bool first_sight(std::int64_t event_id, std::int64_t created_ms);

  store::Store& store_;
  Bus* bus_;
  std::mutex mutex_;
  std::unordered_map<std::int64_t, std::vector<std::shared_ptr<http::EventStream>>> streams_;
  std::mutex seen_mutex_;
  std::map<std::int64_t, std::int64_t> seen_;  // shared event id → its time (database clock, ms)
};

}  // namespace ztv::core
