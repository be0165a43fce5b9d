// PostgreSQL listener on libpq: one connection outside the pool that runs LISTEN and then waits on
// its socket (and on an eventfd, so that stop() need not wait for a timeout).
#include <libpq-fe.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "store/listener.h"
#include "store/value.h"

namespace ztv::store {
namespace {

// Doubles each embedded quote and wraps the name in quotes, so the case is kept: a"b becomes
// "a""b".
std::string quote_identifier(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

class PostgresListener final : public Listener {
 public:
  PostgresListener(std::string url, std::string channel) : url_(std::move(url)), channel_(std::move(channel)) {
    // The eventfd is non-blocking so the drain in wait() never blocks. Its counter adds up, so
    // several interrupts before a wait still wake it once.
    wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd_ < 0) throw StoreError(StoreError::Kind::other, "eventfd failed");
  }

  ~PostgresListener() override {
    disconnect();
    ::close(wake_fd_);
  }

  // The new connection is built without the lock and published only after LISTEN succeeded, so
  // backend_pid() never sees a half-set-up connection.
  void connect() override {
    disconnect();
    PGconn* conn = PQconnectdb(url_.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
      std::string msg = PQerrorMessage(conn);
      PQfinish(conn);
      throw StoreError(StoreError::Kind::connection, "cannot connect to PostgreSQL to listen: " + trimmed(msg));
    }
    std::string sql = "SET client_min_messages = warning; LISTEN " + quote_identifier(channel_);
    PGresult* res = PQexec(conn, sql.c_str());
    bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
    std::string msg = ok ? "" : PQresultErrorMessage(res);
    PQclear(res);
    if (!ok) {
      PQfinish(conn);
      throw StoreError(StoreError::Kind::connection, "cannot listen: " + trimmed(msg));
    }
    std::lock_guard lock(mutex_);
    conn_ = conn;
    pid_ = PQbackendPID(conn);
  }

  std::vector<std::string> wait(std::chrono::milliseconds timeout) override {
    std::vector<std::string> out;
    PGconn* conn = require();
    // Messages that libpq already read (during a ping, say) come first, without waiting.
    take(conn, out);
    if (!out.empty()) return out;
    // Watches the database socket and the eventfd together. poll returns when either becomes
    // readable, or after the timeout.
    pollfd fds[2] = {{PQsocket(conn), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    int n = ::poll(fds, 2, static_cast<int>(timeout.count()));
    // An interrupted poll (EINTR) counts as an empty wake-up, not a failure.
    if (n < 0 && errno != EINTR) throw broken("poll failed");
    // Reading the eventfd resets its counter, so one interrupt() wakes one wait.
    if (fds[1].revents & POLLIN) {
      std::uint64_t v;
      (void)!::read(wake_fd_, &v, sizeof v);
    }
    // Errors and hang-ups also go through PQconsumeInput, which then reports the broken
    // connection.
    if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
      if (!PQconsumeInput(conn)) throw broken(PQerrorMessage(conn));
      take(conn, out);
    }
    // The status is checked even after a timeout, so a connection that died without traffic throws
    // here.
    if (PQstatus(conn) != CONNECTION_OK) throw broken(PQerrorMessage(conn));
    return out;
  }

  // Notifications that arrive during this query stay queued in libpq; the next wait() returns them
  // first.
  std::int64_t ping() override {
    PGconn* conn = require();
    PGresult* res = PQexec(conn, "SELECT (extract(epoch from clock_timestamp()) * 1000)::bigint");
    bool ok = PQresultStatus(res) == PGRES_TUPLES_OK && PQntuples(res) == 1;
    std::int64_t ms = ok ? std::stoll(PQgetvalue(res, 0, 0)) : 0;
    PQclear(res);
    if (!ok) throw broken(PQerrorMessage(conn));
    return ms;
  }

  void interrupt() noexcept override {
    std::uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
  }

  // Takes the lock so a backend_pid() call on another thread never reads a half-cleared state.
  void disconnect() noexcept override {
    std::lock_guard lock(mutex_);
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
    pid_ = 0;
  }

  [[nodiscard]] int backend_pid() const override {
    std::lock_guard lock(mutex_);
    return pid_;
  }

 private:
  static std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
  }

  // The pointer is read under the lock but used after it is released. This relies on the listening
  // thread being the only one that replaces or closes it.
  PGconn* require() {
    std::lock_guard lock(mutex_);
    if (!conn_) throw StoreError(StoreError::Kind::connection, "not listening");
    return conn_;
  }

  StoreError broken(const std::string& why) {
    return StoreError(StoreError::Kind::connection, "the listening connection broke: " + trimmed(why));
  }

  // A notification without a payload becomes an empty string.
  static void take(PGconn* conn, std::vector<std::string>& out) {
    while (PGnotify* n = PQnotifies(conn)) {
      out.emplace_back(n->extra ? n->extra : "");
      PQfreemem(n);
    }
  }

  std::string url_, channel_;
  int wake_fd_ = -1;
  mutable std::mutex mutex_;  // guards pid_ (read by tests) and conn_ beside it
  PGconn* conn_ = nullptr;
  int pid_ = 0;
};

}  // namespace

std::unique_ptr<Listener> open_listener(const std::string& db_url, const std::string& channel) {
  // Only these two URL schemes select PostgreSQL; any other URL yields nullptr.
  if (!db_url.starts_with("postgres://") && !db_url.starts_with("postgresql://")) return nullptr;
  return std::make_unique<PostgresListener>(db_url, channel);
}

}  // namespace ztv::store
