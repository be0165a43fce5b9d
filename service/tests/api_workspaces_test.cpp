// Workspaces, their settings, the shared guard and the handling of bad input.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "core/clock.h"
#include "core/limits.h"
#include "store/store.h"
#include "support/test_service.h"

namespace ztv::test {
namespace {

// Tests that change settings compare the raw stored text before and after to prove a refused
// request wrote nothing.
class ApiWorkspaces : public ServiceTest {
 protected:
  std::string stored_settings(const TestUser& u) {
    // The arrow assumes the workspace row exists, which holds for any signed-up user.
    return service().services().store.query_one("SELECT settings FROM workspaces WHERE id = ?", {u.workspace_id})->text(0);
  }
};

// Bob sees three workspaces: Ann's where he is a publisher, the one he signed up with and the one
// he just made.
TEST_F(ApiWorkspaces, ListShowsOnlyTheCallersWorkspacesWithTheirRole) {
  auto ann = sign_up("Ann");
  auto bob = sign_up("Bob");
  add_member(ann, bob, "publisher");
  auto r = client().post_json("/api/workspaces", {{"name", "Side project"}}, bob.token);
  ASSERT_EQ(r.status, 201) << r.body;

  auto list = client().get("/api/workspaces", bob.token).json().as_array();
  ASSERT_EQ(list.size(), 3u);
  std::map<std::string, std::string> roles;
  for (const auto& w : list) roles[std::string(w.at("name").as_string())] = std::string(w.at("role").as_string());
  EXPECT_EQ(roles["Ann's workspace"], "publisher");
  EXPECT_EQ(roles["Bob's workspace"], "owner");
  EXPECT_EQ(roles["Side project"], "owner");
  // Ann sees only her own, not Bob's side project.
  EXPECT_EQ(client().get("/api/workspaces", ann.token).json().as_array().size(), 1u);
}

TEST_F(ApiWorkspaces, SettingsStartFromDefaultsAndPutDeepMerges) {
  auto ann = sign_up("Ann");
  auto path = ws_path(ann, "/settings");
  auto initial = client().get(path, ann.token).json();
  EXPECT_EQ(initial.at("time_format"), "12h");
  EXPECT_EQ(initial.at("branding").at("enabled"), false);
  EXPECT_EQ(initial.at("onboarding").at("done"), false);
  EXPECT_EQ(initial.at("notifications").at("post_failures"), true);
  // Defaults give each day three posting slots.
  EXPECT_EQ(initial.at("posting_schedule").at("days").at("monday").at("slots").as_array().size(), 3u);

  // A first PUT turns Monday off, so the second PUT can show that an earlier change inside the
  // same object survives.
  ASSERT_EQ(client().put_json(path, {{"posting_schedule", {{"days", {{"monday", {{"on", false}}}}}}}}, ann.token).status,
            200);
  auto patch = boost::json::parse(R"({"branding":{"accent":"#ff8800"},
      "posting_schedule":{"days":{"monday":{"slots":["18:30","07:15"]}}},
      "notifications":{"push":{"weekly_report_card":true}},
      "onboarding":{"role":"owner","done":true}})");
  auto put = client().put_json(path, patch, ann.token);
  ASSERT_EQ(put.status, 200) << put.body;

  auto s = client().get(path, ann.token).json();
  EXPECT_EQ(s, put.json()) << "PUT answers the merged record";
  auto monday = s.at("posting_schedule").at("days").at("monday");
  EXPECT_EQ(monday.at("on"), false) << "an earlier change inside the same object survives";
  // Lists are replaced, not merged, and sorted: ["18:30","07:15"] is stored as ["07:15","18:30"].
  EXPECT_EQ(monday.at("slots"), boost::json::parse(R"(["07:15","18:30"])")) << "lists replace, sorted";
  EXPECT_EQ(s.at("posting_schedule").at("days").at("tuesday").at("slots").as_array().size(), 3u);
  EXPECT_EQ(s.at("branding").at("accent"), "#ff8800");
  EXPECT_EQ(s.at("branding").at("enabled"), false);
  EXPECT_EQ(s.at("notifications").at("push").at("weekly_report_card"), true);
  EXPECT_EQ(s.at("notifications").at("push").at("post_failures"), true);
  EXPECT_EQ(s.at("onboarding").at("done"), true);
  // Keys the patch left out keep their defaults, even inside objects it touched.
  EXPECT_EQ(s.at("onboarding").at("goal"), "");
}

TEST_F(ApiWorkspaces, SettingsPatchesAreValidatedNamingTheField) {
  auto ann = sign_up("Ann");
  auto path = ws_path(ann, "/settings");
  auto before = stored_settings(ann);
  struct Case {
    const char* patch;
    const char* detail;
  } cases[] = {
      {R"({"time_format":"25h"})", "time_format must be one of: 12h, 24h."},
      {R"({"favourite_colour":"red"})", "favourite_colour is not a setting."},
      {R"({"branding":{"accent":"orange"}})", "branding.accent must be a colour like #1a2b3c."},
      {R"({"branding":{"enabled":"yes"}})", "branding.enabled must be true or false."},
      {R"({"branding":"on"})", "branding must be an object."},
      {R"({"notifications":{"post_failures":1}})", "notifications.post_failures must be true or false."},
      {R"({"notifications":{"push":{"nope":true}}})", "notifications.push.nope is not a setting."},
      {R"({"posting_schedule":{"days":{"funday":{"on":true}}}})", "posting_schedule.days.funday is not a day of the week."},
      {R"({"posting_schedule":{"days":{"monday":{"slots":["9:00"]}}}})",
       "posting_schedule.days.monday.slots must hold times written as HH:MM."},
      {R"({"posting_schedule":{"days":{"monday":{"slots":["24:00"]}}}})",
       "posting_schedule.days.monday.slots must hold times written as HH:MM."},
      {R"({"onboarding":{"done":"true"}})", "onboarding.done must be true or false."},
  };
  // Each bad patch is refused with 422 and a detail naming the full dotted path to the field.
  for (const auto& c : cases) {
    auto r = client().put_json(path, boost::json::parse(c.patch), ann.token);
    EXPECT_EQ(r.status, 422) << c.patch;
    EXPECT_EQ(r.detail(), c.detail) << c.patch;
  }
  EXPECT_EQ(stored_settings(ann), before) << "nothing was stored";
}

TEST_F(ApiWorkspaces, OneUserCannotReachAnothersWorkspace) {
  auto ann = sign_up("Ann");
  auto eve = sign_up("Eve");
  ASSERT_EQ(client().put_json(ws_path(ann, "/settings"), {{"timezone", "Europe/Paris"}}, ann.token).status, 200);
  auto before = stored_settings(ann);

  auto read = client().get(ws_path(ann, "/settings"), eve.token);
  // 404 rather than 403, so a stranger cannot tell another's workspace from one that does not
  // exist.
  EXPECT_EQ(read.status, 404);
  EXPECT_EQ(read.detail(), "Workspace not found.");
  // The refusal body carries none of the stored settings.
  EXPECT_EQ(read.body.find("Europe/Paris"), std::string::npos);
  EXPECT_EQ(client().put_json(ws_path(ann, "/settings"), {{"timezone", "UTC"}}, eve.token).status, 404);
  EXPECT_EQ(client().get("/api/workspaces/999999/settings", eve.token).status, 404)
      << "a workspace that does not exist looks the same";
  EXPECT_EQ(stored_settings(ann), before);
}

TEST_F(ApiWorkspaces, RolesBelowManagerMayReadButNotChangeSettings) {
  auto ann = sign_up("Ann");
  auto vic = sign_up("Vic");
  add_member(ann, vic, "viewer");
  EXPECT_EQ(client().get(ws_path(ann, "/settings"), vic.token).status, 200);
  auto put = client().put_json(ws_path(ann, "/settings"), {{"timezone", "UTC"}}, vic.token);
  EXPECT_EQ(put.status, 403);
  EXPECT_FALSE(put.detail().empty());
  // The role is changed straight in the store; the same token then succeeds, so the role is read
  // on each request.
  service().services().store.exec("UPDATE members SET role = 'admin' WHERE user_id = ?", {vic.id});
  EXPECT_EQ(client().put_json(ws_path(ann, "/settings"), {{"timezone", "UTC"}}, vic.token).status, 200);
}

TEST_F(ApiWorkspaces, BadInputGetsAClearDetailAndChangesNothing) {
  auto ann = sign_up("Ann");
  auto settings = ws_path(ann, "/settings");
  auto before = stored_settings(ann);
  auto workspaces_before = service().services().store.scalar("SELECT COUNT(*) FROM workspaces");
  // 17 << 20 is 17,825,792 bytes, a body sized to draw 413.
  std::string big(17u << 20, 'x');
  struct Case {
    std::string method, path, body;
    long status;
  } cases[] = {
      {"PUT", settings, "{\"timezone\": ", 400},
      {"PUT", settings, "[]", 422},
      {"PUT", settings, "{\"timezone\": 7}", 422},
      {"PUT", settings, "{\"timezone\": \"" + std::string(65, 'z') + "\"}", 422},
      {"PUT", settings, "\xff\xfe{}", 400},
      {"PUT", settings, big, 413},
      {"POST", "/api/workspaces", "{\"name\": {\"nested\": true}}", 422},
      {"POST", "/api/workspaces", "{}", 422},
      {"GET", "/api/workspaces/abc/settings", "", 404},
      {"GET", "/api/workspaces/-1/settings", "", 404},
      {"GET", "/api/workspaces/99999999999999999999999/settings", "", 404},
      {"GET", "/api/no-such-thing", "", 404},
      {"DELETE", "/api/workspaces", "", 405},
      {"GET", "/api/workspaces/%zz/settings", "", 400},
  };
  for (const auto& c : cases) {
    // The JSON content type is sent with every case, including GETs.
    auto r = client().request(c.method, c.path, c.body, {"Content-Type: application/json"}, ann.token);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << " " << c.body.substr(0, 40) << " " << r.error;
    // Every error, from malformed JSON to an unknown route, wrong method or bad percent-encoding,
    // must carry a detail.
    EXPECT_FALSE(r.detail().empty()) << c.method << " " << c.path << ": " << r.body.substr(0, 200);
  }
  EXPECT_EQ(stored_settings(ann), before);
  // No failed POST created a workspace.
  EXPECT_EQ(service().services().store.scalar("SELECT COUNT(*) FROM workspaces"), workspaces_before);
  EXPECT_EQ(client().get(settings, ann.token).status, 200) << "the service is still well";
}

TEST_F(ApiWorkspaces, WorkspaceCountsComeFromTheFamiliesThatOwnThem) {
  auto ann = sign_up("Ann");
  // The counter ignores the store and ids and always returns 4, so the listed brand_count must
  // come from it.
  service().services().limits.define_counter("brands", [](store::Db&, std::int64_t, std::int64_t) { return 4; });
  auto ws = client().get("/api/workspaces", ann.token).json().as_array()[0];
  EXPECT_EQ(ws.at("brand_count"), 4);
  EXPECT_EQ(ws.at("account_count"), 0);
}

// The plan here allows two workspaces.
class ApiWorkspaceLimits : public ServiceTest {
  ServiceOptions options() override {
    return {.configure = [](core::Config& c) { c.plan_limits["workspaces"] = 2; }};
  }
};

// Signing up makes the first workspace, so the second is allowed and the third is refused.
TEST_F(ApiWorkspaceLimits, CreatingBeyondThePlanIs402) {
  auto ann = sign_up("Ann");
  EXPECT_EQ(client().post_json("/api/workspaces", {{"name", "Second"}}, ann.token).status, 201);
  auto r = client().post_json("/api/workspaces", {{"name", "Third"}}, ann.token);
  EXPECT_EQ(r.status, 402);
  EXPECT_EQ(r.detail(), "Your plan allows 2 workspaces. Upgrade your plan to add more.");
  // The refused request left the count at two.
  EXPECT_EQ(client().get("/api/workspaces", ann.token).json().as_array().size(), 2u);
}

}  // namespace
}  // namespace ztv::test
