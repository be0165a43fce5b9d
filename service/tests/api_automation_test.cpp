// Automation rules and reply rules over real HTTP: rules checked, evergreen and repost-top runs
// re-queue copies into free slots, a scheduled rule runs once per slot across processes, the
// caption refresh without an AI provider, and starter reply rules seeded once and matched.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "app.h"
#include "automation_fixture.h"
#include "core/json_util.h"

namespace ztv::test {
namespace {

using namespace std::chrono_literals;

// Adds three helpers to AutomationTest. They build published posts, build full rule bodies, and
// trigger a rule run.
class ApiAutomation : public AutomationTest {
 protected:
  // A published post of the brand (evergreen when asked).
  std::int64_t published(const Owner& o, const std::string& caption, bool evergreen) {
    auto body = post(o.brand_id, {variant("mastodon", caption)});
    // The post is created as a draft, and the publish call then moves it to published. The
    // evergreen flag is stored on the post itself.
    body["status"] = "draft";
    body["evergreen"] = evergreen;
    auto r = client().post_json(ws_path(o.user, "/posts"), body, o.user.token);
    EXPECT_EQ(r.status, 201) << r.body;
    auto id = r.json().at("id").as_int64();
    auto p = client().post_json(ws_path(o.user, "/posts/" + std::to_string(id) + "/publish"), json::object{}, o.user.token);
    EXPECT_EQ(p.status, 200) << p.body;
    return id;
  }

  // Fills every config key with a default, then lets the given config override it. For example,
  // rule("evergreen", {{"max_per_day", 1}}, 7) keeps weekly, 09:00 and 30-day cadence, sets
  // max_per_day to 1, and sets brand_id to 7. With no brand given, brand_id is null.
  static json::object rule(const std::string& kind, json::object config, std::optional<std::int64_t> brand = {}) {
    json::object full{{"interval", "weekly"}, {"time", "09:00"}, {"cadence_days", 30}, {"max_per_day", 3},
                      {"post_id", nullptr},   {"ai_refresh", true}};
    for (const auto& [k, v] : config) full[k] = v;
    json::object o{{"kind", kind}, {"name", ""}, {"enabled", true}, {"config", full}};
    o["brand_id"] = brand ? json::value(*brand) : json::value(nullptr);
    return o;
  }

  json::object run(const TestUser& u, std::int64_t id) {
    auto r = client().post_json(ws_path(u, "/automation/rules/" + std::to_string(id) + "/run"), json::object{}, u.token);
    EXPECT_EQ(r.status, 200) << r.body;
    // Falls back to an empty object, so the helper never calls as_object() on a body that is not
    // an object.
    return r.json().is_object() ? r.json().as_object() : json::object{};
  }
};

TEST_F(ApiAutomation, RulesAreCheckedAndEvergreenRunsRequeueDuePostsIntoFreeSlots) {
  auto ann = owner_with_mastodon();
  auto vic = sign_up("Vic");
  // Vic is added to Ann's workspace directly as a contributor. He may list rules but not create
  // them.
  service().services().store.exec("INSERT INTO members (workspace_id, user_id, role, data, created_at) VALUES (?, ?, 'contributor', '{}', ?)",
                                  {ann.user.workspace_id, vic.id, "2026-01-01T00:00:00Z"});
  struct Bad {
    json::object body;
    const char* field;
  };
  // Each bad body names the field its detail must mention. The cases are: a recurring rule without
  // post_id, a cadence of 0, a max_per_day of 11, a time that is not HH:MM, an hourly interval, an
  // unknown kind, and a brand id that is not in the workspace.
  const Bad bad[] = {{rule("recurring", {}), "config.post_id"},
                     {rule("evergreen", {{"cadence_days", 0}}), "config.cadence_days"},
                     {rule("evergreen", {{"max_per_day", 11}}), "config.max_per_day"},
                     {rule("repost_top", {{"time", "9"}}), "config.time"},
                     {rule("repost_top", {{"interval", "hourly"}}), "interval"},
                     {rule("sometimes", {}), "kind"},
                     {rule("evergreen", {}, 424242), "brand_id"}};
  for (const auto& b : bad) {
    auto r = client().post_json(ws_path(ann.user, "/automation/rules"), b.body, ann.user.token);
    EXPECT_EQ(r.status, 422) << b.field;
    EXPECT_NE(r.detail().find(b.field), std::string::npos) << r.detail();
  }
  EXPECT_EQ(client().post_json(ws_path(ann.user, "/automation/rules"), rule("evergreen", {}), vic.token).status, 403);

  const auto a = published(ann, "Evergreen one", true);
  const auto b = published(ann, "Evergreen two", true);
  (void)published(ann, "Just once", false);
  // max_per_day is set to 1, so each run queues at most one copy.
  auto made = client().post_json(ws_path(ann.user, "/automation/rules"),
                                 rule("evergreen", {{"max_per_day", 1}}, ann.brand_id), ann.user.token);
  ASSERT_EQ(made.status, 201) << made.body;
  const auto id = made.json().at("id").as_int64();
  EXPECT_TRUE(made.json().at("last_run_at").is_null());

  std::set<std::int64_t> recycled;
  // Two runs each create one copy. The newest copy is fetched by highest id and must be scheduled,
  // come from automation, and have a caption that no longer starts with "Evergreen". The rule's
  // ai_refresh defaults to true.
  for (int i = 0; i < 2; ++i) {
    auto r = run(ann.user, id);
    EXPECT_EQ(r.at("created").as_int64(), 1);
    auto copy = service().services().store.query_one(
        "SELECT id, status, scheduled_at, data FROM posts WHERE data LIKE '%recycled_from%' ORDER BY id DESC LIMIT 1");
    ASSERT_TRUE(copy);
    auto p = get_post(ann.user, copy->integer("id"));
    EXPECT_EQ(p.at("status"), "scheduled");
    EXPECT_EQ(p.at("source"), "automation");
    EXPECT_NE(p.at("variants").as_array()[0].at("caption").as_string().rfind("Evergreen", 0), 0u);  // reworded
    // recycled_from in the copy's data gives the original post's id. Collecting these ids shows
    // which originals were reused.
    recycled.insert(core::parse_object(copy->text("data")).at("recycled_from").as_int64());
  }
  EXPECT_EQ(recycled, (std::set<std::int64_t>{a, b}));  // each once, neither twice, the plain post never
  // After both evergreen posts have been reused within the 30-day cadence, a third run creates
  // nothing and explains why.
  auto done = run(ann.user, id);
  EXPECT_EQ(done.at("created").as_int64(), 0);
  EXPECT_NE(done.at("detail").as_string().find("No evergreen post is due"), std::string::npos);
  // Two copies queued one after the other take two different slots.
  EXPECT_EQ(count("SELECT COUNT(DISTINCT scheduled_at) FROM posts WHERE data LIKE '%recycled_from%'"), 2);

  // The contributor can list rules, and the list shows that the runs set last_run_at.
  auto listed = client().get(ws_path(ann.user, "/automation/rules"), vic.token).json().as_array();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_FALSE(listed[0].at("last_run_at").is_null());
  // Toggle turns off the enabled rule. After a delete (204), running that rule is a 404.
  auto off = client().post_json(ws_path(ann.user, "/automation/rules/" + std::to_string(id) + "/toggle"), json::object{},
                                ann.user.token);
  EXPECT_EQ(off.json().at("enabled"), false);
  EXPECT_EQ(client().request("DELETE", ws_path(ann.user, "/automation/rules/" + std::to_string(id)), "", {}, ann.user.token).status,
            204);
  EXPECT_EQ(client().post_json(ws_path(ann.user, "/automation/rules/" + std::to_string(id) + "/run"), json::object{},
                               ann.user.token).status,
            404);
}

// A daily recurring rule at 09:00 is run by three concurrent passes at four times: 08:59 is before
// the slot, 09:00 and 09:30 fall in the same slot, and the next day's 09:00 is a new slot. Exactly
// two runs and two copies must result.
TEST_F(ApiAutomation, AScheduledRuleRunsOncePerSlotAcrossProcesses) {
  auto ann = owner_with_mastodon();
  service().clock().set(*core::parse_iso_time("2025-06-02T08:00:00Z"));
  auto body = post(ann.brand_id, {variant("mastodon", "Weekly studio hours")});
  body["status"] = "draft";
  auto original = client().post_json(ws_path(ann.user, "/posts"), body, ann.user.token).json().at("id").as_int64();
  auto r = client().post_json(ws_path(ann.user, "/automation/rules"),
                              rule("recurring", {{"post_id", original}, {"interval", "daily"}}), ann.user.token);
  ASSERT_EQ(r.status, 201) << r.body;

  // Uses the aliasing constructor with an empty owner. Both extra App instances share the
  // service's clock, and no shared_ptr deletes it.
  std::shared_ptr<core::Clock> clock(std::shared_ptr<void>(), &service().clock());
  App a(service().app().config(), clock), b(service().app().config(), clock);
  a.start();
  b.start();
  for (const char* now : {"2025-06-02T08:59:00Z", "2025-06-02T09:00:00Z", "2025-06-02T09:30:00Z", "2025-06-03T09:00:00Z"}) {
    service().clock().set(*core::parse_iso_time(now));
    // The three passes race on the same store, so only coordination through the store can hold
    // each slot to one run.
    std::thread ta([&] { (void)api::run_automation_pass(a.services()); });
    std::thread tb([&] { (void)api::run_automation_pass(b.services()); });
    (void)api::run_automation_pass(service().services());
    ta.join();
    tb.join();
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM automation_runs"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM posts WHERE data LIKE '%recycled_from%'"), 2);  // one per day
}

TEST_F(ApiAutomation, ReplyRulesAreSeededOnceCheckedAndMatched) {
  auto ann = owner();
  auto eve = sign_up("Eve");
  auto vic = sign_up("Vic");
  service().services().store.exec("INSERT INTO members (workspace_id, user_id, role, data, created_at) VALUES (?, ?, 'viewer', '{}', ?)",
                                  {ann.user.workspace_id, vic.id, "2026-01-01T00:00:00Z"});
  const auto path = ws_path(ann.user, "/reply-rules");
  // A keyword list made of only a comma and spaces holds no keyword, so it is refused with a
  // detail that starts with "keyword".
  auto no_words = client().post_json(path, {{"name", "Prices"}, {"trigger", "keyword"}, {"keyword", " , "}, {"response", "See"}},
                                     ann.user.token);
  EXPECT_EQ(no_words.status, 422);
  EXPECT_EQ(no_words.detail().rfind("keyword", 0), 0u);
  EXPECT_EQ(client().post_json(path, {{"trigger", "any"}, {"response", ""}}, ann.user.token).status, 422);
  // An empty response is refused with 422, and a viewer may not create rules (403).
  EXPECT_EQ(client().post_json(path, {{"trigger", "any"}, {"response", "Hi"}}, vic.token).status, 403);

  auto seed = [&](json::value brand) {
    auto r = client().post_json(path + "/seed-defaults", {{"brand_id", brand}}, ann.user.token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json().at("created").as_int64();
  };
  // Seeding all-brands starters creates five rules, and seeding again creates none. Seeding for a
  // brand makes five separate rules for that brand.
  EXPECT_EQ(seed(nullptr), 5);
  EXPECT_EQ(seed(nullptr), 0);
  EXPECT_EQ(seed(ann.brand_id), 5);
  auto brand_rules = client().get(path + "?brand_id=" + std::to_string(ann.brand_id), ann.user.token).json().as_array();
  EXPECT_EQ(brand_rules.size(), 5u);

  auto match = [&](const std::string& text, json::value brand, const std::string& token) {
    auto r = client().post_json(path + "/match", {{"text", text}, {"brand_id", brand}}, token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  };
  // A viewer may still run match. The four texts each land on a different starter rule, ending
  // with the catch-all for a plain remark.
  EXPECT_EQ(match("How much is the big mug?", ann.brand_id, vic.token).at("name"), "Pricing question");
  EXPECT_EQ(match("Do you deliver to Lisbon?", nullptr, ann.user.token).at("name"), "Shipping & delivery");
  EXPECT_EQ(match("Open on Sundays?", nullptr, ann.user.token).at("name"), "Any question");
  EXPECT_EQ(match("Lovely glaze", nullptr, ann.user.token).at("name"), "Catch-all");

  // Switching the all-brands catch-all off leaves a plain remark unanswered there.
  const auto rules = client().get(path, ann.user.token).json();
  // Turns off only the trigger "any" rule with a null brand_id, leaving the brand's own copy
  // enabled.
  for (const auto& r : rules.as_array()) {
    if (r.at("trigger") == "any" && r.at("brand_id").is_null()) {
      auto off = client().patch_json(path + "/" + std::to_string(r.at("id").as_int64()), {{"enabled", false}}, ann.user.token);
      EXPECT_EQ(off.status, 200) << off.body;
    }
  }
  EXPECT_EQ(match("Lovely glaze", nullptr, ann.user.token).at("matched"), false);
  EXPECT_EQ(match("Lovely glaze", ann.brand_id, ann.user.token).at("name"), "Catch-all");  // the brand's own
  // Eve belongs to another workspace, so Ann's workspace is a 404 for her.
  EXPECT_EQ(client().post_json(ws_path(ann.user, "/reply-rules/match"), {{"text", "hi"}}, eve.token).status, 404);
}

class ApiAutomationWithoutAi : public ApiAutomation {
 protected:
  // The flag is set in the constructor, which gtest runs before SetUp, so it is already set when
  // the fixture builds the service.
  ApiAutomationWithoutAi() { with_ai_ = false; }
};

// A repost_top run without an AI provider still queues a copy. The copy keeps the original caption
// word for word, and the run's detail says the captions were kept.
TEST_F(ApiAutomationWithoutAi, ARefreshWithoutAProviderKeepsTheCaptionAndSaysSo) {
  auto ann = owner_with_mastodon();
  (void)published(ann, "Our best post", false);
  auto r = client().post_json(ws_path(ann.user, "/automation/rules"), rule("repost_top", {}, ann.brand_id), ann.user.token);
  ASSERT_EQ(r.status, 201) << r.body;
  auto out = run(ann.user, r.json().at("id").as_int64());
  EXPECT_EQ(out.at("created").as_int64(), 1);
  EXPECT_NE(out.at("detail").as_string().find("Captions kept"), std::string::npos);
  auto copy = service().services().store.scalar("SELECT id FROM posts WHERE data LIKE '%recycled_from%'");
  EXPECT_EQ(get_post(ann.user, copy).at("variants").as_array()[0].at("caption"), "Our best post");
}

}  // namespace
}  // namespace ztv::test
