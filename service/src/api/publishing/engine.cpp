#include "api/publishing/engine.h"

#include <algorithm>
#include <charconv>

#include <boost/json/serialize.hpp>

#include "api/accounts/accounts.h"
#include "api/posts/networks.h"
#include "api/posts/post_store.h"
#include "api/posts/slots.h"
#include "api/publishing/targets.h"
#include "core/clock.h"
#include "core/crypto.h"
#include "core/event_hub.h"
#include "core/json_body.h"
#include "core/json_util.h"
#include "core/log.h"
#include "core/activity.h"
#include "core/alerts.h"
#include "core/notify.h"
#include "core/outbound.h"
#include "integrations/http_client.h"
#include "integrations/settings.h"

namespace ztv::api::publishing {
namespace {

namespace json = boost::json;
using posts::network_label;

constexpr const char* kDueStatuses = "status IN ('scheduled', 'approved')";
constexpr std::size_t kMaxImageBytes = 8u << 20;
constexpr std::size_t kMaxVideoBytes = 100u << 20;
constexpr std::size_t kChunk = 200;  // ids per IN (…) list

std::string marks(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i ? ", ?" : "?";
  return out;
}

std::mutex g_registry_mutex;
std::map<const core::Services*, std::weak_ptr<PublishEngine>> g_registry;

int setting_number(const core::Config& c, const char* name, int fallback, int lo, int hi) {
  auto v = c.setting(name);
  if (!v || v->empty()) return fallback;
  int n = 0;
  auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
  if (ec != std::errc() || p != v->data() + v->size()) return fallback;
  return std::clamp(n, lo, hi);
}

std::string host_of(const std::string& url) {
  auto h = integrations::check_web_url(url);
  return h ? h.value() : url;
}

std::string text_of(const json::object& o, const char* key) {
  auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

std::string interrupted_error(const std::string& platform) {
  auto label = network_label(platform);
  return "Publishing was interrupted before " + label + " answered, so the post may or may not be live there. Check " +
         label + ", then retry if it's missing.";
}

std::string quote(std::string title) {
  title = core::trim(title);
  if (core::utf8_length(title) > 60) {
    std::size_t cut = 0, chars = 0;
    while (cut < title.size() && chars < 57) {
      auto c = static_cast<unsigned char>(title[cut]);
      cut += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      ++chars;
    }
    title = title.substr(0, std::min(cut, title.size())) + "…";
  }
  return title.empty() ? "Your post" : "“" + title + "”";
}

std::string join_labels(const std::vector<std::string>& platforms) {
  std::string out;
  for (std::size_t i = 0; i < platforms.size(); ++i) {
    if (i) out += i + 1 == platforms.size() ? " and " : ", ";
    out += network_label(platforms[i]);
  }
  return out;
}

}  // namespace

struct PublishEngine::Task {
  std::int64_t post_id = 0;
  std::int64_t variant_id = 0;
  std::int64_t workspace_id = 0;
  std::string platform;
  std::string host;
  std::optional<std::int64_t> account_id;
  std::optional<integrations::Credentials> credentials;
  std::string problem;  // when set, nothing is sent and this is the network's error
  json::object content;
};

struct PublishEngine::Result {
  std::int64_t post_id = 0;
  std::int64_t variant_id = 0;
  std::int64_t workspace_id = 0;
  std::optional<std::int64_t> account_id;
  bool ok = false;
  std::string url, external_id, error;
  std::optional<integrations::Error> account_error;
};

struct PublishEngine::Progress {
  std::int64_t workspace_id = 0;
  int remaining = 0;
  bool changed = false;  // something was attempted or marked this round
  std::set<std::int64_t> attempted;
};

EngineOptions EngineOptions::from(const core::Config& c) {
  EngineOptions o;
  o.concurrency = setting_number(c, "publish-concurrency", o.concurrency, 1, 256);
  o.per_host = setting_number(c, "publish-per-host", o.per_host, 1, 256);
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
  self.ca_file = c.tls_cert;
  self_http_ = std::make_unique<integrations::HttpClient>(self);
}

PublishEngine::~PublishEngine() { stop(); }

std::shared_ptr<PublishEngine> PublishEngine::of(const core::Services& svc) {
  std::lock_guard lock(g_registry_mutex);
  auto it = g_registry.find(&svc);
  return it == g_registry.end() ? nullptr : it->second.lock();
}

void PublishEngine::attach(const core::Services& svc, const std::shared_ptr<PublishEngine>& engine) {
  std::lock_guard lock(g_registry_mutex);
  for (auto it = g_registry.begin(); it != g_registry.end();) {
    it = it->second.expired() ? g_registry.erase(it) : std::next(it);
  }
  g_registry[&svc] = engine;
}

void PublishEngine::start() {
  std::lock_guard lock(mutex_);
  if (running_) return;
  running_ = true;
  stopping_ = false;
  recorder_ = std::thread([this] { recorder_loop(); });
  for (int i = 0; i < options_.concurrency; ++i) workers_.emplace_back([this] { worker_loop(); });
  scheduler_ = std::thread([this] { scheduler_loop(); });
}

void PublishEngine::stop() {
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    stopping_ = true;
  }
  scheduler_cv_.notify_all();
  worker_cv_.notify_all();
  if (scheduler_.joinable()) scheduler_.join();
  for (auto& w : workers_) {
    if (w.joinable()) w.join();
  }
  workers_.clear();
  recorder_cv_.notify_all();
  if (recorder_.joinable()) recorder_.join();
  release_unsent();
  std::lock_guard lock(mutex_);
  running_ = false;
}

void PublishEngine::wake() {
  {
    std::lock_guard lock(mutex_);
    wake_ = true;
  }
  scheduler_cv_.notify_all();
}

// ---------------------------------------------------------------------------------------------
// Scheduler

void PublishEngine::scheduler_loop() {
  auto last_renewal = std::chrono::steady_clock::now();
  const auto renew_every = std::chrono::duration_cast<std::chrono::milliseconds>(options_.lease) / 4;
  while (true) {
    ++scheduler_passes_;
    int capacity = 0;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      capacity = options_.concurrency * 4 - static_cast<int>(queue_.size()) - in_flight_;
    }
    if (std::chrono::steady_clock::now() - last_renewal >= renew_every) {
      renew_leases();
      last_renewal = std::chrono::steady_clock::now();
    }
    std::chrono::milliseconds wait = renew_every;
    try {
      if (capacity > 0) {
        int limit = std::min(options_.claim_batch, capacity);
        if (claim_due(limit) >= limit) continue;  // there may be more due right now
        wait = std::min(wait, time_to_next_due());
      }
    } catch (const std::exception& e) {
      core::log_error(std::string("publishing: ") + e.what());
      wait = std::chrono::milliseconds(1000);
    }
    std::unique_lock lock(mutex_);
    scheduler_cv_.wait_for(lock, wait, [this] { return wake_ || stopping_; });
    wake_ = false;
  }
}

std::chrono::milliseconds PublishEngine::time_to_next_due() {
  auto now = svc_.clock.now();
  auto next_due = svc_.store.query_one(std::string("SELECT MIN(scheduled_at) AS t FROM posts WHERE ") + kDueStatuses +
                                       " AND deleted_at IS NULL AND scheduled_at IS NOT NULL AND claimed_by IS NULL");
  auto next_expiry = svc_.store.query_one(
      std::string("SELECT MIN(claim_expires_at) AS t FROM posts WHERE claimed_by IS NOT NULL AND claimed_by <> ? AND ") +
          kDueStatuses,
      {id_});
  std::chrono::milliseconds wait = options_.max_sleep;
  for (const auto& row : {next_due, next_expiry}) {
    if (!row || row->is_null("t")) continue;
    auto t = core::parse_iso_time(row->text("t"));
    if (!t) continue;
    auto delta = std::chrono::duration_cast<std::chrono::milliseconds>(*t - now);
    wait = std::min(wait, std::max(delta, std::chrono::milliseconds(0)));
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
    std::string pick = std::string("SELECT id FROM posts WHERE ") + kDueStatuses +
                       " AND deleted_at IS NULL AND scheduled_at IS NOT NULL AND scheduled_at <= ?"
                       " AND (claimed_by IS NULL OR claim_expires_at <= ?) ORDER BY scheduled_at, id LIMIT ?";
    if (tx.dialect() == store::Dialect::postgres) pick += " FOR UPDATE SKIP LOCKED";
    auto rows = tx.query("UPDATE posts SET claimed_by = ?, claim_expires_at = ? WHERE id IN (" + pick +
                             ") AND (claimed_by IS NULL OR claim_expires_at <= ?) RETURNING id, workspace_id, brand_id",
                         {id_, expires, now_text, now_text, limit, now_text});
    std::vector<std::pair<std::int64_t, std::int64_t>> posts;
    for (const auto& r : rows) posts.emplace_back(r.integer("id"), r.integer("workspace_id"));
    std::sort(posts.begin(), posts.end());
    tasks = load_tasks(tx, posts, PublishMode::all_open, done, progress);
    return static_cast<int>(posts.size());
  });
  scheduled_claims_ += claimed;
  if (claimed == 0) return 0;
  track(progress);
  enqueue(std::move(tasks), false);
  if (!done.empty()) finalize_now(done);
  return claimed;
}

std::vector<PublishEngine::Task> PublishEngine::load_tasks(store::Db& db,
                                                           const std::vector<std::pair<std::int64_t, std::int64_t>>& posts,
                                                           PublishMode mode, std::vector<std::int64_t>& done_posts,
                                                           std::map<std::int64_t, Progress>& progress) {
  std::vector<Task> tasks;
  std::map<std::int64_t, std::vector<CandidateAccount>> accounts;
  std::map<std::int64_t, std::optional<AccountForUse>> opened;
  const auto now_text = svc_.clock.now_text();
  // One query per chunk of posts for their brand and network versions.
  struct VariantRow {
    std::int64_t id;
    std::string platform, state, data;
  };
  std::map<std::int64_t, std::pair<std::optional<std::int64_t>, std::vector<VariantRow>>> loaded;
  for (std::size_t i = 0; i < posts.size(); i += kChunk) {
    store::Params ids;
    for (std::size_t k = i; k < std::min(posts.size(), i + kChunk); ++k) ids.emplace_back(posts[k].first);
    for (const auto& r : db.query("SELECT p.id AS post_id, p.brand_id, v.id, v.platform, v.state, v.data FROM posts p"
                                  " LEFT JOIN post_variants v ON v.post_id = p.id WHERE p.id IN (" + marks(ids.size()) +
                                      ") ORDER BY p.id, v.position, v.id",
                                  ids)) {
      auto& entry = loaded[r.integer("post_id")];
      entry.first = r.opt_integer("brand_id");
      if (!r.is_null("id")) entry.second.push_back({r.integer("id"), r.text("platform"), r.text("state"), r.text("data")});
    }
  }
  std::map<std::optional<std::int64_t>, std::vector<std::int64_t>> sending;  // by account
  for (const auto& [post_id, ws] : posts) {
    auto found = loaded.find(post_id);
    if (found == loaded.end()) {
      done_posts.push_back(post_id);
      continue;
    }
    auto brand = found->second.first;
    if (!accounts.contains(ws)) accounts[ws] = workspace_accounts(db, ws);
    Progress& prog = progress[post_id];
    prog = Progress{ws, 0, false, {}};
    for (const auto& v : found->second.second) {
      const auto& state = v.state;
      const auto& platform = v.platform;
      const auto vid = v.id;
      if (state == "published") continue;
      if (state == "sending") {
        // Left by a publisher that stopped without answering: its outcome is unknown.
        db.exec("UPDATE post_variants SET state = 'failed', publish_error = ? WHERE id = ? AND state = 'sending'",
                {interrupted_error(platform), vid});
        prog.changed = true;
        continue;
      }
      if (mode == PublishMode::failed_only && state != "failed") continue;

      Task t;
      t.post_id = post_id;
      t.variant_id = vid;
      t.workspace_id = ws;
      t.platform = platform;
      t.host = platform;
      t.content = core::parse_object(v.data);
      const auto* rules = posts::find_network(platform);
      auto caption_len = posts::caption_length(text_of(t.content, "caption"));
      if (!can_publish_to(platform)) {
        t.problem = "Zentrova can't publish to " + network_label(platform) + " yet. Post it there yourself, or remove " +
                    network_label(platform) + " from this post.";
      } else if (rules && caption_len > rules->max_chars) {
        t.problem = "The caption is " + std::to_string(caption_len) + " characters; " + rules->label + " allows " +
                    std::to_string(rules->max_chars) + ". Shorten it, then retry.";
      } else if (platform == "bluesky" && !text_of(t.content, "video_url").empty()) {
        t.problem = "Bluesky posts from Zentrova can carry images, not videos. Swap the video for an image, then retry.";
      } else {
        auto choice = choose_account(accounts[ws], brand, platform);
        if (!choice.account_id) {
          t.problem = choice.problem;
        } else {
          auto id = *choice.account_id;
          if (!opened.contains(id)) opened[id] = load_account_for_use(db, svc_, ws, id);
          if (!opened[id]) {
            t.problem = "The " + network_label(platform) +
                        " account's saved sign-in can't be read any more. Reconnect it in Brands → Accounts, then retry.";
          } else {
            t.account_id = id;
            t.credentials = opened[id]->credentials;
            if (platform == "mastodon") t.host = host_of(t.credentials->instance);
            else if (platform == "bluesky") t.host = host_of(settings_->networks.bluesky);
          }
        }
      }
      sending[t.account_id].push_back(vid);
      prog.attempted.insert(vid);
      prog.changed = true;
      ++prog.remaining;
      tasks.push_back(std::move(t));
    }
    if (prog.remaining == 0) done_posts.push_back(post_id);
  }
  for (const auto& [account, ids] : sending) {
    for (std::size_t i = 0; i < ids.size(); i += kChunk) {
      store::Params params{now_text, account};
      for (std::size_t k = i; k < std::min(ids.size(), i + kChunk); ++k) params.emplace_back(ids[k]);
      db.exec("UPDATE post_variants SET state = 'sending', attempted_at = ?, account_id = ? WHERE id IN (" +
                  marks(params.size() - 2) + ")",
              params);
    }
  }
  return tasks;
}

void PublishEngine::track(std::map<std::int64_t, Progress>& progress) {
  std::lock_guard lock(mutex_);
  for (auto& [id, p] : progress) progress_[id] = std::move(p);
}

void PublishEngine::enqueue(std::vector<Task> tasks, bool urgent) {
  if (tasks.empty()) return;
  {
    std::lock_guard lock(mutex_);
    if (urgent) {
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
  svc_.store.in_transaction([&](store::Transaction& tx) { finalize_posts(tx, posts, events, outcomes); });
  settle(outcomes, events);
}

void PublishEngine::renew_leases() {
  try {
    svc_.store.exec("UPDATE posts SET claim_expires_at = ? WHERE claimed_by = ?",
                    {core::iso_time(svc_.clock.now() + options_.lease), id_});
  } catch (const std::exception& e) {
    core::log_error(std::string("publishing: could not renew claims: ") + e.what());
  }
}

// ---------------------------------------------------------------------------------------------
// Workers

void PublishEngine::worker_loop() {
  while (true) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      std::deque<Task>::iterator it;
      worker_cv_.wait(lock, [&] {
        if (stopping_) return true;
        it = std::find_if(queue_.begin(), queue_.end(),
                          [&](const Task& t) { return host_in_flight_[t.host] < options_.per_host; });
        return it != queue_.end();
      });
      if (stopping_) return;
      task = std::move(*it);
      queue_.erase(it);
      ++in_flight_;
      ++host_in_flight_[task.host];
    }
    Result r;
    try {
      r = run_task(task);
    } catch (const std::exception& e) {
      core::log_error(std::string("publishing: ") + e.what());
      r = Result{task.post_id, task.variant_id, task.workspace_id, task.account_id, false, {}, {},
                 "Something went wrong while publishing to " + network_label(task.platform) + ". Retry in a moment.", {}};
    }
    {
      std::lock_guard lock(mutex_);
      --in_flight_;
      --host_in_flight_[task.host];
      results_.push_back(std::move(r));
      // Room for more work: let the scheduler claim the next due posts before the queue runs dry.
      if (static_cast<int>(queue_.size()) + in_flight_ <= options_.concurrency * 2) wake_ = true;
    }
    recorder_cv_.notify_one();
    worker_cv_.notify_all();
    scheduler_cv_.notify_one();
  }
}

PublishEngine::Result PublishEngine::run_task(const Task& t) {
  Result r{t.post_id, t.variant_id, t.workspace_id, t.account_id, false, {}, {}, {}, {}};
  if (!t.problem.empty()) {
    r.error = t.problem;
    return r;
  }
  const auto* rules = posts::find_network(t.platform);
  integrations::PublishVariant pv;
  pv.text = posts::publish_text(t.content, rules ? rules->max_chars : 2200);
  const std::string alt = text_of(t.content, "alt_text");

  if (t.platform == "mastodon" || t.platform == "bluesky") {
    std::vector<std::string> addresses;
    bool video = false;
    if (auto v = text_of(t.content, "video_url"); !v.empty()) {
      addresses.push_back(v);
      video = true;
    } else if (auto* imgs = t.content.if_contains("images"); imgs && imgs->is_array()) {
      for (const auto& i : imgs->as_array()) {
        if (i.is_string() && addresses.size() < 4) addresses.emplace_back(i.as_string());
      }
    }
    for (const auto& address : addresses) {
      const bool own = address.starts_with("/");
      integrations::HttpRequest req;
      req.url = own ? svc_.config.origin() + address : address;
      req.redirects = integrations::RedirectPolicy::any;
      req.max_response_bytes = video ? kMaxVideoBytes : kMaxImageBytes;
      req.timeout = std::chrono::seconds(video ? 120 : 30);
      auto got = (own ? *self_http_ : *http_).send(req);
      const std::string what = video ? "video" : "image";
      if (!got || !got->success()) {
        r.error = "Couldn't fetch the " + what + " at " + address + (got ? "" : " (" + got.error().message + ")") +
                  ". Check that the address opens in a browser, then retry.";
        return r;
      }
      auto type = got->content_type();
      if (!type.starts_with(video ? "video/" : "image/")) {
        r.error = "The address " + address + " doesn't lead to " + (video ? "a video" : "an image") +
                  ". Use a direct link to the file, then retry.";
        return r;
      }
      auto slash = address.find_last_of('/');
      std::string name = slash == std::string::npos ? address : address.substr(slash + 1);
      name = name.substr(0, name.find_first_of("?#"));
      pv.media.push_back({std::move(got->body), type, name.empty() ? "upload" : name, alt});
    }
  }

  auto adapter = integrations::make_network_adapter(t.platform, *http_, settings_->networks);
  if (!adapter || !t.credentials) {
    r.error = "Zentrova can't publish to " + network_label(t.platform) + " yet.";
    return r;
  }
  auto done = adapter->publish(*t.credentials, pv);
  if (!done) {
    r.error = done.error().message;
    r.account_error = done.error();
    return r;
  }
  r.ok = true;
  r.url = done->url;
  r.external_id = done->external_id;
  return r;
}

// ---------------------------------------------------------------------------------------------
// Recorder

void PublishEngine::recorder_loop() {
  while (true) {
    std::vector<Result> batch;
    {
      std::unique_lock lock(mutex_);
      recorder_cv_.wait(lock, [&] { return !results_.empty() || (stopping_ && in_flight_ == 0); });
      if (results_.empty()) return;
      batch.swap(results_);
    }
    std::vector<std::pair<std::int64_t, std::string>> events;
    std::vector<PostOutcome> outcomes;
    for (int attempt = 0;; ++attempt) {
      events.clear();
      outcomes.clear();
      try {
        svc_.store.in_transaction([&](store::Transaction& tx) {
          const auto now = svc_.clock.now_text();
          std::map<std::int64_t, int> finished_per_post;
          // Successes go in one statement per chunk; failures, rarer, one by one with their account.
          std::vector<const Result*> ok;
          for (const auto& r : batch) {
            if (r.ok) ok.push_back(&r);
          }
          for (std::size_t i = 0; i < ok.size(); i += kChunk) {
            store::Params params{now};
            std::string values;
            for (std::size_t k = i; k < std::min(ok.size(), i + kChunk); ++k) {
              values += values.empty() ? "(?, ?, ?)" : ", (?, ?, ?)";
              params.emplace_back(ok[k]->variant_id);
              params.emplace_back(ok[k]->url);
              params.emplace_back(ok[k]->external_id);
            }
            tx.exec("UPDATE post_variants SET state = 'published', external_url = v.column2, external_id = v.column3,"
                    " publish_error = '', published_at = ? FROM (VALUES " + values +
                        ") AS v WHERE post_variants.id = CAST(v.column1 AS BIGINT) AND post_variants.state = 'sending'",
                    params);
          }
          for (const auto& r : batch) {
            if (r.ok) {
              // written above
            } else {
              tx.exec("UPDATE post_variants SET state = 'failed', publish_error = ? WHERE id = ? AND state = 'sending'",
                      {r.error, r.variant_id});
              if (r.account_error && r.account_id) {
                if (auto lost = record_account_failure(tx, svc_, r.workspace_id, *r.account_id, *r.account_error))
                  events.emplace_back(r.workspace_id, lost->notification.event_data);
              }
            }
            ++finished_per_post[r.post_id];
          }
          std::vector<std::int64_t> completed;
          {
            std::lock_guard lock(mutex_);
            for (const auto& [post, n] : finished_per_post) {
              auto it = progress_.find(post);
              if (it != progress_.end() && it->second.remaining - n <= 0) completed.push_back(post);
            }
          }
          finalize_posts(tx, completed, events, outcomes);
        });
        break;
      } catch (const std::exception& e) {
        core::log_error(std::string("publishing: could not record results: ") + e.what());
        if (attempt >= 20) {
          // The claims expire and a later run reports these networks; nobody waits for them now.
          outcomes.clear();
          events.clear();
          for (const auto& r : batch) outcomes.push_back(PostOutcome{r.post_id, true, true, {}, {}});
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100 * (attempt + 1)));
      }
    }
    {
      std::lock_guard lock(mutex_);
      std::map<std::int64_t, int> finished_per_post;
      for (const auto& r : batch) ++finished_per_post[r.post_id];
      for (const auto& [post, n] : finished_per_post) {
        auto it = progress_.find(post);
        if (it != progress_.end()) it->second.remaining -= n;
      }
    }
    settle(outcomes, events);
    scheduler_cv_.notify_one();
  }
}

void PublishEngine::finalize_posts(store::Db& db, const std::vector<std::int64_t>& post_ids,
                                   std::vector<std::pair<std::int64_t, std::string>>& events,
                                   std::vector<PostOutcome>& outcomes) {
  std::map<std::int64_t, json::object> settings;
  const auto now = svc_.clock.now_text();
  // The posts and their network versions, read a chunk at a time.
  std::map<std::int64_t, store::Row> post_rows;
  std::map<std::int64_t, std::vector<store::Row>> variant_rows;
  for (std::size_t i = 0; i < post_ids.size(); i += kChunk) {
    store::Params ids;
    for (std::size_t k = i; k < std::min(post_ids.size(), i + kChunk); ++k) ids.emplace_back(post_ids[k]);
    for (auto& r : db.query("SELECT id, workspace_id, status, created_by, data FROM posts WHERE id IN (" + marks(ids.size()) + ")", ids))
      post_rows.emplace(r.integer("id"), std::move(r));
    for (auto& r : db.query("SELECT post_id, id, platform, state, external_url, publish_error FROM post_variants"
                            " WHERE post_id IN (" + marks(ids.size()) + ") ORDER BY post_id, position, id",
                            ids))
      variant_rows[r.integer("post_id")].push_back(std::move(r));
  }
  // Posts that end with the same status (and whether any network has them) are updated together.
  std::map<std::pair<std::string, bool>, std::vector<std::int64_t>> updates;
  for (auto post_id : post_ids) {
    auto found = post_rows.find(post_id);
    const store::Row* post = found == post_rows.end() ? nullptr : &found->second;
    Progress prog;
    {
      std::lock_guard lock(mutex_);
      if (auto it = progress_.find(post_id); it != progress_.end()) prog = it->second;
    }
    PostOutcome outcome;
    outcome.post_id = post_id;
    outcome.claimed = true;
    if (!post) {
      outcome.status = "deleted";
    } else {
      const auto ws = post->integer("workspace_id");
      std::vector<std::string> ok, failed;
      std::string first_error;
      bool pending = false;
      for (const auto& v : variant_rows[post_id]) {
        auto state = v.text("state");
        NetworkOutcome n{v.text("platform"), state == "published", prog.attempted.contains(v.integer("id")),
                         v.text("external_url"), v.text("publish_error")};
        if (state == "published") ok.push_back(n.platform);
        else if (state == "failed") {
          failed.push_back(n.platform);
          if (first_error.empty()) first_error = network_label(n.platform) + ": " + n.error;
        } else pending = true;
        outcome.networks.push_back(std::move(n));
      }
      std::string status = post->text("status");
      if (!failed.empty()) status = "failed";
      else if (!pending && !ok.empty()) status = "published";
      outcome.status = status;
      updates[{status, !ok.empty()}].push_back(post_id);

      if (prog.changed && (status == "published" || status == "failed")) {
        if (!settings.contains(ws)) settings[ws] = posts::workspace_settings(db, ws);
        auto data = core::parse_object(post->text("data"));
        const auto name = quote(text_of(data, "concept"));
        core::Alert alert;
        auto& n = alert.note;
        n.entity_type = "post";
        n.entity_id = post_id;
        if (status == "published") {
          alert.key = "published_confirmations";
          alert.section = "published";
          n.kind = "published";
          n.title = "Post published";
          n.body = name + " is live on " + join_labels(ok) + ".";
        } else {
          alert.key = "post_failures";
          alert.section = "failed";
          n.kind = "failed";
          n.title = ok.empty() ? "Post failed" : "Post partly published";
          n.body = ok.empty() ? name + " couldn't be published. " + first_error
                              : name + " is live on " + join_labels(ok) + " but failed on " + join_labels(failed) +
                                    ". " + first_error;
        }
        auto raised = core::raise_alert(svc_, db, ws, alert, &settings[ws]);
        events.emplace_back(ws, raised.notification.event_data);
        json::array networks;
        for (const auto& net : outcome.networks) {
          networks.push_back({{"platform", net.platform}, {"ok", net.ok}, {"url", net.url}, {"error", net.error}});
        }
        core::queue_webhook_event(db, svc_, ws, status == "published" ? "post.published" : "post.failed",
                                  {{"post_id", post_id}, {"status", status}, {"concept", text_of(data, "concept")},
                                   {"networks", networks}});
        if (!ok.empty()) {
          core::record_activity(db, svc_, ws, post->opt_integer("created_by"), "post.publish",
                                text_of(data, "concept").empty() ? "a post" : text_of(data, "concept"));
        }
      }
    }
    outcomes.push_back(std::move(outcome));
  }
  for (const auto& [key, ids] : updates) {
    for (std::size_t i = 0; i < ids.size(); i += kChunk) {
      store::Params params{key.first, key.second ? 1 : 0, now, now, id_};
      for (std::size_t k = i; k < std::min(ids.size(), i + kChunk); ++k) params.emplace_back(ids[k]);
      db.exec("UPDATE posts SET status = ?, published_at = CASE WHEN ? = 1 AND published_at IS NULL THEN ? ELSE"
              " published_at END, claimed_by = NULL, claim_expires_at = NULL, updated_at = ? WHERE claimed_by = ? AND id IN (" +
                  marks(params.size() - 5) + ")",
              params);
    }
  }
}

void PublishEngine::settle(std::vector<PostOutcome>& outcomes,
                           const std::vector<std::pair<std::int64_t, std::string>>& events) {
  {
    std::lock_guard lock(mutex_);
    for (auto& o : outcomes) {
      progress_.erase(o.post_id);
      if (waited_.contains(o.post_id)) finished_[o.post_id] = std::move(o);
    }
  }
  for (const auto& [ws, data] : events) svc_.hub.publish_to_workspace(ws, "notification", data);
  if (!events.empty()) core::wake_deliveries(svc_);
  done_cv_.notify_all();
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
    if (stopping_ || !running_) {
      std::vector<PostOutcome> out;
      for (auto id : post_ids) out.push_back(PostOutcome{id, false, true, {}, {}});
      return out;
    }
    for (auto id : post_ids) waited_.insert(id);
  }
  svc_.store.in_transaction([&](store::Transaction& tx) {
    std::vector<std::pair<std::int64_t, std::int64_t>> posts;
    for (auto id : post_ids) {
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
  enqueue(std::move(tasks), true);
  if (!done.empty()) finalize_now(done);

  std::vector<PostOutcome> out;
  std::unique_lock lock(mutex_);
  done_cv_.wait(lock, [&] {
    if (!running_ || stopping_) return true;
    return std::all_of(claimed.begin(), claimed.end(), [&](std::int64_t id) { return finished_.contains(id); });
  });
  for (auto id : post_ids) {
    PostOutcome o;
    o.post_id = id;
    if (!claimed.contains(id)) {
      o.claimed = false;
    } else if (auto it = finished_.find(id); it != finished_.end()) {
      o = std::move(it->second);
    } else {
      o.claimed = true;
      o.interrupted = true;
    }
    finished_.erase(id);
    waited_.erase(id);
    out.push_back(std::move(o));
  }
  return out;
}

void PublishEngine::release_unsent() {
  std::deque<Task> left;
  {
    std::lock_guard lock(mutex_);
    left.swap(queue_);
  }
  try {
    svc_.store.in_transaction([&](store::Transaction& tx) {
      for (const auto& t : left)
        tx.exec("UPDATE post_variants SET state = 'pending' WHERE id = ? AND state = 'sending'", {t.variant_id});
      tx.exec("UPDATE posts SET claimed_by = NULL, claim_expires_at = NULL WHERE claimed_by = ?", {id_});
    });
  } catch (const std::exception& e) {
    core::log_error(std::string("publishing: could not release claims at stop: ") + e.what());
  }
  {
    std::lock_guard lock(mutex_);
    progress_.clear();
  }
  done_cv_.notify_all();
}

}  // namespace ztv::api::publishing
