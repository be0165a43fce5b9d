// Bus: short messages between the service processes that share one store. On PostgreSQL a message
// is a NOTIFY on the store's channel (one per schema), heard by every other process through its own
// listening connection; a process does not hear its own messages. On SQLite there is only this
// process, so nothing is sent and nothing is heard.
//
// A process that loses its listening connection reconnects on its own (with growing pauses) and
// then calls the resume handlers, which catch up from the store on what they may have missed: the
// bus itself keeps nothing, so anything that must not be lost is a row in the store first.
//
//   bus.subscribe("cache", [](std::string_view body) { drop(body); });   // runs on the bus thread
//   bus.on_resume([](std::int64_t since_ms) { reread_from(since_ms); });
//   bus.publish("cache", "short_links\nabc123");                          // others hear it at once
//   store.in_transaction([&](auto& tx) { …; bus.publish(tx, "cache", …); });  // heard at commit
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "store/store.h"

namespace ztv::store {
class Listener;
}

namespace ztv::core {

class Bus {
 public:
  using Handler = std::function<void(std::string_view body)>;
  // `since_ms`: the database's clock when the connection was last known to be good.
  using ResumeHandler = std::function<void(std::int64_t since_ms)>;

  // Largest body publish() takes (PostgreSQL refuses payloads of 8000 bytes and more).
  static constexpr std::size_t kMaxBody = 7000;

  // `db_url` is the store's address (its listener connects there too). `instance` names this
  // process in the log; origin() adds a random part to it, so two processes (or two services in
  // one test) given the same name stay apart.
  Bus(store::Store& store, std::string db_url, const std::string& instance);
  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // Handlers may be added at any time; they run on the bus thread, one message at a time, in the
  // order the messages were committed. Keep them short: they hold up every later message.
  void subscribe(const std::string& topic, Handler handler);
  void on_resume(ResumeHandler handler);

  // Connects the listener (when the store has one) before returning, so that a message
  // published by another process after start() is heard.
  void start();
  void stop();

  // True when other processes may share the store (PostgreSQL).
  [[nodiscard]] bool shared() const { return shared_; }
  [[nodiscard]] const std::string& origin() const { return origin_; }
  // Listening right now (always false on SQLite).
  [[nodiscard]] bool listening() const { return listening_.load(); }
  // The database's clock (ms) at the last successful round trip of the listening connection.
  [[nodiscard]] std::int64_t heard_at_ms() const { return heard_at_ms_.load(); }

  // Sends `body` to every other process. Throws std::length_error beyond kMaxBody and StoreError
  // when the store is unreachable. On SQLite: nothing.
  void publish(std::string_view topic, std::string_view body);
  // The same inside a transaction: the others hear it only if and when it commits.
  void publish(store::Db& db, std::string_view topic, std::string_view body);

  // Tests: the listening connection's server process, and a hook run on the bus thread before
  // every reconnection attempt (a test holds it to raise something while the bus is away).
  [[nodiscard]] int listener_backend_pid() const;
  void set_before_reconnect(std::function<void()> hook);

 private:
  void run();
  void dispatch(const std::string& message);
  bool connect(bool first);

  store::Store& store_;
  std::string db_url_;
  std::string origin_;
  bool shared_ = false;
  std::string channel_;
  std::unique_ptr<store::Listener> listener_;

  std::mutex mutex_;
  std::map<std::string, std::vector<Handler>, std::less<>> handlers_;
  std::vector<ResumeHandler> resume_;
  std::function<void()> before_reconnect_;
  std::condition_variable cv_;
  bool stopping_ = false;

  std::atomic<bool> listening_{false};
  std::atomic<std::int64_t> heard_at_ms_{0};
  std::thread thread_;
};

}  // namespace ztv::core
