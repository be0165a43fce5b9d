/*
 * Runs the cross-process bus over a PostgreSQL listening connection. The constructor fixes the
 * origin and the per-schema channel; start() connects once on the calling thread, then a
 * background thread in run() waits for notifications, pings every three seconds to record the
 * database clock in heard_at_ms_, and on any error drops the connection and retries with doubling
 * pauses, calling every resume handler once back. publish() packs origin, topic and body into one
 * notify payload that dispatch() splits again, skipping this process's own origin. Handler lists
 * are copied under mutex_ and run outside it.
 */
#include "core/bus.h"

#include <stdexcept>

#include "core/crypto.h"
#include "core/log.h"
#include "store/listener.h"

namespace ztv::core {
namespace {

using namespace std::chrono_literals;

// How often an idle listening connection makes a round trip: it notices a dead connection and
// moves the "heard at" mark that the resume handlers catch up from.
constexpr auto kPingEvery = 3s;
// Reconnect pauses start here and double after each failed attempt up to kLongestPause: 100, 200,
// 400, 800, 1600, 3200, 5000, 5000… ms.
constexpr auto kFirstPause = 100ms;
constexpr auto kLongestPause = 5s;

}  // namespace

Bus::Bus(store::Store& store, std::string db_url, const std::string& instance)
    : store_(store),
      db_url_(std::move(db_url)),
      origin_(instance + "/" + random_token(6)),
      shared_(store.dialect() == store::Dialect::postgres) {
  // Not PostgreSQL: no channel, and start() and publish() do nothing since shared_ stays false.
  if (!shared_) return;
  // NOTIFY reaches every connection of the database; the schema keeps stores that share a
  // database (the tests' schemas) apart.
  auto row = store_.query_one("SELECT current_schema() AS s");
  // A null current_schema falls back to "public", so the channel is always named on PostgreSQL.
  std::string schema = row && !row->is_null("s") ? row->text("s") : "public";
  channel_ = "ztv_bus_" + schema;
}

Bus::~Bus() { stop(); }

void Bus::subscribe(const std::string& topic, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[topic].push_back(std::move(handler));
}

void Bus::on_resume(ResumeHandler handler) {
  std::lock_guard lock(mutex_);
  resume_.push_back(std::move(handler));
}

void Bus::set_before_reconnect(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  before_reconnect_ = std::move(hook);
}

int Bus::listener_backend_pid() const { return listener_ ? listener_->backend_pid() : 0; }

void Bus::start() {
  // Repeated start() calls are ignored while the thread runs.
  if (!shared_ || thread_.joinable()) return;
  listener_ = store::open_listener(db_url_, channel_);
  if (!listener_) {
    // Without a listener the bus drops to single-process mode for good: later start() and
    // publish() calls do nothing.
    shared_ = false;
    return;
  }
  {
    std::lock_guard lock(mutex_);
    stopping_ = false;
  }
  // The first connect runs on the caller's thread; if it fails, listening_ stays false and the
  // thread starts reconnecting after the first pause.
  connect(true);
  thread_ = std::thread([this] { run(); });
}

void Bus::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  // interrupt() comes before join so a blocked wait can end, and disconnect comes after join so
  // the thread never uses a closed connection.
  if (listener_) listener_->interrupt();
  if (thread_.joinable()) thread_.join();
  if (listener_) listener_->disconnect();
  listening_ = false;
}

void Bus::publish(std::string_view topic, std::string_view body) { publish(store_, topic, body); }

void Bus::publish(store::Db& db, std::string_view topic, std::string_view body) {
  if (!shared_) return;
  // Only the body is checked; the payload also carries the origin, the topic and two newlines.
  if (body.size() > kMaxBody) throw std::length_error("bus message too long");
  std::string message;
  message.reserve(origin_.size() + topic.size() + body.size() + 2);
  message.append(origin_).append(1, '\n').append(topic).append(1, '\n').append(body);
  // Sent through `db`, so inside a transaction PostgreSQL delivers the notification only at
  // commit.
  db.exec("SELECT pg_notify(?, ?)", {channel_, message});
}

bool Bus::connect(bool first) {
  try {
    listener_->connect();
    // Sets heard_at_ms_ right after connecting, so resume handlers have a starting point before
    // the first periodic ping.
    heard_at_ms_ = listener_->ping();
    listening_ = true;
    if (!first) log_info("bus: listening again");
    return true;
  } catch (const std::exception& e) {
    log_error(std::string("bus: ") + e.what());
    return false;
  }
}

void Bus::run() {
  auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(kFirstPause);
  auto next_ping = std::chrono::steady_clock::now() + kPingEvery;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    if (!listening_) {
      std::function<void()> hook;
      {
        std::unique_lock lock(mutex_);
        // True when stop() has set stopping_, which ends the thread in the middle of a pause.
        if (cv_.wait_for(lock, pause, [this] { return stopping_; })) return;
        hook = before_reconnect_;
      }
      if (hook) hook();
      // Read before reconnecting, so handlers catch up from the last moment the old connection was
      // known good.
      const auto since = heard_at_ms_.load();
      if (!connect(false)) {
        pause = std::min(pause * 2, std::chrono::duration_cast<std::chrono::milliseconds>(kLongestPause));
        continue;
      }
      pause = std::chrono::duration_cast<std::chrono::milliseconds>(kFirstPause);
      next_ping = std::chrono::steady_clock::now() + kPingEvery;
      std::vector<ResumeHandler> resume;
      {
        std::lock_guard lock(mutex_);
        // Copied so handlers run without mutex_ held and may themselves call subscribe or
        // on_resume.
        resume = resume_;
      }
      for (const auto& fn : resume) {
        // A failing resume handler is logged and the rest still run.
        try {
          fn(since);
        } catch (const std::exception& e) {
          log_error(std::string("bus: catching up failed: ") + e.what());
        }
      }
      continue;
    }
    try {
      auto now = std::chrono::steady_clock::now();
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next_ping - now);
      // Waits at most until the next ping is due; an overdue ping clamps the wait to zero.
      for (const auto& m : listener_->wait(std::max(left, std::chrono::milliseconds(0)))) dispatch(m);
      if (std::chrono::steady_clock::now() >= next_ping) {
        heard_at_ms_ = listener_->ping();
        next_ping = std::chrono::steady_clock::now() + kPingEvery;
      }
    } catch (const std::exception& e) {
      // Any error from wait or ping sends the next loop pass into the reconnect branch.
      listening_ = false;
      listener_->disconnect();
      log_error(std::string("bus: ") + e.what() + "; reconnecting");
    }
  }
}

// Expects "origin\ntopic\nbody"; anything with fewer than two newlines is dropped, and the body
// may itself hold newlines since only the first two split.
void Bus::dispatch(const std::string& message) {
  auto a = message.find('\n');
  if (a == std::string::npos) return;
  auto b = message.find('\n', a + 1);
  if (b == std::string::npos) return;
  std::string_view origin(message.data(), a);
  if (origin == origin_) return;
  std::string_view topic(message.data() + a + 1, b - a - 1);
  std::string_view body(message.data() + b + 1, message.size() - b - 1);
  std::vector<Handler> handlers;
  {
    std::lock_guard lock(mutex_);
    auto it = handlers_.find(topic);
    if (it == handlers_.end()) return;
    // Copied so handlers run outside mutex_; a handler subscribed meanwhile only sees later
    // messages.
    handlers = it->second;
  }
  for (const auto& h : handlers) {
    try {
      h(body);
    } catch (const std::exception& e) {
      log_error("bus: a " + std::string(topic) + " message failed: " + e.what());
    }
  }
}

}  // namespace ztv::core
