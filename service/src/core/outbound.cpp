/*
 * Queues outbound deliveries as rows and drives the DeliveryRunner that sends them. The queuing
 * functions insert 'pending' rows on the caller's db, so the rows take part in that caller's
 * transaction. wake_deliveries then nudges this process's runner, which it finds through a
 * process-wide map keyed by the Services address. Each worker thread repeatedly calls run_one.
 * run_one claims one due row with an UPDATE that sets a lease and increments attempts, then passes
 * it to the channel's sender. Every sender ends in finish, which records the outcome or
 * reschedules the row with backoff. stop joins the threads, and the destructor calls it too.
 */
#include "core/outbound.h"

#include <algorithm>
#include <map>
#include <random>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "core/clock.h"
#include "core/config.h"
#include "core/crypto.h"
#include "core/json_util.h"
#include "core/log.h"
#include "core/services.h"
#include "integrations/http_client.h"

namespace ztv::core {
namespace {

// Holds weak pointers, so the map never keeps a runner alive; of() then returns null for a runner
// that has been destroyed.
std::mutex g_runners_mutex;
std::map<const Services*, std::weak_ptr<DeliveryRunner>> g_runners;

std::chrono::seconds base_delay(const std::string& channel) {
  return channel == "push" ? std::chrono::seconds(30) : std::chrono::seconds(60);
}

// Any channel other than webhook or push gets the e-mail count, unknown names included.
int max_tries(const std::string& channel) {
  if (channel == "webhook") return DeliveryRunner::kWebhookTries;
  if (channel == "push") return DeliveryRunner::kPushTries;
  return DeliveryRunner::kEmailTries;
}

// base × 3^(tries-1), ±20 % so that many deliveries failing together do not return together.
std::chrono::seconds backoff(const std::string& channel, std::int64_t tries) {
  // One generator per thread, so the worker threads never share an engine. Trace: for webhook with
  // tries = 3, the base 60 s becomes 60·3·3 = 540 s, then jitter gives 432–648 s. tries is the
  // attempt count after the claim, so the first failure (tries = 1) waits 48–72 s.
  static thread_local std::mt19937 rng{std::random_device{}()};
  double delay = static_cast<double>(base_delay(channel).count());
  for (std::int64_t i = 1; i < tries; ++i) delay *= 3;
  std::uniform_real_distribution<double> jitter(0.8, 1.2);
  return std::chrono::seconds(static_cast<std::int64_t>(delay * jitter(rng)));
}

}  // namespace

const std::vector<std::string>& webhook_events() {
  static const std::vector<std::string> events{"post.published", "post.failed", "account.disconnected", "member.added",
                                               "test"};
  return events;
}

// next_attempt_at = now makes the row due at once. The payload is stored as serialized JSON text
// and parsed again by run_one.
std::int64_t queue_delivery(store::Db& db, const Clock& clock, std::int64_t workspace_id, const OutboundItem& item) {
  auto now = clock.now_text();
  return db.insert(
      "INSERT INTO deliveries (workspace_id, channel, target_id, address, event, payload, status, attempts,"
      " next_attempt_at, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, 'pending', 0, ?, ?, ?)",
      {workspace_id, item.channel, item.target_id, item.address, item.event, boost::json::serialize(item.payload), now,
       now, now});
}

// A hook whose events column does not parse as a JSON array is skipped silently, and "*" matches
// every event. Each matching hook gets its own row carrying `data` as the payload and an empty
// address.
int queue_webhook_event(store::Db& db, const Services& svc, std::int64_t workspace_id, const std::string& event,
                        const boost::json::object& data) {
  int queued = 0;
  for (const auto& h : db.query("SELECT id, events FROM webhooks WHERE workspace_id = ? ORDER BY id", {workspace_id})) {
    bool wanted = false;
    boost::system::error_code ec;
    auto events = boost::json::parse(h.text("events"), ec);
    if (!ec && events.is_array()) {
      for (const auto& e : events.as_array()) wanted = wanted || (e.is_string() && (e.as_string() == "*" || e.as_string() == event));
    }
    if (!wanted) continue;
    queue_delivery(db, svc.clock, workspace_id,
                   {.channel = "webhook", .target_id = h.integer("id"), .event = event, .payload = data});
    ++queued;
  }
  return queued;
}

// Rows queued with no attached runner, or a runner that has expired, are still found by a runner's
// one-second polling.
void wake_deliveries(const Services& svc) {
  if (auto r = DeliveryRunner::of(svc)) r->wake();
}

// If a stored key exists but cannot be opened with the current secret, this throws instead of
// making a new pair. The final *read() relies on the insert-or-nothing having left a row.
VapidKeys service_vapid_keys(Services& svc) {
  auto read = [&]() -> std::optional<VapidKeys> {
    auto row = svc.store.query_one("SELECT public_key, private_sealed FROM service_keys WHERE name = 'vapid'");
    if (!row) return std::nullopt;
    auto priv = svc.secrets.open(row->text("private_sealed"));
    if (!priv) throw WebPushError("the push key cannot be opened with this secret key");
    return VapidKeys{row->text("public_key"), *priv};
  };
  if (auto keys = read()) return *keys;
  auto fresh = VapidKeys::generate();
  // Two processes starting together: the first insert wins and both read it back.
  svc.store.exec("INSERT INTO service_keys (name, public_key, private_sealed, created_at) VALUES ('vapid', ?, ?, ?)"
                 " ON CONFLICT (name) DO NOTHING",
                 {fresh.public_key, svc.secrets.seal(fresh.private_key), svc.clock.now_text()});
  return *read();
}

// For t = 100 and body B, the result is "t=100,v1=" followed by the hex HMAC of "100.B" under
// `secret`.
std::string webhook_signature(const std::string& secret, std::int64_t unix_time, const std::string& body) {
  auto t = std::to_string(unix_time);
  return "t=" + t + ",v1=" + hmac_sha256_hex(secret, t + "." + body);
}

// ---------------------------------------------------------------------------------------------

DeliveryRunner::DeliveryRunner(Services& svc) : svc_(svc), id_(random_token(12)) {
  // A single HTTP client serves push and webhook sends from every worker thread of this runner.
  integrations::HttpClientOptions o;
  (void)o.addresses.allow_list(svc.config.allow_private_hosts);
  o.user_agent = "Zentrova-Webhooks/1.0";
  http_ = std::make_unique<integrations::HttpClient>(o);
}

DeliveryRunner::~DeliveryRunner() { stop(); }

// A null result covers both cases: no entry was ever attached, or the runner has since been
// destroyed.
std::shared_ptr<DeliveryRunner> DeliveryRunner::of(const Services& svc) {
  std::lock_guard lock(g_runners_mutex);
  auto it = g_runners.find(&svc);
  return it == g_runners.end() ? nullptr : it->second.lock();
}

// Dead entries are pruned first, so stale Services addresses do not pile up. Attaching again for
// the same svc replaces its runner.
void DeliveryRunner::attach(const Services& svc, const std::shared_ptr<DeliveryRunner>& runner) {
  std::lock_guard lock(g_runners_mutex);
  for (auto it = g_runners.begin(); it != g_runners.end();) it = it->second.expired() ? g_runners.erase(it) : std::next(it);
  g_runners[&svc] = runner;
}

// Resetting stopping_ lets a stopped runner start again. Calling start twice without stop adds
// more threads.
void DeliveryRunner::start(int threads) {
  stopping_ = false;
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

// woken_ is set together with stopping_, so the wait predicate of every sleeping thread passes.
// join waits for any send in progress to reach finish. Clearing threads_ lets start be called
// again.
void DeliveryRunner::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    woken_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

void DeliveryRunner::wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  cv_.notify_all();
}

// Runs on the caller's thread, and unlike work() it lets exceptions from run_one propagate.
int DeliveryRunner::run_due() {
  int n = 0;
  while (!stopping_ && run_one()) ++n;
  return n;
}

// After handling a row the loop continues at once to drain a backlog. Only an empty pick leads to
// the wait, and woken_ is cleared after each wait so one wake serves one round.
void DeliveryRunner::work() {
  while (!stopping_) {
    bool ran = false;
    try {
      ran = run_one();
    } catch (const std::exception& e) {
      log_error(std::string("deliveries: ") + e.what());
    }
    if (ran) continue;
    std::unique_lock lock(mutex_);
    // Polling as well as waking: rows become visible at their transaction's commit, and other
    // processes queue rows this one hears nothing of.
    cv_.wait_for(lock, std::chrono::seconds(1), [this] { return woken_ || stopping_.load(); });
    woken_ = false;
  }
}

// The inner SELECT picks the oldest due row by next_attempt_at, then id. The outer UPDATE repeats
// the due test, so a row another runner claimed in between matches nothing and this returns false.
// Seven parameters, in order: id_, lease end, updated_at, two times for the inner due test, two
// for the outer.
bool DeliveryRunner::run_one() {
  const auto now = svc_.clock.now();
  const auto now_text = iso_time(now);
  // A 'sending' row whose lease has run out counts as due again, because its runner died or
  // stalled.
  const std::string due = "((status = 'pending' AND next_attempt_at <= ?) OR (status = 'sending' AND lease_expires_at <= ?))";
  std::string pick = "SELECT id FROM deliveries WHERE " + due + " ORDER BY next_attempt_at, id LIMIT 1";
  // On Postgres, SKIP LOCKED lets concurrent runners pass over a row another claim is locking
  // instead of waiting for it.
  if (svc_.store.dialect() == store::Dialect::postgres) pick += " FOR UPDATE SKIP LOCKED";
  auto row = svc_.store.query_one(
      "UPDATE deliveries SET status = 'sending', claimed_by = ?, lease_expires_at = ?, attempts = attempts + 1,"
      " updated_at = ? WHERE id = (" + pick + ") AND " + due +
          " RETURNING id, workspace_id, channel, target_id, address, event, payload, attempts, created_at",
      {id_, iso_time(now + lease_), now_text, now_text, now_text, now_text, now_text});
  if (!row) return false;
  Claimed c;
  c.id = row->integer("id");
  c.workspace_id = row->integer("workspace_id");
  c.channel = row->text("channel");
  c.target_id = row->opt_integer("target_id");
  c.address = row->text("address");
  c.event = row->text("event");
  // attempts already includes this claim, so the first send sees 1.
  c.payload = parse_object(row->text("payload"));
  c.attempts = row->integer("attempts");
  c.created_at = row->text("created_at");
  try {
    if (c.channel == "email") send_email(c);
    else if (c.channel == "push") send_push(c);
    else if (c.channel == "webhook") send_webhook(c);
    else finish(c, 0, "unknown channel", false, false, true);
  } catch (const std::exception& e) {
    log_error("delivery " + std::to_string(c.id) + " (" + c.channel + "): " + e.what());
    finish(c, 0, "The delivery could not be prepared.", false, true, false);
  }
  return true;
}

// ok gives delivered, drop gives dropped, anything else failed. A retryable failure still under
// max_tries goes back to pending. For example, webhook attempt 8 reaches kWebhookTries and ends
// failed. Retry-After can lengthen the wait but never shorten it, and is capped at an hour. Push
// backoff of 30 s with Retry-After 120 waits 120 s; with Retry-After 7200 it waits 3600 s.
void DeliveryRunner::finish(const Claimed& c, int code, const std::string& error, bool ok, bool retry, bool drop,
                            std::optional<std::chrono::seconds> retry_after) {
  const auto now = svc_.clock.now();
  std::string status = ok ? "delivered" : drop ? "dropped" : "failed";
  std::string next = iso_time(now);
  if (!ok && !drop && retry && c.attempts < max_tries(c.channel)) {
    status = "pending";
    auto wait = backoff(c.channel, c.attempts);
    if (retry_after) wait = std::max(wait, std::min(*retry_after, std::chrono::seconds(3600)));
    next = iso_time(now + wait);
  }
  // Only while the claim is ours: a runner that lost its lease must not overwrite the next one.
  svc_.store.exec(
      "UPDATE deliveries SET status = ?, next_attempt_at = ?, claimed_by = '', lease_expires_at = '', last_code = ?,"
      " last_error = ?, updated_at = ? WHERE id = ? AND claimed_by = ?",
      {status, next, code, error.substr(0, 300), iso_time(now), c.id, id_});
}

}  // namespace ztv::core
