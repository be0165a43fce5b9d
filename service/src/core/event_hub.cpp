/*
 * Keeps each user's open event streams in a map guarded by mutex_ and fans events out to them.
 * Every publish first delivers to this process's streams. When the bus is shared, it then stores
 * the event as a live_events row and announces it. Other processes take the announcement in
 * receive, or re-read the rows in catch_up after their listening connection broke. Both paths pass
 * each id through first_sight, so an event reaches the streams once. Closed or failing streams are
 * dropped whenever a delivery, heartbeat or count walks the lists.
 */
#include "core/event_hub.h"

#include <charconv>

#include "core/bus.h"
#include "core/log.h"

namespace ztv::core {
namespace {

// One topic serves both for announcing shared events and for listening to them.
constexpr std::string_view kTopic = "event";
// How far before the last good moment of a broken listening connection the catch-up reads: covers
// an event inserted just before it and committed (and announced) just after.
constexpr std::int64_t kCatchUpMarginMs = 5000;
// How long an event id is remembered: longer than any catch-up reaches back while connected.
constexpr std::int64_t kRememberMs = 120000;

// Target codes accepted from a message or a row; they are the character values of the Target enum.
bool known_target(char t) { return t == 'u' || t == 'w' || t == 'a'; }

// Parses the integer before the next space and moves text past it: "17 5000 u" yields 17 and
// leaves "5000 u". A part that is not wholly a number fails.
bool read_int(std::string_view& text, std::int64_t& out) {
  auto sp = text.find(' ');
  auto part = text.substr(0, sp);
  auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), out);
  if (ec != std::errc() || p != part.data() + part.size()) return false;
  text = sp == std::string_view::npos ? std::string_view() : text.substr(sp + 1);
  return true;
}

}  // namespace

EventHub::EventHub(store::Store& store, Bus* bus) : store_(store), bus_(bus) {
  if (!bus_) return;
  // Messages from other processes go to receive; once the listening connection is back, catch_up
  // re-reads what may have been missed.
  bus_->subscribe(std::string(kTopic), [this](std::string_view message) { receive(message); });
  bus_->on_resume([this](std::int64_t since_ms) { catch_up(since_ms); });
}

void EventHub::subscribe(std::int64_t user_id, std::shared_ptr<http::EventStream> stream) {
  std::lock_guard lock(mutex_);
  auto& list = streams_[user_id];
  // Closed streams are removed first so they do not use up slots. The oldest open ones are then
  // closed until a slot is free, leaving at most kMaxStreamsPerUser (8) after the push.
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
  // A stream whose send fails is removed in the same pass; only successful sends are counted.
  std::erase_if(list, [&](const auto& s) {
    if (!s->send(event, data)) return true;
    ++sent;
    return false;
  });
  return sent;
}

std::size_t EventHub::deliver(Target target, std::int64_t id, std::string_view event, std::string_view data) {
  if (target == Target::workspace) {
    {
      std::lock_guard lock(mutex_);
      // The lock is released before the member query, so the store is never read while the stream
      // map is held. Each member then goes through the user path, which takes the lock again.
      if (streams_.empty()) return 0;  // nobody listening here: skip the member lookup
    }
    auto rows = store_.query("SELECT user_id FROM members WHERE workspace_id = ?", {id});
    std::size_t sent = 0;
    for (const auto& r : rows) sent += deliver(Target::user, r.integer(0), event, data);
    return sent;
  }
  std::lock_guard lock(mutex_);
  if (target == Target::user) {
    auto it = streams_.find(id);
    if (it == streams_.end()) return 0;
    auto sent = send_locked(it->second, event, data);
    // The user's entry is dropped once no stream is left, so the map only holds users with
    // streams.
    if (it->second.empty()) streams_.erase(it);
    return sent;
  }
  // Target::all walks every user's list, removing the lists that end up empty.
  std::size_t sent = 0;
  for (auto it = streams_.begin(); it != streams_.end();) {
    sent += send_locked(it->second, event, data);
    it = it->second.empty() ? streams_.erase(it) : std::next(it);
  }
  return sent;
}

std::size_t EventHub::publish_to_user(std::int64_t user_id, std::string_view event, std::string_view data) {
  auto sent = deliver(Target::user, user_id, event, data);
  share(Target::user, user_id, event, data);
  return sent;
}

std::size_t EventHub::publish_to_workspace(std::int64_t workspace_id, std::string_view event, std::string_view data) {
  auto sent = deliver(Target::workspace, workspace_id, event, data);
  share(Target::workspace, workspace_id, event, data);
  return sent;
}

std::size_t EventHub::publish_all(std::string_view event, std::string_view data) {
  auto sent = deliver(Target::all, 0, event, data);
  share(Target::all, 0, event, data);
  return sent;
}

// Message: "<event id> <created ms> <target> <target id> <i|s> <event>\n<data>", with the data
// left out ("s") when it is too large for a message and must be read from the row.
void EventHub::share(Target target, std::int64_t id, std::string_view event, std::string_view data) {
  // Without a shared bus (a single process), the local delivery is the only one.
  if (!bus_ || !bus_->shared()) return;
  try {
    // The row gets its id and creation time from the database, so every process orders and ages
    // events on the same clock.
    auto row = store_.query_one(
        "INSERT INTO live_events (origin, target, target_id, event, data) VALUES (?, ?, ?, ?, ?)"
        " RETURNING id, (extract(epoch from created_at) * 1000)::bigint AS ms",
        {bus_->origin(), std::string(1, static_cast<char>(target)), id, event, data});
    if (!row) return;
    // Event 17 for workspace 7 with small data becomes "17 <ms> w 7 i notification", a newline,
    // then the data. Data over kInlineData (4000 bytes) is flagged s and stays in the row only.
    const bool inline_data = data.size() <= kInlineData;
    std::string message = std::to_string(row->integer("id")) + ' ' + std::to_string(row->integer("ms")) + ' ' +
                          static_cast<char>(target) + ' ' + std::to_string(id) + ' ' + (inline_data ? 'i' : 's') +
                          ' ' + std::string(event) + '\n';
    if (inline_data) message += data;
    bus_->publish(kTopic, message);
  } catch (const std::exception& e) {
    // Failures are logged, not thrown: the local streams already have the event and the returned
    // count stands.
    log_error(std::string("events: could not share an event with the other processes: ") + e.what());
  }
}

void EventHub::receive(std::string_view message) {
  auto nl = message.find('\n');
  if (nl == std::string_view::npos) return;
  std::string_view head = message.substr(0, nl), data = message.substr(nl + 1);
  std::int64_t event_id = 0, ms = 0, target_id = 0;
  // Walking "17 5000 u 3 i notification": the two integers leave "u 3 i notification". The size
  // checks make sure a target, an id, a flag and at least one event character remain before any
  // indexing.
  if (!read_int(head, event_id) || !read_int(head, ms) || head.size() < 4) return;
  const char target = head[0];
  if (!known_target(target)) return;
  head.remove_prefix(2);
  if (!read_int(head, target_id) || head.size() < 3) return;
  const bool inline_data = head[0] == 'i';
  std::string_view event = head.substr(2);
  // Skips an event already delivered here, whether by an earlier message or by a catch-up that
  // read its row.
  if (!first_sight(event_id, ms)) return;
  std::string stored;
  if (!inline_data) {
    auto row = store_.query_one("SELECT data FROM live_events WHERE id = ?", {event_id});
    if (!row) return;  // already pruned: too old to matter
    stored = row->text("data");
    // data now points into stored, which lives until deliver returns.
    data = stored;
  }
  // Only the local deliver runs here; sharing again would announce the event to every process once
  // more.
  deliver(static_cast<Target>(target), target_id, event, data);
}

void EventHub::catch_up(std::int64_t since_ms) {
  // Reading starts kCatchUpMarginMs earlier: since_ms 100000 reads rows from 95000 ms on. This
  // process's own rows are skipped, since it delivered them itself when it published them.
  auto rows = store_.query(
      "SELECT id, (extract(epoch from created_at) * 1000)::bigint AS ms, target, target_id, event, data"
      " FROM live_events WHERE created_at >= to_timestamp(CAST(? AS DOUBLE PRECISION) / 1000) AND origin <> ?"
      " ORDER BY id",
      {since_ms - kCatchUpMarginMs, bus_->origin()});
  for (const auto& r : rows) {
    // Rows already delivered through the bus are skipped, and the id order keeps each sender's
    // events in the order it sent them.
    if (!first_sight(r.integer("id"), r.integer("ms"))) continue;
    auto target = r.text("target");
    // A row with an unknown target is skipped rather than cast to Target.
    if (target.size() != 1 || !known_target(target[0])) continue;
    deliver(static_cast<Target>(target[0]), r.integer("target_id"), r.text("event"), r.text("data"));
  }
}

// Only receive and catch_up call this, and both are registered only when a bus exists, so bus_ is
// set here. With heard_at_ms at 500000, ids stored with times before 380000 are forgotten. emplace
// reports false for an id already present.
bool EventHub::first_sight(std::int64_t event_id, std::int64_t created_ms) {
  std::lock_guard lock(seen_mutex_);
  // Forgotten only relative to the last time the listening connection was known good, which
  // stands still while it is broken: what a catch-up may read again is still remembered then.
  const auto forget_before = bus_->heard_at_ms() - kRememberMs;
  // Ids grow with time, so the oldest sit at the front.
  while (!seen_.empty() && seen_.begin()->second < forget_before) seen_.erase(seen_.begin());
  return seen_.emplace(event_id, created_ms).second;
}

void EventHub::prune() {
  if (!bus_ || !bus_->shared()) return;
  // Fifteen minutes lies well beyond both the catch-up margin and the remember window, all
  // measured on the database clock.
  store_.exec("DELETE FROM live_events WHERE created_at < clock_timestamp() - interval '15 minutes'");
}

void EventHub::heartbeat() {
  std::lock_guard lock(mutex_);
  for (auto it = streams_.begin(); it != streams_.end();) {
    // A failed comment write means the client is gone; user lists left empty are removed as well.
    std::erase_if(it->second, [](const auto& s) { return !s->comment("ping"); });
    it = it->second.empty() ? streams_.erase(it) : std::next(it);
  }
}

std::size_t EventHub::open_streams() {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (auto it = streams_.begin(); it != streams_.end();) {
    // Counting also drops closed streams and empty user entries.
    std::erase_if(it->second, [](const auto& s) { return s->closed(); });
    n += it->second.size();
    it = it->second.empty() ? streams_.erase(it) : std::next(it);
  }
  return n;
}

void EventHub::close_all() {
  std::lock_guard lock(mutex_);
  // Each stream is closed explicitly before the map is emptied.
  for (auto& [user, list] : streams_) {
    for (auto& s : list) s->close();
  }
  streams_.clear();
}

}  // namespace ztv::core
