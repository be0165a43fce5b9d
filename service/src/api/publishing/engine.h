// PublishEngine: sends posts to their networks. A scheduler thread claims due posts in the store
// (one claimer per post, also with several service processes on one PostgreSQL database), worker
// threads publish each network's version through the network adapter with bounded concurrency
// per network host, and a recorder writes the outcomes in batches: per network `external_url` or
// `publish_error`, then the post's status and its `published`/`failed` notification.
//
//   auto engine = std::make_shared<PublishEngine>(svc, EngineOptions::from(svc.config));
//   engine->start();
//   engine->wake();                                        // a post's time changed
//   auto out = engine->publish_now(ws, {post_id}, PublishMode::all_open);   // "publish now"
//   engine->stop();                                        // finishes what is in flight
//
// Never twice: a claim is a lease the engine renews while it works. A network version is marked
// "sending" before it goes out; one found in that state under a dead claim is not sent again
// (its outcome is unknown) but reported failed so a person can check and retry. A network that
// has the post keeps it across retries, edits and restarts.
//
// Multi-step publishes (containers to wait for, uploads in chunks, media being processed) keep
// the network's ids on the variant as they go (`post_variants.progress`): a restart resumes from
// them, and a wait puts the work aside with a due time instead of holding a worker. Once a
// network has the post, its first comment is sent as a reply; its failure is recorded on the
// variant and never fails or re-sends the post. OAuth sign-ins are refreshed ahead of expiry and
// after one refusal (api/accounts/tokens.h).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/json/object.hpp>

#include "core/config.h"
#include "core/services.h"
#include "store/store.h"

namespace ztv::integrations {
class HttpClient;
struct IntegrationSettings;
}  // namespace ztv::integrations

namespace ztv::api {
class TokenKeeper;
}

namespace ztv::api::publishing {
class MediaFetcher;
}

namespace ztv::api::publishing {

struct EngineOptions {
  int concurrency = 16;                      // network versions in flight
  int per_host = 6;                          // in flight per network host
  std::chrono::seconds lease{120};           // how long a claim holds without renewal
  std::chrono::milliseconds max_sleep{15000};  // wake at least this often (posts made by other processes)
  int claim_batch = 64;                      // posts per claim

  // From settings publish-concurrency, publish-per-host, publish-lease-seconds.
  [[nodiscard]] static EngineOptions from(const core::Config& config);
};

enum class PublishMode {
  all_open,     // every network that does not have the post yet
  failed_only,  // only networks whose last attempt failed (retry)
};

struct NetworkOutcome {
  std::string platform;
  bool ok = false;
  bool attempted = false;  // false when this network already had the post
  std::string url;
  std::string error;
};

struct PostOutcome {
  std::int64_t post_id = 0;
  bool claimed = false;      // false when another publisher holds the post right now
  bool interrupted = false;  // the service stopped before the post was done
  std::string status;        // the post's status afterwards
  std::vector<NetworkOutcome> networks;
};

class PublishEngine {
 public:
  PublishEngine(core::Services& svc, EngineOptions options);
  ~PublishEngine();
  PublishEngine(const PublishEngine&) = delete;
  PublishEngine& operator=(const PublishEngine&) = delete;

  void start();
  // Finishes the network calls in flight, puts back what was not sent, releases its claims.
  void stop();
  // Looks for due posts now (a post was scheduled, or the clock moved).
  void wake();

  // Claims these posts and publishes them now, waiting until every network answered.
  [[nodiscard]] std::vector<PostOutcome> publish_now(std::int64_t workspace_id, const std::vector<std::int64_t>& post_ids,
                                                     PublishMode mode);

  // The engine of a running service (nullptr when none), for the API and tests.
  [[nodiscard]] static std::shared_ptr<PublishEngine> of(const core::Services& svc);
  static void attach(const core::Services& svc, const std::shared_ptr<PublishEngine>& engine);

  // Posts claimed by the scheduler since start (tests).
  [[nodiscard]] std::int64_t scheduled_claims() const { return scheduled_claims_.load(); }
  // Scheduler passes begun since start: a test that moved the clock waits for two more.
  [[nodiscard]] std::int64_t scheduler_passes() const { return scheduler_passes_.load(); }
  [[nodiscard]] const std::string& id() const { return id_; }

 private:
  struct Task;
  struct Result;
  struct Progress;
  using Clock = std::chrono::steady_clock;

  void scheduler_loop();
  void worker_loop();
  void recorder_loop();

  // Claims due posts and queues their work; the number of posts claimed.
  int claim_due(int limit);
  // In a transaction holding the claims: the tasks of these posts (marks them "sending").
  std::vector<Task> load_tasks(store::Db& db, const std::vector<std::pair<std::int64_t, std::int64_t>>& posts,
                               PublishMode mode, std::vector<std::int64_t>& done_posts,
                               std::map<std::int64_t, Progress>& progress);
  void track(std::map<std::int64_t, Progress>& progress);
  void enqueue(std::vector<Task> tasks, bool urgent);
  // Sets the posts' status from their networks and makes their notifications (in `db`).
  void finalize_posts(store::Db& db, const std::vector<std::int64_t>& post_ids,
                      std::vector<std::pair<std::int64_t, std::string>>& events, std::vector<PostOutcome>& outcomes);
  void finalize_now(const std::vector<std::int64_t>& post_ids);
  // After the commit: hands outcomes to waiters and pushes the notifications.
  void settle(std::vector<PostOutcome>& outcomes, const std::vector<std::pair<std::int64_t, std::string>>& events);
  Result run_task(Task& task);
  // Takes the tasks whose wait is over out of `delayed_` (under the mutex).
  void release_due_locked(Clock::time_point now);
  void renew_leases();
  [[nodiscard]] std::chrono::milliseconds time_to_next_due();
  void release_unsent();

  core::Services& svc_;
  EngineOptions options_;
  std::string id_;
  std::unique_ptr<integrations::IntegrationSettings> settings_;
  std::unique_ptr<integrations::HttpClient> http_;
  std::unique_ptr<integrations::HttpClient> self_http_;  // the service's own media addresses
  std::unique_ptr<MediaFetcher> media_;
  std::unique_ptr<TokenKeeper> tokens_;

  std::mutex mutex_;
  std::condition_variable scheduler_cv_, worker_cv_, recorder_cv_, done_cv_;
  std::deque<Task> queue_;
  std::multimap<Clock::time_point, Task> delayed_;  // multi-step work waiting for the network
  std::map<std::string, int> host_in_flight_;
  int in_flight_ = 0;
  std::vector<Result> results_;
  std::map<std::int64_t, Progress> progress_;        // posts being published, by id
  std::map<std::int64_t, PostOutcome> finished_;     // outcomes waited for by publish_now
  std::set<std::int64_t> waited_;                    // posts publish_now waits for
  bool wake_ = false;
  bool stopping_ = false;
  bool running_ = false;
  std::atomic<std::int64_t> scheduled_claims_{0};
  std::atomic<std::int64_t> scheduler_passes_{0};
  Clock::time_point last_sweep_{};
  std::vector<std::thread> workers_;
  std::thread scheduler_, recorder_;
};

}  // namespace ztv::api::publishing
