// EventStream: one open server-sent event connection. Any thread may push events into it; the
// HTTP layer drains it onto the socket. When the client goes away (or falls too far behind) the
// stream closes, `send` answers false, and whoever holds it lets it go.
//
//   auto stream = std::make_shared<EventStream>();
//   stream->send("notification", R"({"id":4})");
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace ztv::http {

class EventStream {
 public:
  // Bytes waiting for a slow reader beyond which the stream is dropped.
  static constexpr std::size_t kMaxPending = 1 << 20;

  // Queues a named event; `data` may hold newlines (each becomes its own `data:` line).
  bool send(std::string_view event, std::string_view data);
  // Queues a comment line (`: text`), used as a heartbeat.
  bool comment(std::string_view text);
  [[nodiscard]] bool closed() const;

  // Used by the HTTP layer.
  void on_ready(std::function<void()> wake);  // called (from any thread) when bytes are queued
  [[nodiscard]] std::string take();           // everything queued so far
  void close();

 private:
  bool push(std::string text);

  mutable std::mutex mutex_;
  std::string pending_;
  std::function<void()> wake_;
  bool closed_ = false;
};

}  // namespace ztv::http
