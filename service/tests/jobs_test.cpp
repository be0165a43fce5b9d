// Background jobs: run after the request, progress and result in the store, failures recorded;
// claims under a lease, so that processes sharing a store neither lose nor repeat a job.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/jobs.h"
#include "store/store.h"
#include "support/test_service.h"

namespace ztv::test {
namespace {

using namespace std::chrono_literals;

// Polls the stored record up to 500 times, 10 ms apart (about five seconds), and returns as soon
// as the status is "done" or "failed"; after that it returns the record as stored, so a stuck job
// fails the test's status check instead of hanging it.
core::JobRecord wait_done(core::Services& svc, std::int64_t id) {
  for (int i = 0; i < 500; ++i) {
    auto j = svc.jobs.get(svc.store, id);
    if (j && (j->status == "done" || j->status == "failed")) return *j;
    std::this_thread::sleep_for(10ms);
  }
  return *svc.jobs.get(svc.store, id);
}

// Job kinds are defined through the extra_routes hook, which receives the service's Services, so
// both kinds are registered on the service's own runner before any test enqueues them.
class Jobs : public ServiceTest {
 protected:
  ServiceOptions options() override {
    ServiceOptions o;
    o.hooks.extra_routes = [](http::Router&, core::Services& svc) {
      svc.jobs.define("count", [](core::JobContext& job) -> boost::json::value {
        auto to = job.payload.at("to").as_int64();
        // Progress is replaced at each step, so only the last call survives: with to = 3 the
        // record ends with progress {done: 3, of: 3} and result {counted: 3}.
        for (std::int64_t i = 1; i <= to; ++i) job.progress({{"done", i}, {"of", to}});
        return {{"counted", to}};
      });
      svc.jobs.define("broken", [](core::JobContext&) -> boost::json::value {
        // The exception's message is expected to become the job's error text, with status
        // "failed".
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
    // The transaction goes out of scope without a commit, so the enqueued row is discarded; the
    // 700 ms sleep gives a runner time to pick the job up if it had been visible, and get finding
    // nothing shows it never ran.
    id = svc.jobs.enqueue(tx, "count", 0, {{"to", 1}});
  }
  std::this_thread::sleep_for(700ms);
  EXPECT_FALSE(svc.jobs.get(svc.store, id));
}

// Another process's claims, as rows: one still under its lease, one whose lease ran out.
std::int64_t insert_claimed(store::Store& store, const std::string& kind, const std::string& by,
                            const std::string& lease_expires_at) {
  // The row is written directly as 'running' with payload {"to":2} and the given claimant and
  // lease, so a runner that takes it over reports again = 2.
  return store.insert(
      "INSERT INTO jobs (kind, workspace_id, status, payload, progress, result, error, created_at, updated_at,"
      " claimed_by, lease_expires_at) VALUES (?, 0, 'running', '{\"to\":2}', '{}', '', '', 'x', 'x', ?, ?)",
      {kind, by, lease_expires_at});
}

TEST_F(Jobs, AJobIsTakenOverOnlyWhenItsRunnersLeaseHasRunOut) {
  auto& svc = service().services();
  auto& clock = service().clock();
  // One lease 30 s ahead of the test clock, one already 1 s past, and one with empty claimant and
  // lease, which the runner is expected to pick up as well.
  auto live = insert_claimed(svc.store, "again", "other-process", core::iso_time(clock.now() + 30s));
  auto expired = insert_claimed(svc.store, "again", "gone-process", core::iso_time(clock.now() - 1s));
  auto left_by_old_version = insert_claimed(svc.store, "again", "", "");

  // A second process starting on the same store.
  core::JobRunner runner;
  runner.define("again", [](core::JobContext& job) -> boost::json::value { return {{"again", job.payload.at("to")}}; });
  runner.start(svc, 1);
  auto fresh = runner.enqueue(svc.store, "again", 0, {{"to", 5}});
  EXPECT_EQ(wait_done(svc, fresh).status, "done");
  EXPECT_EQ(wait_done(svc, expired).result.at("again"), 2);
  EXPECT_EQ(wait_done(svc, left_by_old_version).status, "done");
  // The 30 s lease has not run out, so the new runner leaves this job alone while it finishes the
  // other three.
  EXPECT_EQ(svc.jobs.get(svc.store, live)->status, "running") << "the other process is still on it";

  // 31 s moves the clock past the live lease; wake makes the runner look again under the new time.
  clock.advance(31s);
  runner.wake();
  EXPECT_EQ(wait_done(svc, live).status, "done");
  runner.stop();
}

// Leases are 3 s: after 2 s the first runner must have renewed, and after 2 s more the clock is
// past the first lease but inside the renewed one, so the second runner must not take the job
// over; runs == 2 shows each job ran once.
TEST_F(Jobs, ARunningJobKeepsItsClaimBeyondTheFirstLease) {
  auto& svc = service().services();
  auto& clock = service().clock();
  std::atomic<int> runs{0};
  std::atomic<bool> release{false};
  auto hold = [&](core::JobContext& job) -> boost::json::value {
    ++runs;
    while (!release && !job.stopping()) std::this_thread::sleep_for(5ms);
    return {{"ok", true}};
  };
  core::JobRunner first, second;
  first.define("hold", hold);
  second.define("hold", hold);
  first.set_lease(3s);
  second.set_lease(3s);
  first.start(svc, 1);
  auto id = first.enqueue(svc.store, "hold", 0, {});
  // Wait until the first runner has actually started the job, so the lease being read belongs to a
  // running claim.
  for (int i = 0; i < 500 && runs == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(runs, 1);

  // The lease is read back as stored text and compared as text.
  auto lease_of = [&] { return svc.store.query_one("SELECT lease_expires_at FROM jobs WHERE id = ?", {id})->text("lease_expires_at"); };
  const auto claimed_until = lease_of();
  clock.advance(2s);
  // The runner renews on its own schedule, so wait until the stored lease changes rather than
  // assuming when it does.
  for (int i = 0; i < 500 && lease_of() == claimed_until; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_GT(lease_of(), claimed_until) << "the runner renews its lease while the job runs";

  clock.advance(2s);  // past the first lease, inside the renewed one
  second.start(svc, 1);
  auto other = second.enqueue(svc.store, "hold", 0, {});
  release = true;
  EXPECT_EQ(wait_done(svc, id).status, "done");
  EXPECT_EQ(wait_done(svc, other).status, "done");
  EXPECT_EQ(runs, 2) << "each job ran once";
  first.stop();
  second.stop();
}

}  // namespace
}  // namespace ztv::test
