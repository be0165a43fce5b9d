// JobRunner: background work that outlives the request that started it (a site crawl, a report).
// A job is a row in `jobs`; its progress and result are written there as JSON, so any request can
// show how far it got. Nothing survives a restart in memory: jobs live in the store.
//
// Several service processes may share one store, so a runner claims a job with a lease (its own id
// and an expiry time it keeps renewing while the job runs). A job whose runner went away without
// finishing is picked up again once its lease has expired, by whichever runner comes first.
//
//   svc.jobs.define("brand_crawl", [](JobContext& job) -> boost::json::value {
//     job.progress({{"pages_done", 3}});
//     return {{"pages", 8}};
//   });
//   auto id = svc.jobs.enqueue(tx, "brand_crawl", ws, {{"url", url}});   // runs after commit
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "store/store.h"

namespace ztv::core {

struct Services;

class JobContext {
 public:
  JobContext(Services& svc, std::int64_t id, std::string kind, std::int64_t workspace_id,
             boost::json::object payload, const std::atomic<bool>& stopping)
      : svc(svc), id(id), kind(std::move(kind)), workspace_id(workspace_id), payload(std::move(payload)),
        stopping_(stopping) {}

  Services& svc;
  const std::int64_t id;
  const std::string kind;
  const std::int64_t workspace_id;  // 0 for jobs of no workspace
  const boost::json::object payload;

  // Stores the job's progress (visible through `JobRunner::get`).
  void progress(const boost::json::object& progress);
  // True when the service is shutting down; long jobs should return soon (they run again at start).
  [[nodiscard]] bool stopping() const { return stopping_.load(); }

 private:
  const std::atomic<bool>& stopping_;
};

struct JobRecord {
  std::int64_t id = 0;
  std::string kind;
  std::int64_t workspace_id = 0;
  std::string status;  // queued, running, done, failed
  boost::json::value progress;
  boost::json::value result;
  std::string error;
  std::string created_at, updated_at;
};

class JobRunner {
 public:
  using Fn = std::function<boost::json::value(JobContext&)>;

  JobRunner() = default;
  ~JobRunner();

  // Before start(): the function that runs jobs of this kind.
  void define(const std::string& kind, Fn fn);
  // Before start(): how long a claim holds without renewal (60 s); it is renewed every third of
  // that while the job runs.
  void set_lease(std::chrono::seconds lease) { lease_ = lease; }
  // Adds a queued job; it runs once the surrounding transaction (if any) has committed.
  std::int64_t enqueue(store::Db& db, const std::string& kind, std::int64_t workspace_id,
                       const boost::json::object& payload);
  [[nodiscard]] std::optional<JobRecord> get(store::Db& db, std::int64_t id) const;

  // Starts the workers (and the lease keeper). Jobs left queued, or running under an expired
  // lease, are found by the workers like any other.
  void start(Services& svc, int threads = 2);
  void stop();
  // Wakes the workers now instead of at their next poll.
  void wake();

 private:
  void work(Services& svc);
  bool run_one(Services& svc);
  void keep_leases(Services& svc);

  std::chrono::seconds lease_{60};

  std::map<std::string, Fn> kinds_;
  std::string runner_id_;  // tells this runner's claims from other processes'
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::condition_variable lease_cv_;
  std::atomic<bool> stopping_{false};
  bool woken_ = false;
};

}  // namespace ztv::core
