// What the service keeps for all of its processes together: the throttle and the rate-limit
// buckets in the store (exact under concurrent calls), batched counters, and the cache helper.
// Run on SQLite and again on PostgreSQL.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/cache.h"
#include "core/periodic.h"
#include "core/rate_limit.h"
#include "core/throttle.h"
#include "core/ticker.h"
#include "core/write_batch.h"
#include "store/store.h"
#include "support/test_service.h"

namespace ztv::test {
namespace {

using namespace std::chrono_literals;

// Every test gets a fresh service from ServiceTest. svc() reaches its shared services, and clock()
// reaches the manual clock that the throttle and the rate buckets read, so time moves only when a
// test moves it.
class StoreSharedState : public ServiceTest {
 protected:
  // The service runs on plain HTTP; nothing in these tests talks to it over the network.
  ServiceOptions options() override { return {.tls = false}; }
  core::Services& svc() { return service().services(); }
  core::ManualClock& clock() { return service().clock(); }

  // Runs `fn` on `threads` threads released together.
  static void together(int threads, const std::function<void(int)>& fn) {
    // Each thread spins on this flag before calling fn. The flag is set only after every thread
    // exists, so the calls start as close together as the scheduler allows and overlapping writes
    // to the store really happen.
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
      pool.emplace_back([&, i] {
        while (!go.load()) std::this_thread::yield();
        fn(i);
      });
    }
    go = true;
    // together returns only after every thread has joined, so the references its lambdas capture
    // stay valid and every effect of fn is visible to the checks that follow.
    for (auto& t : pool) t.join();
  }
};

// Three failures inside the 15-minute window are free. The fourth blocks for first_block (10 s),
// the next for 20 s, and each later one for longer, up to max_block.
TEST_F(StoreSharedState, ThrottleBlocksAfterFreeFailuresWithGrowingWaits) {
  core::Throttle t(svc().store, clock());
  core::Throttle::Rule rule{.free_failures = 3, .window = std::chrono::minutes(15), .first_block = std::chrono::seconds(10),
                            .max_block = std::chrono::seconds(60)};
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(t.blocked_for("k", rule));
    t.failure("k", rule);
  }
  EXPECT_FALSE(t.blocked_for("k", rule)) << "three failures are free";
  t.failure("k", rule);
  EXPECT_EQ(t.blocked_for("k", rule), 10);
  clock().advance(std::chrono::seconds(10));
  // The block ends after exactly its 10 s. The count of failures inside the window is kept, so the
  // next failure blocks for twice as long.
  EXPECT_FALSE(t.blocked_for("k", rule));
  t.failure("k", rule);
  EXPECT_EQ(t.blocked_for("k", rule), 20);
  for (int i = 0; i < 5; ++i) t.failure("k", rule);
  // Ten failures would give 10 s doubled six times, 640 s; max_block holds the wait at 60 s.
  EXPECT_EQ(t.blocked_for("k", rule), 60) << "capped";
  EXPECT_FALSE(t.blocked_for("other", rule));
  // success lifts the key's block at once, without waiting for it to run out.
  t.success("k");
  EXPECT_FALSE(t.blocked_for("k", rule));

  // A quiet window starts the count again.
  for (int i = 0; i < 3; ++i) t.failure("q", rule);
  // 16 minutes is past the 15-minute window, so the fourth failure on "q" counts as the first of a
  // new run and blocks nothing.
  clock().advance(std::chrono::minutes(16));
  t.failure("q", rule);
  EXPECT_FALSE(t.blocked_for("q", rule));
}

// Eight failures arrive at the same moment and all must be recorded. If one overlapping update
// were lost, the ninth failure would still be free and blocked_for would answer nothing instead of
// 30.
TEST_F(StoreSharedState, ThrottleCountsFailuresArrivingTogether) {
  core::Throttle t(svc().store, clock());
  core::Throttle::Rule rule{.free_failures = 8, .first_block = std::chrono::seconds(30)};
  together(8, [&](int) { t.failure("same", rule); });
  EXPECT_FALSE(t.blocked_for("same", rule)) << "eight failures are free";
  t.failure("same", rule);
  EXPECT_EQ(t.blocked_for("same", rule), 30) << "none of the eight was lost";
}

// The bucket holds at most 3 tokens and refills at 0.5 per second. take answers nullopt when it
// grants the cost, otherwise the seconds to wait. At step 5, 1 s has brought back half a token, so
// one more second is needed. At step 7, 10 s would add 5 tokens but the bucket caps at 3, and the
// cost of 3 empties it. Two tokens at 0.5 per second then take 4 s.
TEST_F(StoreSharedState, RateBucketsRefillAndSayHowLongToWait) {
  auto& limits = svc().rate_limits;
  const core::RateRule rule{.burst = 3, .per_second = 0.5};
  struct Step {
    std::chrono::milliseconds advance;
    double cost;
    std::optional<int> wait;  // nullopt: allowed
  } steps[] = {
      {0ms, 1, std::nullopt}, {0ms, 1, std::nullopt}, {0ms, 1, std::nullopt},  // a full bucket to start
      {0ms, 1, 2},                                                              // empty: one token in 2 s
      {1000ms, 1, 1},                                                           // half a token so far
      {1000ms, 1, std::nullopt},                                                // refilled one
      {10000ms, 3, std::nullopt},                                               // never beyond the burst
      {0ms, 2, 4},                                                              // two tokens take 4 s
  };
  int i = 0;
  for (const auto& s : steps) {
    // Refill comes only from moving the manual clock; no real time passes between steps.
    clock().set(clock().now() + s.advance);
    EXPECT_EQ(limits.take("api_key:1", rule, s.cost), s.wait) << "step " << i;
    ++i;
  }
  // A key that has never been used starts with a full bucket.
  EXPECT_EQ(limits.take("api_key:2", rule), std::nullopt) << "buckets are per key";
  limits.reset("api_key:1");
  // reset gives the key a full bucket again: 3 tokens right after.
  EXPECT_DOUBLE_EQ(limits.available("api_key:1", rule), 3);
}

// The manual clock never moves here, so only the 10 starting tokens exist for 30 attempts. A lost
// or doubled take in the store would make the count differ from 10.
TEST_F(StoreSharedState, RateBucketGrantsExactlyItsTokensToConcurrentCallers) {
  auto& limits = svc().rate_limits;
  const core::RateRule rule{.burst = 10, .per_second = 0.001};
  std::atomic<int> granted{0};
  together(6, [&](int) {
    for (int k = 0; k < 5; ++k) {
      if (!limits.take("ws:7", rule)) ++granted;
    }
  });
  EXPECT_EQ(granted.load(), 10);
}

TEST_F(StoreSharedState, CounterBatchesAddUpAcrossWritersAndKeepSumsAFailedWriteLost) {
  auto& store = svc().store;
  // The table is made directly, outside any migration, only for this test.
  store.exec_script("CREATE TABLE clicks_probe (id BIGINT PRIMARY KEY, clicks BIGINT NOT NULL)");
  store.exec("INSERT INTO clicks_probe (id, clicks) VALUES (1, 0)");
  std::atomic<bool> fail{false};
  // Each batch calls write on flush with an id and the count summed for it. Setting fail makes
  // write throw, as if the store were unreachable.
  auto write = [&](store::Db& db, std::int64_t id, std::int64_t n) {
    if (fail) throw std::runtime_error("store away");
    db.exec("UPDATE clicks_probe SET clicks = clicks + ? WHERE id = ?", {n, id});
  };
  // Two batches stand for two processes adding to the same row.
  core::CounterBatch a(svc().periodic, store, write, 1h), b(svc().periodic, store, write, 1h);
  together(4, [&](int i) {
    // add(1) adds one to id 1. Four threads times 250 gives 1000, split between a and b, and each
    // thread flushes its own batch.
    for (int k = 0; k < 250; ++k) (i % 2 ? a : b).add(1);
    (i % 2 ? a : b).flush();
  });
  fail = true;
  a.add(1, 5);
  // The failed flush must keep the 5 pending for id 1. The retry then writes them: 1000 + 5 =
  // 1005.
  EXPECT_THROW(a.flush(), std::runtime_error);
  EXPECT_EQ(a.pending(1), 5) << "kept for the next round";
  fail = false;
  a.flush();
  EXPECT_EQ(store.scalar("SELECT clicks FROM clicks_probe WHERE id = 1"), 1005);
}

// due answers true for a key once per interval and false after that; each key has its own
// interval. With a zero interval, every call is due.
TEST(OncePer, AnswersOncePerInterval) {
  core::OncePer once(1h);
  EXPECT_TRUE(once.due(1));
  EXPECT_FALSE(once.due(1));
  EXPECT_TRUE(once.due(2));
  core::OncePer always(0ms);
  EXPECT_TRUE(always.due(1));
  EXPECT_TRUE(always.due(1));
}

// The Caches are built with a null first argument and the fixture's own manual clock, without a
// running service.
class CacheHelper : public ::testing::Test {
 protected:
  core::ManualClock clock;
  core::Caches caches{nullptr, clock};
};

TEST_F(CacheHelper, KeepsValuesAndNotFoundForTheirLifetimes) {
  // Found values live 60 s and not-found answers 5 s. At 6 s, "gone" has expired and loads 9,
  // while "a" still gives 7. At 66 s, "a" has expired and loads the current 9. That makes four
  // loads in all.
  core::Cache<std::string, int> cache(caches, "codes", {.ttl = 60s, .negative_ttl = 5s});
  int loads = 0;
  std::optional<int> stored = 7;
  auto load = [&] {
    ++loads;
    return stored;
  };
  EXPECT_EQ(cache.get("a", load), 7);
  EXPECT_EQ(cache.get("a", load), 7);
  EXPECT_EQ(loads, 1);
  stored = std::nullopt;
  EXPECT_EQ(cache.get("gone", load), std::nullopt);
  EXPECT_EQ(cache.get("gone", load), std::nullopt);
  EXPECT_EQ(loads, 2) << "not found is cached too";
  clock.advance(6s);
  stored = 9;
  EXPECT_EQ(cache.get("gone", load), 9) << "a negative entry lives shorter";
  EXPECT_EQ(cache.get("a", load), 7);
  clock.advance(60s);
  EXPECT_EQ(cache.get("a", load), 9) << "expired";
  EXPECT_EQ(loads, 4);
}

TEST_F(CacheHelper, InvalidationReachesEveryCacheOfTheNameAndBeatsARacingLoad) {
  // one and two share the name "links", so invalidating a key through one drops it from both.
  // "other" keeps its own entries.
  core::Cache<std::int64_t, std::string> one(caches, "links"), two(caches, "links"), other(caches, "other");
  std::string value = "old";
  auto load = [&]() -> std::optional<std::string> { return value; };
  for (auto* c : {&one, &two, &other}) EXPECT_EQ(c->get(42, load), "old");
  value = "new";
  one.invalidate(42);
  EXPECT_EQ(two.get(42, load), "new") << "same name, same key: dropped";
  EXPECT_EQ(other.get(42, load), "old") << "another cache keeps its own";

  // A load that read the old value before an invalidation must not store it after.
  value = "stale";
  // The load invalidates key 7 by name while it is still running, with the key given as text. The
  // cache must return the loaded value to its caller but not store it, so the next get loads
  // again.
  auto answer = one.get(7, [&]() -> std::optional<std::string> {
    caches.invalidate("links", "7");
    return value;
  });
  EXPECT_EQ(answer, "stale") << "handed to its caller";
  value = "fresh";
  EXPECT_EQ(one.get(7, load), "fresh") << "but not kept";

  // After 20 different keys, the cache holds no more than max_entries. Which entries survive is
  // not checked.
  core::Cache<std::string, int> small(caches, "small", {.max_entries = 4});
  for (int i = 0; i < 20; ++i) (void)small.get(std::to_string(i), [&] { return std::optional<int>(i); });
  EXPECT_LE(small.size(), 4u);
}

TEST(Periodic, RunsTasksAtTheirIntervalAndTheLastFlushAtStop) {
  core::Periodic periodic;
  std::mutex m;
  std::condition_variable cv;
  int runs = 0, flushes = 0;
  periodic.every(1ms, [&] {
    std::lock_guard lock(m);
    ++runs;
    cv.notify_all();
  });
  // at_stop makes stop() run the task one last time. The hourly task has not run before that, so
  // it runs exactly once.
  auto id = periodic.every(1h, [&] { ++flushes; }, {.at_stop = true});
  periodic.start();
  {
    std::unique_lock lock(m);
    // Waits up to 5 s for the 1 ms task to have run three times, under the same mutex the task
    // takes.
    EXPECT_TRUE(cv.wait_for(lock, 5s, [&] { return runs >= 3; }));
  }
  periodic.stop();
  EXPECT_EQ(flushes, 1);
  periodic.cancel(id);
}

TEST(Ticker, RunsAgainAfterAFailureAndStopsWithoutWaitingOutItsInterval) {
  std::mutex m;
  std::condition_variable cv;
  int runs = 0;
  {
    // The first run fails; the next ones come as usual, the first right away.
    core::Ticker quick("test ticker", 1ms, [&] {
      std::lock_guard lock(m);
      cv.notify_all();
      // The first run throws; reaching runs >= 3 shows that the ticker keeps running after a
      // failure.
      if (++runs == 1) throw std::runtime_error("boom");
    }, true);
    std::unique_lock lock(m);
    EXPECT_TRUE(cv.wait_for(lock, 5s, [&] { return runs >= 3; }));
  }
  // An hour's interval: destroying it must not wait for the hour, and it never ran.
  int slow_runs = 0;
  { core::Ticker slow("slow ticker", 1h, [&] { ++slow_runs; }); }
  // It was destroyed before its first hour came, so its function never ran.
  EXPECT_EQ(slow_runs, 0);
}

}  // namespace
}  // namespace ztv::test
