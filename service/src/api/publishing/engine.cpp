/*
 * Runs the engine's life cycle, its scheduler and the publish-now path. `start` spawns a recorder,
 * a pool of workers and a scheduler thread. The scheduler renews leases, runs the sweep, claims
 * due posts in the store and queues their tasks at the back of `queue_`. `publish_now` claims
 * posts directly, puts their tasks at the front, and blocks on `done_cv_` until each claimed post
 * has an outcome in `finished_`. Queue, progress and flag state are guarded by `mutex_`, while the
 * store's `claimed_by`/`claim_expires_at` columns keep two engines off one post. `stop` joins
 * scheduler, workers and then recorder before returning unsent work and releasing claims.
 */
#include "api/publishing/engine.h"

#include <algorithm>
#include <charconv>

#include "api/accounts/tokens.h"
#include "api/posts/networks.h"
#include "api/publishing/engine_internal.h"
#include "api/publishing/media.h"
#include "api/publishing/upkeep.h"
#include "core/clock.h"
#include "core/crypto.h"
#include "core/json_util.h"
#include "core/log.h"
#include "integrations/http_client.h"
#include "integrations/settings.h"

namespace ztv::api::publishing {

// Builds the placeholder list for an IN clause: `marks(3)` gives "?, ?, ?" and `marks(0)` gives
// "".
std::string marks(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i ? ", ?" : "?";
  return out;
}

// A missing key, or a value that is not a string (a number, say), yields "".
std::string text_of(const boost::json::object& o, const char* key) {
  auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// This is the error stored on a variant left "sending" with no stored progress, where nobody knows
// whether the network got the request.
std::string interrupted_error(const std::string& platform) {
  auto label = posts::network_label(platform);
  return "Publishing was interrupted before " + label + " answered, so the post may or may not be live there. Check " +
         label + ", then retry if it's missing.";
}

namespace {

// Guards `g_registry`, which `of` and `attach` may reach from any thread.
std::mutex g_registry_mutex;
// Keyed by the Services address and holding weak pointers, so the registry never keeps an engine
// alive. `of` returns nullptr once the engine is gone.
std::map<const core::Services*, std::weak_ptr<PublishEngine>> g_registry;

// The whole text must parse as an int, otherwise the fallback is used. A missing or empty setting
// gives the fallback, and "12x" gives the fallback too. A parsed value is clamped, so "0" becomes
// `lo` and "1000" with hi 256 becomes 256.
int setting_number(const core::Config& c, const char* name, int fallback, int lo, int hi) {
  auto v = c.setting(name);
  if (!v || v->empty()) return fallback;
  int n = 0;
  auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
  if (ec != std::errc() || p != v->data() + v->size()) return fallback;
  return std::clamp(n, lo, hi);
}

constexpr auto kSweepEvery = std::chrono::milliseconds(250);

}  // namespace

EngineOptions EngineOptions::from(const core::Config& c) {
  EngineOptions o;
  o.concurrency = setting_number(c, "publish-concurrency", o.concurrency, 1, 256);
  o.per_host = setting_number(c, "publish-per-host", o.per_host, 1, 256);
  // The lease is clamped to 10 to 3600 seconds, so renewal every quarter lease runs between 2.5 s
  // and 15 min.
  o.lease = std::chrono::seconds(setting_number(c, "publish-lease-seconds", static_cast<int>(o.lease.count()), 10, 3600));
  return o;
}

PublishEngine::PublishEngine(core::Services& svc, EngineOptions options)
    : svc_(svc), options_(options), id_(core::random_token(12)) {
  const auto& c = svc.config;
  settings_ = std::make_unique<integrations::IntegrationSettings>(
      integrations::read_integration_settings([&c](const std::string& n) { return c.setting(n); }, c.allow_private_hosts));
  http_ = std::make_unique<integrations::HttpClient>(settings_->http);
  // Media a user uploaded to this service is fetched back from its own origin, and only there.
  integrations::HttpClientOptions self;
  (void)self.addresses.allow("127.0.0.0/8");
  (void)self.addresses.allow("::1");
  // This client may reach only loopback addresses and trusts the service's own certificate file as
  // its CA.
  self.ca_file = c.tls_cert;
  self_http_ = std::make_unique<integrations::HttpClient>(self);
  media_ = std::make_unique<MediaFetcher>(c, *http_, *self_http_);
  // The media fetcher and token keeper borrow these clients by reference, so they must not outlive
  // the engine's members.
  tokens_ = std::make_unique<TokenKeeper>(svc, *settings_, *http_);
}

// Stopping here joins the threads that capture `this` before any member they use is destroyed.
PublishEngine::~PublishEngine() { stop(); }

std::shared_ptr<PublishEngine> PublishEngine::of(const core::Services& svc) {
  std::lock_guard lock(g_registry_mutex);
  auto it = g_registry.find(&svc);
  return it == g_registry.end() ? nullptr : it->second.lock();
}

void PublishEngine::attach(const core::Services& svc, const std::shared_ptr<PublishEngine>& engine) {
  std::lock_guard lock(g_registry_mutex);
  // Each attach prunes entries whose engine is gone, so the map doesn't fill with dead Services
  // addresses. A reused address is simply overwritten.
  for (auto it = g_registry.begin(); it != g_registry.end();) {
    it = it->second.expired() ? g_registry.erase(it) : std::next(it);
  }
  g_registry[&svc] = engine;
}

void PublishEngine::start() {
  std::lock_guard lock(mutex_);
  // Calling start while it is running does nothing. A restart after stop clears `stopping_` again.
  if (running_) return;
  running_ = true;
  stopping_ = false;
  recorder_ = std::thread([this] { recorder_loop(); });
  for (int i = 0; i < options_.concurrency; ++i) workers_.emplace_back([this] { worker_loop(); });
  // The scheduler starts last, so the workers that take its queued tasks and the recorder that
  // takes their results already exist.
  scheduler_ = std::thread([this] { scheduler_loop(); });
}

void PublishEngine::stop() {
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    // `stopping_` is set under the mutex so each loop's predicate and `publish_now` see it
    // consistently.
    stopping_ = true;
  }
  scheduler_cv_.notify_all();
  worker_cv_.notify_all();
  // Order matters. The scheduler is joined first, so nothing new is claimed. The workers are
  // joined next, which finishes the calls in flight. Only then is the recorder released, so it can
  // record their results. `running_` stays true until the end, so a concurrent `publish_now` sees
  // `stopping_`.
  if (scheduler_.joinable()) scheduler_.join();
  for (auto& w : workers_) {
    if (w.joinable()) w.join();
  }
  workers_.clear();
  recorder_cv_.notify_all();
  if (recorder_.joinable()) recorder_.join();
  // Runs after every thread is gone, so the queue and `delayed_` can no longer change under it.
  release_unsent();
  std::lock_guard lock(mutex_);
  running_ = false;
}

void PublishEngine::wake() {
  {
    std::lock_guard lock(mutex_);
    // The flag is set under the mutex, so a wake that lands between the scheduler's predicate
    // check and its wait is not lost.
    wake_ = true;
  }
  scheduler_cv_.notify_all();
}

// ---------------------------------------------------------------------------------------------
// Scheduler

void PublishEngine::scheduler_loop() {
  auto last_renewal = std::chrono::steady_clock::now();
  // Renewing every quarter of the lease lets a claim survive three missed renewals. With the
  // default 120 s lease, renewal runs every 30 s.
  const auto renew_every = std::chrono::duration_cast<std::chrono::milliseconds>(options_.lease) / 4;
  while (true) {
    ++scheduler_passes_;
    int capacity = 0;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      // Claiming is bounded by four tasks per worker, counting what is queued or in flight. With
      // 16 workers, 10 queued and 16 in flight, capacity is 64 − 10 − 16 = 38.
      capacity = options_.concurrency * 4 - static_cast<int>(queue_.size()) - in_flight_;
    }
    if (std::chrono::steady_clock::now() - last_renewal >= renew_every) {
      renew_leases();
      last_renewal = std::chrono::steady_clock::now();
    }
    // Expired posts and the daily jobs, claimed in the store so one process takes each.
    const auto since_sweep = std::chrono::steady_clock::now() - last_sweep_;
    // The sweep runs at most every 250 ms. A failure is logged and the pass goes on to claiming.
    const bool sweep_now = since_sweep >= kSweepEvery;
    if (sweep_now) {
      last_sweep_ = std::chrono::steady_clock::now();
      try {
        sweep(svc_);
      } catch (const std::exception& e) {
        core::log_error(std::string("publishing: sweep: ") + e.what());
      }
    }
    // Even with no capacity, the scheduler wakes at least once per renewal period so leases keep
    // being renewed.
    std::chrono::milliseconds wait = renew_every;
    try {
      if (capacity > 0) {
        int limit = std::min(options_.claim_batch, capacity);
        // A full batch may leave more posts due right now, so the loop claims again without
        // sleeping.
        if (claim_due(limit) >= limit) continue;  // there may be more due right now
        wait = std::min(wait, time_to_next_due());
      }
    } catch (const std::exception& e) {
      core::log_error(std::string("publishing: ") + e.what());
      // After a store error the next try comes 1 s later instead of spinning.
      wait = std::chrono::milliseconds(1000);
    }
    // Woken too soon after a sweep: sweep once its pace allows rather than a whole wait later.
    if (!sweep_now) wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(kSweepEvery - since_sweep));
    std::unique_lock lock(mutex_);
    // Returns early on `wake()` or stop. `wake_` is cleared under the lock, so later wakes set it
    // again.
    scheduler_cv_.wait_for(lock, wait, [this] { return wake_ || stopping_; });
    wake_ = false;
  }
}

std::chrono::milliseconds PublishEngine::time_to_next_due() {
  auto now = svc_.clock.now();
  // Three times bound the sleep. They are the earliest due unclaimed post, the earliest expiry of
  // another engine's claim (its posts become claimable then), and the earliest post expiry.
  auto next_due = svc_.store.query_one(std::string("SELECT MIN(scheduled_at) AS t FROM posts WHERE ") + kDueStatuses +
                                       " AND deleted_at IS NULL AND scheduled_at IS NOT NULL AND claimed_by IS NULL");
  auto next_expiry = svc_.store.query_one(
      std::string("SELECT MIN(claim_expires_at) AS t FROM posts WHERE claimed_by IS NOT NULL AND claimed_by <> ? AND ") +
          kDueStatuses,
      {id_});
  auto next_gone = svc_.store.query_one(
      "SELECT MIN(expire_at) AS t FROM posts WHERE expire_at IS NOT NULL AND expiry_state = '' AND deleted_at IS NULL");
  // `max_sleep` caps the wait, so posts created by other processes are picked up within 15 s by
  // default.
  std::chrono::milliseconds wait = options_.max_sleep;
  const std::optional<store::Row>* rows[] = {&next_due, &next_expiry, &next_gone};
  for (int i = 0; i < 3; ++i) {
    const auto& row = *rows[i];
    // MIN over no rows is NULL, and an unparsable time is also skipped, so neither shortens the
    // wait.
    if (!row || row->is_null("t")) continue;
    auto t = core::parse_iso_time(row->text("t"));
    if (!t) continue;
    auto delta = std::chrono::duration_cast<std::chrono::milliseconds>(*t - now);
    // An expiry is handled by the sweep, which runs at its own pace.
    const auto floor = i == 2 ? std::chrono::duration_cast<std::chrono::milliseconds>(kSweepEvery) : std::chrono::milliseconds(0);
    // A time already past gives a negative delta, so the wait is 0 and the next pass runs at once.
    // An expiry never waits less than 250 ms, because the sweep handles it at its own pace.
    wait = std::min(wait, std::max(delta, floor));
  }
  return wait;
}

int PublishEngine::claim_due(int limit) {
  const auto now = svc_.clock.now();
  const auto now_text = core::iso_time(now);
  const auto expires = core::iso_time(now + options_.lease);
  std::vector<Task> tasks;
  std::vector<std::int64_t> done;
  std::map<std::int64_t, Progress> progress;
  int claimed = svc_.store.in_transaction([&](store::Transaction& tx) {
    // Oldest scheduled first, ties by id. Posts whose `expire_at` has passed are left to the
    // sweep, and claims that have run out are taken over.
    std::string pick = std::string("SELECT id FROM posts WHERE ") + kDueStatuses +
                       " AND deleted_at IS NULL AND scheduled_at IS NOT NULL AND scheduled_at <= ?"
                       " AND (expire_at IS NULL OR expire_at > ?)"
                       " AND (claimed_by IS NULL OR claim_expires_at <= ?) ORDER BY scheduled_at, id LIMIT ?";
    // On PostgreSQL, processes claiming at once skip rows another one has locked instead of
    // waiting on them.
    if (tx.dialect() == store::Dialect::postgres) pick += " FOR UPDATE SKIP LOCKED";
    // The outer WHERE checks the claim again, so a row claimed by someone else between the inner
    // select and the update is not taken. The parameters follow the placeholders in order: id and
    // expiry, then the three inner `now` checks and the limit, then the outer `now`.
    auto rows = tx.query("UPDATE posts SET claimed_by = ?, claim_expires_at = ? WHERE id IN (" + pick +
                             ") AND (claimed_by IS NULL OR claim_expires_at <= ?) RETURNING id, workspace_id, brand_id",
                         {id_, expires, now_text, now_text, now_text, limit, now_text});
    std::vector<std::pair<std::int64_t, std::int64_t>> posts;
    for (const auto& r : rows) posts.emplace_back(r.integer("id"), r.integer("workspace_id"));
    // RETURNING gives no set order. Sorting by post id gives `load_tasks` a fixed order.
    std::sort(posts.begin(), posts.end());
    // Variants are marked "sending" inside the same transaction that takes the claims, so both
    // commit together or neither does.
    tasks = load_tasks(tx, posts, PublishMode::all_open, done, progress);
    return static_cast<int>(posts.size());
  });
  scheduled_claims_ += claimed;
  if (claimed == 0) return 0;
  // Progress, queueing and finalizing happen only after the commit. Posts with nothing to send are
  // finalized at once.
  track(progress);
  enqueue(std::move(tasks), false);
  if (!done.empty()) finalize_now(done);
  return claimed;
}


void PublishEngine::track(std::map<std::int64_t, Progress>& progress) {
  std::lock_guard lock(mutex_);
  // A post's progress replaces any entry it had from an earlier claim.
  for (auto& [id, p] : progress) progress_[id] = std::move(p);
}

void PublishEngine::enqueue(std::vector<Task> tasks, bool urgent) {
  if (tasks.empty()) return;
  {
    std::lock_guard lock(mutex_);
    if (urgent) {
      // Pushing in reverse keeps the batch's order at the front: A, B, C end up ahead of older
      // work as A, B, C.
      for (auto it = tasks.rbegin(); it != tasks.rend(); ++it) queue_.push_front(std::move(*it));
    } else {
      for (auto& t : tasks) queue_.push_back(std::move(t));
    }
  }
  worker_cv_.notify_all();
}

void PublishEngine::finalize_now(const std::vector<std::int64_t>& posts) {
  std::vector<std::pair<std::int64_t, std::string>> events;
  std::vector<PostOutcome> outcomes;
  // Status and notifications are written in one transaction. `settle` runs after the commit, so
  // waiters and pushes see only committed state.
  svc_.store.in_transaction([&](store::Transaction& tx) { finalize_posts(tx, posts, events, outcomes); });
  settle(outcomes, events);
}

void PublishEngine::renew_leases() {
  try {
    // Extends every claim this engine holds in one statement. On failure it only logs, and claims
    // that aren't renewed run out after the lease and become claimable by others.
    svc_.store.exec("UPDATE posts SET claim_expires_at = ? WHERE claimed_by = ?",
                    {core::iso_time(svc_.clock.now() + options_.lease), id_});
  } catch (const std::exception& e) {
    core::log_error(std::string("publishing: could not renew claims: ") + e.what());
  }
}

// ---------------------------------------------------------------------------------------------
// Publishing on request

std::vector<PostOutcome> PublishEngine::publish_now(std::int64_t ws, const std::vector<std::int64_t>& post_ids,
                                                    PublishMode mode) {
  const auto now = svc_.clock.now();
  const auto now_text = core::iso_time(now);
  const auto expires = core::iso_time(now + options_.lease);
  std::vector<Task> tasks;
  std::vector<std::int64_t> done;
  std::map<std::int64_t, Progress> progress;
  std::set<std::int64_t> claimed;
  {
    std::lock_guard lock(mutex_);
    // When the engine is not running, every post is reported unclaimed and interrupted without
    // touching the store.
    if (stopping_ || !running_) {
      std::vector<PostOutcome> out;
      for (auto id : post_ids) out.push_back(PostOutcome{id, false, true, {}, {}});
      return out;
    }
    // Posts are marked as waited for before any claim is made. Each mark is removed again when its
    // outcome is handed back.
    for (auto id : post_ids) waited_.insert(id);
  }
  svc_.store.in_transaction([&](store::Transaction& tx) {
    std::vector<std::pair<std::int64_t, std::int64_t>> posts;
    for (auto id : post_ids) {
      // Each post is claimed alone and only within the given workspace. A post that is deleted, in
      // another workspace, or under a live claim returns no row, and its outcome says `claimed =
      // false`. Status and schedule are not checked here.
      auto rows = tx.query(
          "UPDATE posts SET claimed_by = ?, claim_expires_at = ? WHERE workspace_id = ? AND id = ? AND deleted_at IS NULL"
          " AND (claimed_by IS NULL OR claim_expires_at <= ?) RETURNING id",
          {id_, expires, ws, id, now_text});
      if (rows.empty()) continue;
      claimed.insert(id);
      posts.emplace_back(id, ws);
    }
    tasks = load_tasks(tx, posts, mode, done, progress);
  });
  track(progress);
  // Requested work jumps ahead of scheduled work in the queue.
  enqueue(std::move(tasks), true);
  if (!done.empty()) finalize_now(done);

  std::vector<PostOutcome> out;
  std::unique_lock lock(mutex_);
  // With no post claimed the predicate is already true, so this returns at once. A stop also ends
  // the wait.
  done_cv_.wait(lock, [&] {
    if (!running_ || stopping_) return true;
    return std::all_of(claimed.begin(), claimed.end(), [&](std::int64_t id) { return finished_.contains(id); });
  });
  for (auto id : post_ids) {
    PostOutcome o;
    o.post_id = id;
    // An unclaimed post is reported as such. A claimed one gets its recorded outcome, or, when
    // stop came first, `claimed` and `interrupted`.
    if (!claimed.contains(id)) {
      o.claimed = false;
    } else if (auto it = finished_.find(id); it != finished_.end()) {
      o = std::move(it->second);
    } else {
      o.claimed = true;
      o.interrupted = true;
    }
    // Erasing here keeps `finished_` and `waited_` from growing with each call.
    finished_.erase(id);
    waited_.erase(id);
    out.push_back(std::move(o));
  }
  return out;
}

void PublishEngine::release_unsent() {
  // Work not yet sent, and multi-step work waiting for the network: back to pending, with what the
  // network already has kept in the variant's progress for the next run.
  std::deque<Task> left;
  {
    std::lock_guard lock(mutex_);
    // Both the queue and the delayed multi-step work are taken under the lock. The variants'
    // stored progress is left as it is, so a later load resumes from it.
    left.swap(queue_);
    for (auto& [due, t] : delayed_) left.push_back(std::move(t));
    delayed_.clear();
  }
  try {
    svc_.store.in_transaction([&](store::Transaction& tx) {
      for (const auto& t : left)
        tx.exec("UPDATE post_variants SET state = 'pending' WHERE id = ? AND state = 'sending'", {t.variant_id});
      // All of this engine's claims are released, including posts that are already done, so other
      // processes can claim them without waiting out the lease.
      tx.exec("UPDATE posts SET claimed_by = NULL, claim_expires_at = NULL WHERE claimed_by = ?", {id_});
    });
  } catch (const std::exception& e) {
    core::log_error(std::string("publishing: could not release claims at stop: ") + e.what());
  }
  {
    std::lock_guard lock(mutex_);
    progress_.clear();
  }
  // Wakes any `publish_now` still waiting, which then reports its unfinished posts as interrupted.
  done_cv_.notify_all();
}

}  // namespace ztv::api::publishing
