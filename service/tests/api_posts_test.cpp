// Posts over real HTTP against a real store: validation with a detail per field, the status rules,
// roles, the monthly plan limit, posting slots in the workspace's zone, the pre-publish check and
// its AI caption fix.
#include <gtest/gtest.h>

#include "core/json_body.h"
#include "publishing_fixture.h"

namespace ztv::test {
namespace {

using namespace std::chrono_literals;

// Each test signs up a workspace owner with a brand through the fixture, builds request bodies
// with post() and variant(), sends them with client() to paths from ws_path(), and checks the
// status code and the JSON that comes back. Time-dependent checks read or set service().clock(),
// so "now", the past and posting slots are fixed by the test and not by the wall clock.
// ApiPostsLimited and ApiPostsWithAi change the service's config through configure_service before
// it starts, and each calls the base version first so the fixture's own settings stay in place.
// Checks on stored state go through the API, or straight to the store where a role has to be set
// up.
class ApiPosts : public PublishingTest {};

// One post goes through create, edit, list by status and delete, so each step reads what the step
// before it stored.
TEST_F(ApiPosts, KeepsAPostWithItsVariantsAndTimesInUtc) {
  auto ann = owner();
  auto when = iso(service().clock().now() + 8h);
  auto body = post(ann.brand_id, {variant("mastodon", "Fresh mugs are in."), variant("bluesky", "Mugs!")});
  // substr(0, 19) keeps the date and the HH:MM:SS wall time and drops the trailing Z, so the same
  // wall time is sent marked +05:30. For example, 14:00+05:30 is 08:30Z.
  body["scheduled_at"] = when.substr(0, 19) + "+05:30";  // an offset is read and stored as UTC
  // The first tag has a leading '#' and the second has none. The stored array checked below shows
  // the mark is dropped and both tags come back bare.
  body["variants"].as_array()[0].as_object()["hashtags"] = json::array{"#pottery", "handmade"};
  auto r = client().post_json(ws_path(ann.user, "/posts"), body, ann.user.token);
  ASSERT_EQ(r.status, 201) << r.body;
  auto p = r.json().as_object();
  auto id = p.at("id").as_int64();
  EXPECT_EQ(p.at("status"), "scheduled");
  // The expected instant is the sent wall time minus five and a half hours, because the service
  // reads the offset and converts to UTC before it stores and echoes the time.
  auto expected = *core::parse_iso_time(when) - 5h - 30min;
  EXPECT_EQ(p.at("scheduled_at"), json::value(iso(expected)));
  ASSERT_EQ(p.at("variants").as_array().size(), 2u);
  const auto& v0 = p.at("variants").as_array()[0].as_object();
  EXPECT_EQ(v0.at("platform"), "mastodon");
  EXPECT_EQ(v0.at("hashtags"), (json::array{"pottery", "handmade"}));
  // Fields the variant never set come back as empty strings, not null.
  EXPECT_EQ(v0.at("image_url"), "");
  EXPECT_EQ(v0.at("publish_error"), "");
  EXPECT_EQ(p.at("brand_id"), ann.brand_id);
  EXPECT_FALSE(p.at("brand_name").is_null());

  // An edit keeps the id of a network that stays, adds and drops the others.
  auto mastodon_id = v0.at("id").as_int64();
  // The edit lists x first and mastodon second, and leaves bluesky out. The answer follows the
  // request's order, so index 1 is the kept Mastodon variant, and its id must be unchanged.
  auto edit = post(ann.brand_id, {variant("x", "Short one"), variant("mastodon", "Fresh mugs, take two.")});
  edit["scheduled_at"] = iso(expected + 1h);
  auto u = client().put_json(ws_path(ann.user, "/posts/" + std::to_string(id)), edit, ann.user.token);
  ASSERT_EQ(u.status, 200) << u.body;
  auto edited = u.json();
  const auto& vs = edited.at("variants").as_array();
  ASSERT_EQ(vs.size(), 2u);
  EXPECT_EQ(vs[0].at("platform"), "x");
  EXPECT_EQ(vs[1].at("id").as_int64(), mastodon_id);
  EXPECT_EQ(vs[1].at("caption"), "Fresh mugs, take two.");

  // Filtering by status finds exactly this post, which shows the edit left it scheduled.
  auto list = client().get(ws_path(ann.user, "/posts?status=scheduled"), ann.user.token).json().as_array();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].at("id").as_int64(), id);

  // DELETE answers 204. The post then drops out of the plain list but still shows under
  // trashed=true with deleted_at set, so deleting moves it to the trash.
  EXPECT_EQ(client().request("DELETE", ws_path(ann.user, "/posts/" + std::to_string(id)), "", {}, ann.user.token).status,
            204);
  EXPECT_EQ(client().get(ws_path(ann.user, "/posts"), ann.user.token).json().as_array().size(), 0u);
  auto trash = client().get(ws_path(ann.user, "/posts?trashed=true"), ann.user.token).json().as_array();
  ASSERT_EQ(trash.size(), 1u);
  EXPECT_FALSE(trash[0].at("deleted_at").is_null());
}

// Each case breaks one field of an otherwise valid post. A 422 whose detail starts with the
// expected text therefore shows that the service names the field that failed.
TEST_F(ApiPosts, BadPayloadsAreAnsweredWithTheFieldAtFault) {
  auto ann = owner();
  auto future = iso(service().clock().now() + 1h);
  auto past = iso(service().clock().now() - 2min);
  // Builds a valid one-variant Mastodon post due in an hour, then applies the case's change. The
  // time is in the future so that only the changed field can fail.
  auto with = [&](std::function<void(json::object&)> change) {
    auto p = post(ann.brand_id, {variant("mastodon", "Hello")});
    p["scheduled_at"] = future;
    change(p);
    return p;
  };
  auto& ann_user = ann.user;
  struct Case {
    const char* what;
    json::object body;
    const char* detail_starts;
  } cases[] = {
      {"unknown network", with([](json::object& p) { p["variants"].as_array()[0].as_object()["platform"] = "myspace"; }),
       "variants[0].platform \"myspace\" is not a network"},
      {"caption over the limit", with([](json::object& p) {
         // The added Bluesky variant sits at index 1. Its 301 characters are one more than the 300
         // named in the expected detail.
         p["variants"].as_array().push_back(variant("bluesky", std::string(301, 'a')));
       }),
       "variants[1].caption is 301 characters; Bluesky allows 300."},
      {"time in the past", with([&](json::object& p) { p["scheduled_at"] = past; }),
       "scheduled_at is in the past."},
      {"time that is no time", with([](json::object& p) { p["scheduled_at"] = "tomorrow at nine"; }),
       "scheduled_at must be a date and time in UTC"},
      {"no networks", with([](json::object& p) { p["variants"] = json::array(); }), "variants must name at least one network."},
      {"a network twice", with([](json::object& p) { p["variants"].as_array().push_back(variant("mastodon", "again")); }),
       "variants[1].platform \"mastodon\" is listed twice"},
      {"images and a video", with([](json::object& p) {
         auto& v = p["variants"].as_array()[0].as_object();
         v["images"] = json::array{"https://example.org/a.png"};
         v["video_url"] = "https://example.org/a.mp4";
       }),
       "variants[0].video_url can't be sent with images"},
      {"media that is no address", with([](json::object& p) {
         p["variants"].as_array()[0].as_object()["images"] = json::array{"file:///etc/passwd"};
       }),
       "variants[0].images must be a web address"},
      {"a status the service sets", with([](json::object& p) { p["status"] = "published"; }), "status must be one of"},
      {"a brand of another workspace", with([](json::object& p) { p["brand_id"] = 999999; }),
       "brand_id is not a brand of this workspace."},
  };
  // Only the start of the detail is compared, so the service may add more text after it without
  // breaking a case.
  for (const auto& c : cases) {
    auto r = client().post_json(ws_path(ann_user, "/posts"), c.body, ann_user.token);
    EXPECT_EQ(r.status, 422) << c.what << ": " << r.body;
    EXPECT_TRUE(r.detail().starts_with(c.detail_starts)) << c.what << ": " << r.detail();
  }
  // The body stops mid-array, so it cannot be parsed. That gives 400, which is kept apart from the
  // 422 used for well-formed JSON with a bad field.
  auto not_json = client().request("POST", ws_path(ann_user, "/posts"), "{\"variants\": [", {"Content-Type: application/json"},
                                   ann_user.token);
  EXPECT_EQ(not_json.status, 400);
  // The list is read only after every refused request. An empty list shows that none of them left
  // a post behind, not even partly.
  EXPECT_EQ(client().get(ws_path(ann_user, "/posts"), ann_user.token).json().as_array().size(), 0u)
      << "nothing may be stored from a refused request";

  // A draft keeps whatever the user wrote, even over a network's limit.
  auto draft = post(ann.brand_id, {variant("x", std::string(400, 'x'))});
  // A 400-character caption on x would be refused for a scheduled post. As a draft the same body
  // is accepted with 201.
  draft["status"] = "draft";
  EXPECT_EQ(client().post_json(ws_path(ann_user, "/posts"), draft, ann_user.token).status, 201);
}

// Each round saves a different default_posting_action, then creates a post that has neither a time
// nor a status. "custom" leaves it a draft with no time. "now" and "next_available" both schedule
// it with a time.
TEST_F(ApiPosts, WithoutATimeTheWorkspacesDefaultPostingActionDecides) {
  auto ann = owner();
  struct Case {
    const char* action;
    const char* status;
    bool has_time;
  } cases[] = {{"custom", "draft", false}, {"now", "scheduled", true}, {"next_available", "scheduled", true}};
  for (const auto& c : cases) {
    auto s = client().put_json(ws_path(ann.user, "/settings"), {{"default_posting_action", c.action}}, ann.user.token);
    ASSERT_EQ(s.status, 200) << s.body;
    auto r = client().post_json(ws_path(ann.user, "/posts"), post(ann.brand_id, {variant("mastodon", "hi")}), ann.user.token);
    ASSERT_EQ(r.status, 201) << r.body;
    EXPECT_EQ(r.json().at("status"), c.status) << c.action;
    EXPECT_EQ(!r.json().at("scheduled_at").is_null(), c.has_time) << c.action;
  }
  // Queued posts fill consecutive slots: the next free slot skips the one just taken.
  auto slots = client().get(ws_path(ann.user, "/settings/next-slots?count=2"), ann.user.token).json();
  // After the rounds, two posts hold times. The first slot offered must differ from the first
  // listed post's time.
  auto posts = client().get(ws_path(ann.user, "/posts"), ann.user.token).json().as_array();
  EXPECT_NE(slots.at("slots").as_array()[0].at("utc_iso"), posts[0].at("scheduled_at"));
}

// A contributor may save drafts and posts awaiting approval. Scheduling, publishing one post and
// publishing a batch are each refused with 403.
TEST_F(ApiPosts, RolesDecideWhoMaySchedule) {
  auto ann = owner();
  auto cole = sign_up("Cole");
  auto& store = service().services().store;
  // The second user joins the owner's workspace as a contributor through a members row written
  // directly to the store, with an empty data object and the service clock's time.
  store.exec("INSERT INTO members (workspace_id, user_id, role, data, created_at) VALUES (?, ?, 'contributor', '{}', ?)",
             {ann.user.workspace_id, cole.id, service().clock().now_text()});
  auto as_cole = [&](json::object body) {
    return client().post_json(ws_path(ann.user, "/posts"), body, cole.token);
  };
  auto draft = post(ann.brand_id, {variant("mastodon", "From Cole")});
  draft["status"] = "draft";
  EXPECT_EQ(as_cole(draft).status, 201);
  draft["status"] = "pending_approval";
  auto pending = as_cole(draft);
  EXPECT_EQ(pending.status, 201);
  auto scheduled = post(ann.brand_id, {variant("mastodon", "From Cole")});
  scheduled["scheduled_at"] = iso(service().clock().now() + 1h);
  auto refused = as_cole(scheduled);
  EXPECT_EQ(refused.status, 403);
  // The refusal carries a non-empty detail that a client can show.
  EXPECT_FALSE(refused.detail().empty());
  auto id = std::to_string(pending.json().at("id").as_int64());
  EXPECT_EQ(client().post_json(ws_path(ann.user, "/posts/" + id + "/publish"), json::object{}, cole.token).status, 403);
  EXPECT_EQ(client().post_json(ws_path(ann.user, "/posts/publish-batch"), {{"posts", json::array{scheduled}}}, cole.token).status,
            403);

  // Someone else's workspace does not exist for Eve.
  auto eve = sign_up("Eve");
  // A signed-in outsider gets 404 for the owner's workspace path. They also get 404 for the
  // owner's post id under their own workspace, and when they try to create a post in the owner's
  // workspace.
  EXPECT_EQ(client().get(ws_path(ann.user, "/posts/" + id), eve.token).status, 404);
  EXPECT_EQ(client().get(ws_path(eve, "/posts/" + id), eve.token).status, 404);
  EXPECT_EQ(client().post_json(ws_path(ann.user, "/posts"), draft, eve.token).status, 404);
  // With no token at all the answer is 401, not the 404 that a signed-in outsider gets.
  EXPECT_EQ(client().get(ws_path(ann.user, "/posts"), "").status, 401);
}

// Caps posts per month at two. The base configure_service runs first, so only this limit differs
// from the usual setup.
class ApiPostsLimited : public ApiPosts {
 protected:
  void configure_service(core::Config& c) override {
    ApiPosts::configure_service(c);
    c.plan_limits["posts_per_month"] = 2;
  }
};

// With a limit of two: the first draft brings the count to one. A batch of two would make three,
// so the whole batch is refused with 402. The next single post still fits, which shows the refused
// batch stored nothing. The post after that would be the third and is refused.
TEST_F(ApiPostsLimited, TheMonthlyPostLimitAnswers402) {
  auto ann = owner();
  auto draft = post(ann.brand_id, {variant("mastodon", "one")});
  draft["status"] = "draft";
  EXPECT_EQ(client().post_json(ws_path(ann.user, "/posts"), draft, ann.user.token).status, 201);
  auto batch = client().post_json(ws_path(ann.user, "/posts/publish-batch"), {{"posts", json::array{draft, draft}}},
                                  ann.user.token);
  EXPECT_EQ(batch.status, 402) << batch.body;
  EXPECT_EQ(client().post_json(ws_path(ann.user, "/posts"), draft, ann.user.token).status, 201);
  auto over = client().post_json(ws_path(ann.user, "/posts"), draft, ann.user.token);
  EXPECT_EQ(over.status, 402);
  EXPECT_NE(over.detail().find("posts this month"), std::string::npos) << over.detail();
}

// The clock is set on a Friday at 12:00Z. In New York that is 07:00, on UTC-5. From the Sunday the
// offset is UTC-4, so slots on the Monday and on the next Friday convert with one hour less.
TEST_F(ApiPosts, NextSlotsFollowTheScheduleZoneAcrossDaylightSaving) {
  auto ann = owner();
  // Friday 2025-03-07 12:00Z. New York moves to daylight time on Sunday 2025-03-09.
  service().clock().set(*core::parse_iso_time("2025-03-07T12:00:00Z"));
  // All seven days start switched off with no slots, so the first lookup has to report
  // configured=false and an empty list.
  json::object days;
  for (const char* d : {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"})
    days[d] = json::object{{"on", false}, {"slots", json::array()}};
  // Each save also sets the 24-hour time format, which the slot label checked below relies on.
  auto put = [&](json::object schedule) {
    auto r = client().put_json(ws_path(ann.user, "/settings"), {{"posting_schedule", schedule}, {"time_format", "24h"}},
                               ann.user.token);
    ASSERT_EQ(r.status, 200) << r.body;
  };
  put({{"timezone", "America/New_York"}, {"days", days}});
  auto none = client().get(ws_path(ann.user, "/settings/next-slots"), ann.user.token).json();
  EXPECT_EQ(none.at("configured"), false);
  EXPECT_TRUE(none.at("slots").as_array().empty());

  // Friday gets two slots and Monday one. The weekend and the other weekdays stay off, so the
  // third slot is on the following Friday.
  days["friday"] = json::object{{"on", true}, {"slots", json::array{"06:00", "09:00"}}};
  days["monday"] = json::object{{"on", true}, {"slots", json::array{"09:00"}}};
  put({{"timezone", "America/New_York"}, {"days", days}});
  auto r = client().get(ws_path(ann.user, "/settings/next-slots?count=3"), ann.user.token).json();
  EXPECT_EQ(r.at("configured"), true);
  auto slots = r.at("slots").as_array();
  ASSERT_EQ(slots.size(), 3u);
  EXPECT_EQ(slots[0].at("utc_iso"), "2025-03-07T14:00:00Z");  // 06:00 EST has passed (11:00Z); 09:00 EST
  EXPECT_EQ(slots[1].at("utc_iso"), "2025-03-10T13:00:00Z");  // Monday 09:00 EDT
  EXPECT_EQ(slots[2].at("utc_iso"), "2025-03-14T10:00:00Z");  // next Friday 06:00 EDT
  // The label shows the slot in the schedule's zone and in the 24-hour format, not the UTC time.
  EXPECT_EQ(slots[0].at("label"), "Fri, Mar 7 at 09:00");

  // A slot a scheduled post holds is skipped.
  auto taken = post(ann.brand_id, {variant("mastodon", "in the slot")});
  // The post sits exactly on the first slot's UTC instant. The next lookup therefore skips it and
  // moves on to Monday.
  taken["scheduled_at"] = "2025-03-07T14:00:00Z";
  ASSERT_EQ(client().post_json(ws_path(ann.user, "/posts"), taken, ann.user.token).status, 201);
  auto after = client().get(ws_path(ann.user, "/settings/next-slots?count=1"), ann.user.token).json();
  EXPECT_EQ(after.at("slots").as_array()[0].at("utc_iso"), "2025-03-10T13:00:00Z");

  // Kolkata has no daylight time and a half-hour offset.
  put({{"timezone", "Asia/Kolkata"}, {"days", days}});
  // The clock has not moved, so it is 17:30 on the Friday in Kolkata (UTC+5:30) and both Friday
  // slots have passed. Monday 09:00 there is 03:30Z.
  auto k = client().get(ws_path(ann.user, "/settings/next-slots?count=1"), ann.user.token).json();
  EXPECT_EQ(k.at("slots").as_array()[0].at("utc_iso"), "2025-03-10T03:30:00Z");
  // A count of zero is refused with 422, not answered with an empty list.
  EXPECT_EQ(client().get(ws_path(ann.user, "/settings/next-slots?count=0"), ann.user.token).status, 422);
}

// Only Mastodon is connected. The Mastodon caption is 501 characters, Bluesky has no account, and
// the Instagram variant has no image. Each of these should come back as one error issue from the
// check.
TEST_F(ApiPosts, PreflightNamesWhatWouldFail) {
  auto ann = owner();
  connect(ann.user, "mastodon", ann.brand_id);
  auto p = post(ann.brand_id, {variant("mastodon", std::string(501, 'm')), variant("bluesky", "hi"),
                               variant("instagram", "no picture")});
  auto r = client().post_json(ws_path(ann.user, "/posts/preflight"), {{"posts", json::array{p}}, {"publish", true}},
                              ann.user.token);
  ASSERT_EQ(r.status, 200) << r.body;
  std::map<std::string, std::string> codes;  // platform+code → severity
  auto answer = r.json();
  // Each key joins platform and code, so the same code on two networks stays apart. Every issue
  // must also carry the brand and a non-empty message.
  for (const auto& i : answer.at("issues").as_array()) {
    codes[std::string(i.at("platform").as_string()) + ":" + std::string(i.at("code").as_string())] =
        i.at("severity").as_string();
    EXPECT_EQ(i.at("brand_id"), ann.brand_id);
    EXPECT_FALSE(i.at("message").as_string().empty());
  }
  EXPECT_EQ(codes["mastodon:too_long"], "error");
  EXPECT_EQ(codes["bluesky:no_account"], "error");
  EXPECT_EQ(codes["instagram:needs_media"], "error");
  // Mastodon is connected, so it must not be reported as lacking an account. Its only problem here
  // is length.
  EXPECT_FALSE(codes.contains("mastodon:no_account"));
  EXPECT_EQ(r.json().at("counts").at("error").as_int64(), static_cast<std::int64_t>(codes.size()));
}

// With no AI settings the fix answers 503, with a detail that names the missing provider. The
// unknown platform still gets 422 in the same setup, so that check answers before the provider is
// needed.
TEST_F(ApiPosts, CaptionFixSaysClearlyWhenNoAiIsConfigured) {
  auto ann = owner();
  auto r = client().post_json(ws_path(ann.user, "/posts/autofix-caption"),
                              {{"caption", std::string(400, 'b')}, {"platform", "bluesky"}}, ann.user.token);
  EXPECT_EQ(r.status, 503);
  EXPECT_NE(r.detail().find("AI provider is not configured"), std::string::npos) << r.detail();
  auto unknown = client().post_json(ws_path(ann.user, "/posts/autofix-caption"), {{"caption", "x"}, {"platform", "fax"}},
                                    ann.user.token);
  EXPECT_EQ(unknown.status, 422);
}

// The AI settings point at the fake server's "ai" endpoint with a fixed key. Caption fixes and any
// other AI calls are therefore recorded by the fake.
class ApiPostsWithAi : public ApiPosts {
 protected:
  void configure_service(core::Config& c) override {
    ApiPosts::configure_service(c);
    c.extra["ai-provider"] = "openai";
    c.extra["ai-base-url"] = fakes().url("ai");
    c.extra["ai-api-key"] = "fake-ai-key";
  }
};

TEST_F(ApiPostsWithAi, CaptionFixShortensToTheNetworksLimit) {
  auto ann = owner();
  std::string longer;
  while (longer.size() < 420) longer += "Handmade mugs, glazed by hand in small batches. ";
  auto r = client().post_json(ws_path(ann.user, "/posts/autofix-caption"), {{"caption", longer}, {"platform", "bluesky"}},
                              ann.user.token);
  ASSERT_EQ(r.status, 200) << r.body;
  auto fixed = std::string(r.json().at("caption").as_string());
  EXPECT_FALSE(fixed.empty());
  // utf8_length counts characters, not bytes, and the limit is counted the same way.
  EXPECT_LE(core::utf8_length(fixed), 300u);
  bool asked = false;  // the brand's own analysis may ask the AI too
  // Several AI requests may have been recorded, so it is enough that any one of them contains the
  // shortening prompt.
  for (const auto& req : fakes().requests("ai", "/v1/chat/completions"))
    asked = asked || json::serialize(req.at("body")).find("Shorten this Bluesky caption") != std::string::npos;
  EXPECT_TRUE(asked);

  auto p = post(ann.brand_id, {variant("bluesky", longer)});
  auto check = client().post_json(ws_path(ann.user, "/posts/preflight"), {{"posts", json::array{p}}}, ann.user.token);
  bool fixable = false;
  auto checked = check.json();
  for (const auto& i : checked.at("issues").as_array()) {
    // Only the Bluesky variant is checked, so at most one too_long issue is expected. With an AI
    // configured, it must be marked autofixable.
    if (i.at("code") == "too_long") fixable = i.at("autofixable").as_bool();
  }
  EXPECT_TRUE(fixable);
}

}  // namespace
}  // namespace ztv::test
