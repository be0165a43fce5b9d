// Background jobs: run after the request, progress and result in the store, failures recorded,
// unfinished jobs picked up again at start.
#include <gtest/gtest.h>

#include <thread>

#include "core/jobs.h"
#include "store/store.h"
#include "support/test_service.h"

namespace ztv::test {
namespace {

using namespace std::chrono_literals;

core::JobRecord wait_done(core::Services& svc, std::int64_t id) {
  for (int i = 0; i < 500; ++i) {
    auto j = svc.jobs.get(svc.store, id);
    if (j && (j->status == "done" || j->status == "failed")) return *j;
    std::this_thread::sleep_for(10ms);
  }
  return *svc.jobs.get(svc.store, id);
}

class Jobs : public ServiceTest {
 protected:
  ServiceOptions options() override {
    ServiceOptions o;
    o.hooks.extra_routes = [](http::Router&, core::Services& svc) {
      svc.jobs.define("count", [](core::JobContext& job) -> boost::json::value {
        auto to = job.payload.at("to").as_int64();
        for (std::int64_t i = 1; i <= to; ++i) job.progress({{"done", i}, {"of", to}});
        return {{"counted", to}};
      });
      svc.jobs.define("broken", [](core::JobContext&) -> boost::json::value {
        throw std::runtime_error("the site could not be reached");
      });
    };
    return o;
  }
};

TEST_F(Jobs, RunInTheBackgroundAndRecordTheirOutcome) {
  auto& svc = service().services();
  auto ok = svc.jobs.enqueue(svc.store, "count", 0, {{"to", 3}});
  auto bad = svc.jobs.enqueue(svc.store, "broken", 0, {});
  auto done = wait_done(svc, ok);
  EXPECT_EQ(done.status, "done");
  EXPECT_EQ(done.progress.at("done"), 3);
  EXPECT_EQ(done.result.at("counted"), 3);
  auto failed = wait_done(svc, bad);
  EXPECT_EQ(failed.status, "failed");
  EXPECT_EQ(failed.error, "the site could not be reached");
}

TEST_F(Jobs, AJobEnqueuedInARolledBackTransactionNeverRuns) {
  auto& svc = service().services();
  std::int64_t id = 0;
  {
    auto tx = svc.store.transaction();
    id = svc.jobs.enqueue(tx, "count", 0, {{"to", 1}});
  }
  std::this_thread::sleep_for(700ms);
  EXPECT_FALSE(svc.jobs.get(svc.store, id));
}

TEST_F(Jobs, UnfinishedJobsAreFoundAgainAtStart) {
  auto& store = service().services().store;
  // A job left "running" by a service that stopped.
  auto id = store.insert(
      "INSERT INTO jobs (kind, workspace_id, status, payload, progress, result, error, created_at, updated_at)"
      " VALUES ('count', 0, 'running', '{\"to\":2}', '{}', '', '', 'x', 'x')");
  core::JobRunner runner;
  runner.define("count", [](core::JobContext& job) -> boost::json::value { return {{"again", job.payload.at("to")}}; });
  service().app().stop();  // the app's own runner is gone; a fresh one starts like a restart
  runner.start(service().services(), 1);
  auto j = wait_done(service().services(), id);
  runner.stop();
  EXPECT_EQ(j.status, "done");
  EXPECT_EQ(j.result.at("again"), 2);
}

}  // namespace
}  // namespace ztv::test
