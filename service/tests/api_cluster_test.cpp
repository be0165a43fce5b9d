// Several service processes on one PostgreSQL store behave as one service: events raised on one
// reach streams held by another (also across a break of the listening connection), sign-in
// failures add up across processes, and a cache entry changed on one is dropped on the others.
// The second process is the real executable where the routes suffice, and a second in-process
// service where the test needs to reach inside it. Skipped without PostgreSQL (ZTV_TEST_PG).
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "app.h"
#include "core/bus.h"
#include "core/cache.h"
#include "core/event_hub.h"
#include "publishing_fixture.h"
#include "support/service_process.h"

namespace ztv::test {
namespace {

using namespace std::chrono_literals;

// PostgreSQL is used only when ZTV_TEST_PG is set and not empty.
bool have_postgres() {
  const char* pg = std::getenv("ZTV_TEST_PG");
  return pg && *pg;
}

// A cache over a small table, behind two routes, in every service of the cluster.
AppHooks cache_probe_hooks() {
  // Adds a migration that creates the probe table, and two routes that read it through a cache and
  // write it.
  AppHooks hooks;
  hooks.extra_migrations.push_back(
      {"cache_probe", {{1, "CREATE TABLE cache_probe (k TEXT PRIMARY KEY, v TEXT NOT NULL)"}}});
  hooks.extra_routes = [](http::Router& r, core::Services& svc) {
    // Each service builds its own cache. Entries, "not found" ones included, last an hour, so
    // within a test any change a reader sees must come from invalidation, not expiry.
    auto cache = std::make_shared<core::Cache<std::string, std::string>>(
        svc.caches, "probe", core::CacheOptions{.ttl = 1h, .negative_ttl = 1h});
    r.get("/test/cache/{key}", [cache](Context& ctx) {
      std::string key(ctx.req.param("key"));
      // The loader runs only on a miss. Returning nullopt caches the absence, so the next GET
      // answers 404 without querying.
      auto v = cache->get(key, [&]() -> std::optional<std::string> {
        auto row = ctx.svc.store.query_one("SELECT v FROM cache_probe WHERE k = ?", {key});
        return row ? std::optional(row->text("v")) : std::nullopt;
      });
      return v ? http::Response::json({{"v", *v}}) : http::Response::error(404, "Not found.");
    });
    r.put("/test/cache/{key}", [cache](Context& ctx) {
      std::string key(ctx.req.param("key"));
      // Delete first, then insert only for a non-empty body. An empty body therefore leaves the
      // key absent.
      ctx.svc.store.exec("DELETE FROM cache_probe WHERE k = ?", {key});
      if (!ctx.req.body.empty()) ctx.svc.store.exec("INSERT INTO cache_probe (k, v) VALUES (?, ?)", {key, ctx.req.body});
      // Invalidates after the write, so the next read on any process reloads the new row or its
      // absence.
      cache->invalidate(key);
      return http::Response::no_content();
    });
  };
  return hooks;
}

class ApiCluster : public PublishingTest {
 protected:
  // Without PostgreSQL no store is set up for the suite; SetUp then skips each test.
  static void SetUpTestSuite() {
    if (have_postgres()) PublishingTest::SetUpTestSuite();
  }

  void SetUp() override {
    if (!have_postgres()) GTEST_SKIP() << "several processes need PostgreSQL (ZTV_TEST_PG)";
    PublishingTest::SetUp();
    // The Mastodon fake is cleared so the status counts start from zero in each test.
    fakes().clear("mastodon");
  }

  ServiceOptions options() override {
    auto o = PublishingTest::options();
    o.hooks = cache_probe_hooks();
    return o;
  }

  // A post to Mastodon written and published through the other process.
  std::int64_t publish_on(const ServiceProcess& p, const Owner& owner, const std::string& text) {
    // The post is written and published through the other process's own client.
    auto made = p.client().post_json(ws_path(owner.user, "/posts"), post(owner.brand_id, {variant("mastodon", text)}),
                                     owner.user.token);
    EXPECT_EQ(made.status, 201) << made.body;
    auto id = made.json().at("id").as_int64();
    auto sent = p.client().post_json(ws_path(owner.user, "/posts/" + std::to_string(id) + "/publish"),
                                     json::object{}, owner.user.token);
    EXPECT_EQ(sent.status, 200) << sent.body;
    return id;
  }

  // Keeps only the "notification" events, parsed from their data.
  static std::vector<json::value> notifications(const EventListener& events) {
    std::vector<json::value> out;
    for (const auto& e : events.events()) {
      if (e.name == "notification") out.push_back(json::parse(e.data));
    }
    return out;
  }
};

TEST_F(ApiCluster, APostPublishedByOneProcessIsAnnouncedOnAStreamHeldByTheOther) {
  auto ann = owner();
  connect(ann.user, "mastodon", ann.brand_id);
  // A second process running the real executable from the same configuration. Its log lines are
  // tagged cluster-b.
  ServiceProcess b(service().app().config(), "cluster-b");
  // The stream is held by this process, A, while the publishing happens on B.
  EventListener events(client(), "/api/events?token=" + ann.user.token);
  ASSERT_TRUE(events.wait_open());

  auto id = publish_on(b, ann, "Kiln opens at nine");
  ASSERT_TRUE(events.wait_for("notification", 10s)) << events.raw();
  auto n = notifications(events).front();
  EXPECT_EQ(n.at("kind"), "published");
  EXPECT_EQ(n.at("entity_id"), id);
  EXPECT_EQ(mastodon_statuses()["Kiln opens at nine"], 1);
  EXPECT_NE(b.log().find("[cluster-b] Zentrova service listening"), std::string::npos) << b.log();
  // A clean shutdown of B exits with status 0.
  EXPECT_EQ(b.stop(), 0);
}

TEST_F(ApiCluster, ANotificationRaisedWhileTheListenerWasCutArrivesOnceAfterItReconnects) {
  auto ann = owner();
  connect(ann.user, "mastodon", ann.brand_id);
  ServiceProcess b(service().app().config(), "cluster-b");
  EventListener events(client(), "/api/events?token=" + ann.user.token);
  ASSERT_TRUE(events.wait_open());

  // The bus notices the cut on its own; the hook holds its reconnection until the post is out.
  auto& bus = service().services().bus;
  std::mutex m;
  std::condition_variable cv;
  bool away = false, back = false;
  // The hook runs before the bus reconnects. It signals "away", then blocks until the test sets
  // "back", so the post is published while A is not listening.
  bus.set_before_reconnect([&] {
    std::unique_lock lock(m);
    away = true;
    cv.notify_all();
    cv.wait(lock, [&] { return back; });
  });
  auto& store = service().services().store;
  // Ends the store session the bus listens on. The query returns one row.
  ASSERT_EQ(store.query("SELECT pg_terminate_backend(?)", {bus.listener_backend_pid()}).size(), 1u);
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return away; })) << "the cut went unnoticed";
  }
  // Published on B while A's listener is cut and held. The notification must still reach A's
  // stream once it reconnects.
  auto first = publish_on(b, ann, "Raised while away");
  {
    std::lock_guard lock(m);
    back = true;
  }
  cv.notify_all();

  ASSERT_TRUE(events.wait_for("notification", 10s)) << events.raw();
  EXPECT_EQ(notifications(events).front().at("entity_id"), first);
  // One more, raised after the reconnection: it comes second, and the first came only once.
  auto second = publish_on(b, ann, "Raised when back");
  ASSERT_TRUE(events.wait_count("notification", 2, 10s)) << events.raw();
  // The hook is removed before the test ends so a later reconnection cannot wait on these local
  // variables.
  bus.set_before_reconnect(nullptr);
  auto all = notifications(events);
  ASSERT_EQ(all.size(), 2u) << events.raw();
  EXPECT_EQ(all[0].at("entity_id"), first);
  EXPECT_EQ(all[1].at("entity_id"), second);
  EXPECT_TRUE(bus.listening());
}

TEST_F(ApiCluster, EventsFromAnotherProcessKeepTheirOrderAndLargeOnesAreReadBack) {
  auto ann = sign_up("Ann");
  // An aliasing pointer with an empty owner: it points at the fixture's clock without owning it. B
  // shares A's clock and must not outlive the fixture's service.
  std::shared_ptr<core::Clock> clock(std::shared_ptr<void>(), &service().clock());
  App b(service().app().config(), clock, cache_probe_hooks());
  b.start();
  EventListener events(client(), "/api/events?token=" + ann.token);
  ASSERT_TRUE(events.wait_open());

  const int count = 30;
  for (int i = 0; i < count; ++i) {
    // Every third event (n = 0, 3, 6, ...) carries 6000 characters of padding, the others 10, so
    // large and small payloads are interleaved.
    json::object data{{"n", i}, {"pad", std::string(i % 3 == 0 ? 6000 : 10, 'x')}};
    b.services().hub.publish_to_user(ann.id, "probe", json::serialize(data));
  }
  // Published on A's own hub. It must reach the stream exactly once.
  service().services().hub.publish_to_user(ann.id, "mine", "{}");
  ASSERT_TRUE(events.wait_count("probe", count, 10s));
  int seen = 0;
  for (const auto& e : events.events()) {
    if (e.name != "probe") continue;
    // seen counts probe events in arrival order, so the i-th one must carry n = i.
    const int i = seen++;
    auto v = json::parse(e.data);
    EXPECT_EQ(v.at("n"), i) << "in the order sent";
    EXPECT_EQ(v.at("pad").as_string().size(), i % 3 == 0 ? 6000u : 10u);
  }
  EXPECT_EQ(seen, count) << "each once";
  // This process's own event is not heard back from the store.
  b.services().hub.publish_to_user(ann.id, "probe", R"({"n":-1,"pad":""})");
  ASSERT_TRUE(events.wait_count("probe", count + 1, 10s));
  auto all = events.events();
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const auto& e) { return e.name == "mine"; }), 1);
}

TEST_F(ApiCluster, SignInFailuresOnBothProcessesCountTogether) {
  auto ann = sign_up("Ann");
  ServiceProcess b(service().app().config(), "cluster-b");
  std::string wrong = "username=" + http::percent_encode(ann.email) + "&password=wrong-one";
  // Even attempts go to A and odd ones to B: three failures on each.
  for (int i = 0; i < 6; ++i) {
    const auto& c = i % 2 ? b.client() : client();
    EXPECT_EQ(c.post_form("/api/auth/login", wrong).status, 401) << "attempt " << i;
  }
  // Three failures each: apart they would still be free; together they are one too many.
  EXPECT_EQ(client().post_form("/api/auth/login", wrong).status, 429);
  EXPECT_EQ(b.client().post_form("/api/auth/login", wrong).status, 429);
}

TEST_F(ApiCluster, ACacheEntryChangedOnOneProcessIsDroppedOnTheOther) {
  // The same non-owning alias as above, so both services read one clock.
  std::shared_ptr<core::Clock> clock(std::shared_ptr<void>(), &service().clock());
  App b(service().app().config(), clock, cache_probe_hooks());
  b.start();
  // A direct client to B on its own port, trusting the same TLS certificate.
  Client on_b("https://localhost:" + std::to_string(b.port()), service().app().config().tls_cert);
  // Polls A up to 500 times, 2 ms apart, for the expected status and, when value is not empty, the
  // expected value.
  auto seen_on_a = [&](long status, const std::string& value) {
    for (int i = 0; i < 500; ++i) {
      auto r = client().get("/test/cache/code1");
      if (r.status == status && (value.empty() || r.json().at("v") == value.c_str())) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  };
  // The first read caches a "not found" entry on A for an hour. Only an invalidation from B can
  // clear it.
  ASSERT_EQ(client().get("/test/cache/code1").status, 404) << "not found, and cached as such on A";
  struct Change {
    std::string body;
    long status;
  } changes[] = {{"first", 200}, {"second", 200}, {"", 404}};
  for (const auto& c : changes) {
    ASSERT_EQ(on_b.request("PUT", "/test/cache/code1", c.body).status, 204);
    EXPECT_TRUE(seen_on_a(c.status, c.body)) << "A still answers the old entry after B set '" << c.body << "'";
  }
}

}  // namespace
}  // namespace ztv::test
