// Listener: a connection of its own that hears the messages sent on one channel of the database
// (PostgreSQL LISTEN/NOTIFY). Only PostgreSQL has them; the core's Bus is its one user, so families
// never see it.
//
//   auto l = open_listener(db_url, "ztv_bus_public");  // nullptr for SQLite
//   l->connect();                                     // throws StoreError (connection) when it cannot
//   for (auto& m : l->wait(3s)) handle(m);             // throws StoreError when the connection broke
//   l->interrupt();                                   // from another thread: wait() returns at once
//
// connect, wait, ping and disconnect belong to one thread (the listening one); interrupt and
// backend_pid may be called from any.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ztv::store {

class Listener {
 public:
  virtual ~Listener() = default;

  // Opens a fresh connection (dropping any old one) and starts listening on the channel.
  virtual void connect() = 0;
  // Messages that arrived, oldest first; empty when `timeout` passed or interrupt() was called.
  virtual std::vector<std::string> wait(std::chrono::milliseconds timeout) = 0;
  // A round trip on the connection: the database's clock in milliseconds since the epoch.
  // Notices a connection that died without a word.
  virtual std::int64_t ping() = 0;
  // Makes a wait() in progress (or the next one) return at once. Safe from any thread.
  virtual void interrupt() noexcept = 0;
  virtual void disconnect() noexcept = 0;
  // The server process serving this connection (0 when not connected); tests cut it with it.
  [[nodiscard]] virtual int backend_pid() const = 0;
};

// A listener on the database at `db_url` (as given to Store::open); nullptr when it is not
// PostgreSQL. Nothing is connected until connect().
[[nodiscard]] std::unique_ptr<Listener> open_listener(const std::string& db_url, const std::string& channel);

}  // namespace ztv::store
