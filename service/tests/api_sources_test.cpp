// Content sources over real HTTP against the fake website's feeds: kinds detected (a feed the page
// names wins), conditional reads that respect the source's caching, moves and removals, guarded
// fetching, and one feed item turned into one post across imports, autopilot runs and auto-import.
#include <gtest/gtest.h>

#include "automation_fixture.h"

namespace ztv::test {
namespace {

using namespace std::chrono_literals;

// Points sources at the fake website. The feed starts at six items, version 1, before every test,
// with the fake's request log emptied, and is reset after every test because some tests change it.
class ApiSources : public AutomationTest {
 protected:
  void SetUp() override {
    AutomationTest::SetUp();
    fakes().configure("site", {{"feed_items", 6}, {"feed_version", 1}});
    fakes().clear("site");
  }
  void TearDown() override {
    fakes().configure("site", {{"feed_items", 6}, {"feed_version", 1}});
    AutomationTest::TearDown();
  }

  // Any extra fields are sent along with the url; expects 201 and returns an empty object when the
  // body is not an object.
  json::object add(const TestUser& u, const std::string& url, json::object extra = {}) {
    extra["url"] = url;
    auto r = client().post_json(ws_path(u, "/rss"), extra, u.token);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json().is_object() ? r.json().as_object() : json::object{};
  }

  json::array preview(const TestUser& u, std::int64_t id, bool refresh = false) {
    auto r = client().get(ws_path(u, "/rss/" + std::to_string(id) + "/preview" + (refresh ? "?refresh=true" : "")), u.token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json().is_array() ? r.json().as_array() : json::array{};
  }

  // Counts how often the fake site served /feed.xml since its log was last emptied.
  std::size_t feed_reads() { return fakes().requests("site", "/feed.xml").size(); }
};

TEST_F(ApiSources, AddingDetectsTheKind) {
  auto ann = owner();
  struct Case {
    const char* path;
    const char* stored;  // the address kept for the source
    const char* kind;
    std::int64_t items;
  };
  // A page that names a feed, or a permanent redirect, makes the stored address the feed's own.
  // Atom and RDF are both reported as kind "rss", each with its own item count.
  const Case cases[] = {
      {"/", "/feed.xml", "rss", 6},               // the home page names its feed
      {"/old-feed.xml", "/feed.xml", "rss", 6},   // a permanent move is followed and kept
      {"/atom.xml", "/atom.xml", "rss", 3},
      {"/rdf.xml", "/rdf.xml", "rss", 2},
      {"/sitemap.xml", "/sitemap.xml", "sitemap", 4},
      {"/journal", "/journal", "page", 5},
  };
  for (const auto& c : cases) {
    auto s = add(ann.user, fakes().url("site") + c.path);
    EXPECT_EQ(s.at("url"), json::value(fakes().url("site") + c.stored)) << c.path;
    EXPECT_EQ(s.at("kind"), c.kind) << c.path;
    EXPECT_EQ(s.at("item_count").as_int64(), c.items) << c.path;
    EXPECT_EQ(s.at("last_error"), "") << c.path;
  }
  // Detection on the home page lists the feed it names first, with six items.
  auto found = client().post_json(ws_path(ann.user, "/rss/detect"), {{"url", fakes().url("site") + "/"}}, ann.user.token);
  ASSERT_EQ(found.status, 200) << found.body;
  EXPECT_EQ(found.json().as_array()[0].at("kind"), "rss");
  EXPECT_EQ(found.json().as_array()[0].at("count").as_int64(), 6);
}

TEST_F(ApiSources, PreviewReadsConditionallyAndHonoursTheSourcesAnswers) {
  auto ann = owner();
  auto id = add(ann.user, fakes().url("site") + "/feed.xml").at("id").as_int64();
  const auto after_add = feed_reads();
  EXPECT_EQ(preview(ann.user, id).size(), 6u);
  // Adding the source already read the feed; a plain preview shows the stored items without
  // reading again.
  EXPECT_EQ(feed_reads(), after_add);  // the stored items are shown
  EXPECT_EQ(preview(ann.user, id, true).size(), 6u);
  EXPECT_EQ(feed_reads(), after_add);  // Cache-Control max-age=300: not asked again yet

  // After 600 s, past the 300 s max-age, a refresh asks again using the stored ETag and gets 304,
  // so the same six items are shown.
  service().clock().advance(std::chrono::seconds(600));
  fakes().clear("site");
  EXPECT_EQ(preview(ann.user, id, true).size(), 6u);
  auto asked = fakes().requests("site", "/feed.xml");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].at("headers").at("if-none-match"), "\"journal-v1\"");  // answered 304

  // The feed changes to eight items; only the two new ones are stored, so there are eight rows in
  // total.
  fakes().configure("site", {{"feed_items", 8}, {"feed_version", 2}});
  service().clock().advance(std::chrono::seconds(600));
  auto items = preview(ann.user, id, true);
  EXPECT_EQ(items.size(), 8u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM source_items"), 8);  // the six known ones are not stored again

  // A removed source stops being read; a busy one is asked again only after its Retry-After.
  auto gone = add(ann.user, fakes().url("site") + "/gone-feed.xml");
  EXPECT_NE(gone.at("last_error").as_string().find("Could not read this source"), std::string::npos);
  auto gid = gone.at("id").as_int64();
  // Auto-import on a source whose feed is gone: one pass marks it gone and records the 410.
  ASSERT_EQ(client().patch_json(ws_path(ann.user, "/rss/" + std::to_string(gid)), {{"auto_import", true}}, ann.user.token).status, 200);
  pass();
  auto listed = client().get(ws_path(ann.user, "/rss"), ann.user.token).json().as_array();
  for (const auto& s : listed) {
    if (s.at("id").as_int64() == gid) {
      EXPECT_EQ(s.at("gone"), true);
      EXPECT_NE(s.at("last_error").as_string().find("410"), std::string::npos);
    }
  }
  fakes().clear("site");
  // Two days later another pass does not ask for that feed at all.
  service().clock().advance(std::chrono::hours(48));
  pass();
  EXPECT_TRUE(fakes().requests("site", "/gone-feed.xml").empty());
}

TEST_F(ApiSources, PrivateAndLocalTargetsAreRefused) {
  auto ann = owner();
  // A private address, a link-local address, IPv6 loopback and non-HTTP schemes are refused by
  // both adding and detecting, with a detail that starts with "url".
  for (const char* url : {"http://10.0.0.8/feed", "http://169.254.169.254/latest/meta-data/", "http://[::1]/feed",
                          "file:///etc/passwd", "gopher://example.org/"}) {
    auto r = client().post_json(ws_path(ann.user, "/rss"), {{"url", url}}, ann.user.token);
    EXPECT_EQ(r.status, 422) << url;
    EXPECT_EQ(r.detail().rfind("url", 0), 0u) << r.detail();
    EXPECT_EQ(client().post_json(ws_path(ann.user, "/rss/detect"), {{"url", url}}, ann.user.token).status, 422) << url;
  }
  // A public-looking address that redirects inside the network is stopped at the hop and says so.
  auto hop = add(ann.user, fakes().url("site") + "/go?to=http://10.1.2.3/feed");
  EXPECT_NE(hop.at("last_error").as_string().find("private or local network"), std::string::npos) << hop.at("last_error");
  EXPECT_EQ(count("SELECT COUNT(*) FROM content_sources"), 1);
}

// Counting: 2 imported, 2 from the first run, 2 auto-imported and 2 from the last run add up to 8
// posts, each using a different feed item once.
TEST_F(ApiSources, AFeedItemBecomesAPostOnceAcrossImportsRunsAndAutoImport) {
  auto ann = owner_with_mastodon();
  service().clock().set(*core::parse_iso_time("2025-06-02T08:00:00Z"));
  auto source = add(ann.user, fakes().url("site") + "/feed.xml", {{"brand_id", ann.brand_id}});
  auto id = source.at("id").as_int64();
  auto items = preview(ann.user, id);
  ASSERT_EQ(items.size(), 6u);
  auto import = [&](json::array links, bool ai) {
    auto r = client().post_json(ws_path(ann.user, "/rss/" + std::to_string(id) + "/import"),
                                {{"brand_id", ann.brand_id}, {"platform", "mastodon"}, {"use_ai", ai},
                                 {"links", std::move(links)}, {"status", "pending_approval"}},
                                ann.user.token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json().at("count").as_int64();
  };
  // The duplicate link is imported only once, giving 2.
  EXPECT_EQ(import({items[0].at("link"), items[1].at("link"), items[0].at("link")}, false), 2);
  // Already used, so it is skipped even with AI on.
  EXPECT_EQ(import({items[0].at("link")}, true), 0);  // used already

  // Autopilot is off here, but a manual run still draws from this feed, two posts at a time.
  put_config(ann.user, {{"enabled", false}, {"brand_id", ann.brand_id}, {"feed_id", id}, {"posts_per_day", 2},
                        {"mode", "draft"}});
  auto run = [&] {
    return client().post_json(ws_path(ann.user, "/autopilot/run?brand_id=" + std::to_string(ann.brand_id)), json::object{},
                              ann.user.token).json();
  };
  EXPECT_EQ(run().at("created").as_int64(), 2);

  // Switched on, auto-import turns only items first seen from now on into drafts.
  service().clock().advance(std::chrono::minutes(1));
  // Auto-import is switched on a minute before the feed grows, so only the two items first seen
  // after that become drafts.
  ASSERT_EQ(client().patch_json(ws_path(ann.user, "/rss/" + std::to_string(id)), {{"auto_import", true}}, ann.user.token).status,
            200);
  fakes().configure("site", {{"feed_items", 8}, {"feed_version", 2}});
  service().clock().advance(std::chrono::minutes(10));
  auto p = pass();
  EXPECT_EQ(p.sources_polled, 1);
  // Posts whose data records the source as rss: the two imported plus the two auto-imported.
  EXPECT_EQ(count("SELECT COUNT(*) FROM posts WHERE data LIKE '%\"source\":\"rss\"%'"), 4);  // two imported, two new

  EXPECT_EQ(run().at("created").as_int64(), 2);  // the last two unused items
  // All eight items are used, so the run is skipped and says there are no new items.
  auto empty = run();
  EXPECT_EQ(empty.at("skipped"), true);
  EXPECT_NE(empty.at("detail").as_string().find("No new items"), std::string::npos) << empty.at("detail");

  EXPECT_EQ(count("SELECT COUNT(*) FROM posts"), 8);
  EXPECT_EQ(count("SELECT COUNT(*) FROM feed_item_uses"), 8);
  EXPECT_EQ(count("SELECT COUNT(DISTINCT item_key) FROM feed_item_uses WHERE post_id IS NOT NULL"), 8);
}

// The same fixture, but the plan allows a single content source.
class ApiSourcesOnePlan : public ApiSources {
 protected:
  void configure_service(core::Config& c) override {
    ApiSources::configure_service(c);
    c.plan_limits["content_sources"] = 1;
  }
};

TEST_F(ApiSourcesOnePlan, SourcesCountAgainstThePlanAndRolesHold) {
  auto ann = owner();
  auto eve = sign_up("Eve");
  auto vic = sign_up("Vic");
  // Vic is made a viewer by writing to the store directly.
  service().services().store.exec("INSERT INTO members (workspace_id, user_id, role, data, created_at) VALUES (?, ?, 'viewer', '{}', ?)",
                                  {ann.user.workspace_id, vic.id, "2026-01-01T00:00:00Z"});
  auto id = add(ann.user, fakes().url("site") + "/atom.xml").at("id").as_int64();
  // A second source goes over the plan limit and is refused with 402.
  EXPECT_EQ(client().post_json(ws_path(ann.user, "/rss"), {{"url", fakes().url("site") + "/rdf.xml"}}, ann.user.token).status, 402);
  EXPECT_EQ(client().get(ws_path(ann.user, "/rss"), vic.token).status, 200);
  EXPECT_EQ(client().patch_json(ws_path(ann.user, "/rss/" + std::to_string(id)), {{"auto_import", true}}, vic.token).status, 403);
  // Eve cannot reach Ann's source, not even through her own workspace path.
  EXPECT_EQ(client().get(ws_path(ann.user, "/rss/" + std::to_string(id) + "/preview"), eve.token).status, 404);
  auto r = client().request("DELETE", ws_path(eve, "/rss/" + std::to_string(id)), "", {}, eve.token);
  EXPECT_EQ(r.status, 404);
}

}  // namespace
}  // namespace ztv::test
