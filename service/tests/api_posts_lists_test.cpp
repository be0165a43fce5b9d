// What the post lists, the Trash and the calendar ask of the service: every post of a list in
// pages, the calendar's light projection, recycling, the Trash with its 30-day purge, clearing
// unpublished posts, and the holiday caption; over real HTTP against a real store.
#include <gtest/gtest.h>

#include <set>

#include "api/posts/trash.h"
#include "api/posts/zone.h"
#include "core/json_body.h"
#include "core/jobs.h"
#include "http/request.h"
#include "publishing_fixture.h"

namespace ztv::test {
namespace {

using namespace std::chrono_literals;

class ApiPostLists : public PublishingTest {
 protected:
  // Fills in a concept when the caller gives none. On any status other than 201 it records the
  // failure and returns 0, so later calls aim at an id that does not exist.
  std::int64_t make(const TestUser& u, json::object body) {
    if (!body.contains("concept")) body["concept"] = "A post";
    auto r = client().post_json(ws_path(u, "/posts"), body, u.token);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.json().at("id").as_int64() : 0;
  }
  std::int64_t draft(const TestUser& u, const std::string& caption, const std::string& platform = "mastodon") {
    return make(u, {{"status", "draft"}, {"variants", json::array{variant(platform, caption)}}});
  }
  // No status is sent, so the post's status follows from scheduled_at; the restore test reads it
  // back as "scheduled".
  std::int64_t scheduled(const TestUser& u, core::TimePoint at, const std::string& platform = "mastodon") {
    return make(u, {{"scheduled_at", iso(at)}, {"variants", json::array{variant(platform, "Later")}}});
  }
  HttpResult call(const TestUser& u, const std::string& method, const std::string& rest) {
    // POST sends "{}" so the JSON body parser has something to accept, while other verbs send no
    // body.
    return client().request(method, ws_path(u, rest), method == "POST" ? "{}" : "", {"Content-Type: application/json"}, u.token);
  }
  // The local `at` in the expiry test shadows this helper there.
  static std::string at(std::int64_t id, const std::string& rest = "") { return "/posts/" + std::to_string(id) + rest; }
  json::array list(const TestUser& u, const std::string& query = "") {
    return client().get(ws_path(u, "/posts" + query), u.token).json().as_array();
  }
  // Marks a post as sent: published, with its network's live link.
  void mark_published(std::int64_t id) {
    // Writes straight to the store instead of publishing, giving the post a published status, a
    // published_at of the fake clock's now, and a fixed external_url on every variant.
    auto& store = service().services().store;
    store.exec("UPDATE posts SET status = 'published', published_at = ? WHERE id = ?", {service().clock().now_text(), id});
    store.exec("UPDATE post_variants SET state = 'published', external_url = 'https://example.test/1' WHERE post_id = ?", {id});
  }
};

TEST_F(ApiPostLists, ListsEveryPostAndPagesThroughThem) {
  auto ann = sign_up("Ann");
  json::array items;
  // 520 bulk items are sent as one request of 500 and one of 20. With the scheduled post that
  // makes 521 posts.
  for (int i = 0; i < 520; ++i) items.push_back({{"caption", "Post " + std::to_string(i)}, {"platform", "bluesky"}});
  ASSERT_EQ(client().post_json(ws_path(ann, "/posts/bulk"), {{"items", json::array(items.begin(), items.begin() + 500)}}, ann.token).status, 201);
  ASSERT_EQ(client().post_json(ws_path(ann, "/posts/bulk"), {{"items", json::array(items.begin() + 500, items.end())}}, ann.token).status, 201);
  auto sched = scheduled(ann, service().clock().now() + 5h);

  // With no limit the list returns all 521 posts.
  EXPECT_EQ(list(ann).size(), 521u);
  std::set<std::int64_t> seen;
  std::string cursor;
  // The cursor is the last id of the previous page. 521 posts at 200 per page come back as 200,
  // 200 and 121, and the short page ends the loop; the 10-page bound stops a cursor that never
  // advances.
  for (int page = 0; page < 10; ++page) {
    auto part = list(ann, "?limit=200" + cursor);
    for (const auto& p : part) seen.insert(p.at("id").as_int64());
    if (part.size() < 200) break;
    cursor = "&cursor=" + std::to_string(part.back().at("id").as_int64());
  }
  // 521 distinct ids mean the pages neither overlapped nor skipped a post.
  EXPECT_EQ(seen.size(), 521u);

  // The status filter takes a comma-separated list, and only the scheduled post matches.
  auto drafts_and_scheduled = list(ann, "?status=scheduled,approved");
  ASSERT_EQ(drafts_and_scheduled.size(), 1u);
  EXPECT_EQ(drafts_and_scheduled[0].at("id").as_int64(), sched);
  // An unknown status and a zero limit are refused with 422.
  EXPECT_EQ(client().get(ws_path(ann, "/posts?status=sent"), ann.token).status, 422);
  EXPECT_EQ(client().get(ws_path(ann, "/posts?limit=0"), ann.token).status, 422);
}

TEST_F(ApiPostLists, CalendarItemsAreALightViewOfThePosts) {
  auto ann = sign_up("Ann");
  auto when = service().clock().now() + 26h;
  auto sched = make(ann, {{"concept", "Spring sale"}, {"scheduled_at", iso(when)},
                          {"variants", json::array{variant("mastodon", "Mugs"), variant("bluesky", "Mugs!")}}});
  auto pub = draft(ann, "Out already", "bluesky");
  mark_published(pub);
  auto waiting = make(ann, {{"status", "pending_approval"}, {"scheduled_at", iso(when + 1h)}, {"variants", json::array{variant("x", "Hm")}}});
  // The deleted draft goes to the Trash, which is why three items are expected rather than four.
  ASSERT_EQ(call(ann, "DELETE", at(draft(ann, "Gone"))).status, 204);

  auto r = client().get(ws_path(ann, "/posts/calendar/items"), ann.token);
  ASSERT_EQ(r.status, 200) << r.body;
  auto items = r.json().as_array();
  ASSERT_EQ(items.size(), 3u) << "the Trash is not on the calendar";
  std::map<std::int64_t, json::object> by_id;
  for (const auto& i : items) by_id[i.at("id").as_int64()] = i.as_object();
  const auto& s = by_id.at(sched);
  EXPECT_EQ(s.at("concept"), "Spring sale");
  // The date is the post's scheduled_at, in the same ISO form iso() produces.
  EXPECT_EQ(s.at("date"), json::value(iso(when)));
  // Platforms follow the order of the variants.
  EXPECT_EQ(s.at("platforms"), (json::array{"mastodon", "bluesky"}));
  // The post has not been published, so it has no links yet.
  EXPECT_EQ(s.at("links"), json::array());
  EXPECT_FALSE(s.contains("variants"));
  const auto& p = by_id.at(pub);
  // After mark_published the item carries the variant's live link, both at the top and per
  // platform in links.
  EXPECT_EQ(p.at("external_url"), "https://example.test/1");
  EXPECT_EQ(p.at("links").at(0).at("platform"), "bluesky");

  // A post waiting for review keeps waiting when it is moved to another day.
  auto moved = client().patch_json(ws_path(ann, at(waiting, "/schedule")), {{"scheduled_at", iso(when + 50h)}}, ann.token);
  ASSERT_EQ(moved.status, 200) << moved.body;
  EXPECT_EQ(moved.json().at("status"), "pending_approval");
  // A brand_id that is not a number is refused with 422.
  EXPECT_EQ(client().get(ws_path(ann, "/posts/calendar/items?brand_id=x"), ann.token).status, 422);
}

TEST_F(ApiPostLists, RecycleMakesAFreshDraftThatNamesItsSource) {
  auto ann = sign_up("Ann");
  auto when = service().clock().now() + 2h;
  // A post names only a category of its own workspace.
  auto tips = client().post_json(ws_path(ann, "/categories"), {{"name", "Tips"}}, ann.token).json().at("id").as_int64();
  // The source sets evergreen and pillar_id so the test can check that the copy keeps them.
  auto src = make(ann, {{"concept", "Evergreen tips"}, {"evergreen", true}, {"pillar_id", tips}, {"scheduled_at", iso(when)},
                        {"variants", json::array{variant("mastodon", "Tip one"), variant("bluesky", "Tip one!")}}});
  mark_published(src);
  // A publish error on one variant checks that the copy does not carry it over.
  service().services().store.exec("UPDATE post_variants SET publish_error = 'Bluesky refused' WHERE post_id = ? AND platform = 'bluesky'", {src});
  auto r = call(ann, "POST", at(src, "/recycle"));
  ASSERT_EQ(r.status, 201) << r.body;
  auto copy = r.json().as_object();
  EXPECT_NE(copy.at("id").as_int64(), src);
  EXPECT_EQ(copy.at("status"), "draft");
  // The copy is an unscheduled draft, whatever the source's time was.
  EXPECT_TRUE(copy.at("scheduled_at").is_null());
  EXPECT_EQ(copy.at("concept"), "Evergreen tips");
  EXPECT_EQ(copy.at("evergreen"), true);
  EXPECT_EQ(copy.at("pillar_id"), tips);
  EXPECT_EQ(copy.at("recycled_from"), src);
  ASSERT_EQ(copy.at("variants").as_array().size(), 2u);
  for (const auto& v : copy.at("variants").as_array()) {
    // Each variant's publish outcome (link, error, state) starts over in the copy.
    EXPECT_EQ(v.at("external_url"), "");
    EXPECT_EQ(v.at("publish_error"), "");
    EXPECT_EQ(v.at("state"), "pending");
  }
  // Variants keep the source's order and captions.
  EXPECT_EQ(copy.at("variants").at(1).at("caption"), "Tip one!");

  auto eve = sign_up("Eve");
  // Eve asks through her own workspace, and then with her token on Ann's path; both get 404.
  EXPECT_EQ(call(eve, "POST", at(src, "/recycle")).status, 404);
  EXPECT_EQ(client().request("POST", ws_path(ann, at(src, "/recycle")), "{}", {}, eve.token).status, 404);
}

TEST_F(ApiPostLists, TrashRestoresAndPurgesOnlyWhatIsInIt) {
  auto ann = sign_up("Ann");
  auto eve = sign_up("Eve");
  auto keep = draft(ann, "Keep me");
  auto due = scheduled(ann, service().clock().now() + 1h);
  auto later = scheduled(ann, service().clock().now() + 72h);
  // Restore and purge answer 409 for a post that is not in the Trash.
  EXPECT_EQ(call(ann, "POST", at(keep, "/restore")).status, 409) << "not in the Trash";
  EXPECT_EQ(call(ann, "DELETE", at(keep, "/purge")).status, 409);
  // DELETE moves each post to the Trash; it does not remove it.
  for (auto id : {keep, due, later}) ASSERT_EQ(call(ann, "DELETE", at(id)).status, 204);
  for (auto id : {keep, due}) {
    EXPECT_EQ(call(eve, "POST", at(id, "/restore")).status, 404);
    EXPECT_EQ(client().request("DELETE", ws_path(ann, at(id, "/purge")), "", {}, eve.token).status, 404);
  }
  EXPECT_EQ(list(ann, "?trashed=true").size(), 3u);

  // Two hours on, the first scheduled post's time has passed: it comes back as a draft.
  service().clock().advance(2h);
  // due was set for one hour on and the clock is now two hours on. Its time has passed, so it
  // returns as a draft with no time, while later (72 hours on) keeps its schedule.
  auto back = call(ann, "POST", at(due, "/restore"));
  ASSERT_EQ(back.status, 200) << back.body;
  EXPECT_EQ(back.json().at("status"), "draft");
  EXPECT_TRUE(back.json().at("scheduled_at").is_null());
  auto kept = call(ann, "POST", at(later, "/restore")).json();
  EXPECT_EQ(kept.at("status"), "scheduled");
  EXPECT_FALSE(kept.at("scheduled_at").is_null());

  // Purge removes the post and its variants, so a later GET answers 404.
  EXPECT_EQ(call(ann, "DELETE", at(keep, "/purge")).status, 204);
  EXPECT_EQ(call(ann, "GET", at(keep)).status, 404);
  EXPECT_EQ(service().services().store.scalar("SELECT COUNT(*) FROM post_variants WHERE post_id = ?", {keep}), 0);
  EXPECT_EQ(list(ann, "?trashed=true").size(), 0u);
  // The two restored posts are listed again.
  EXPECT_EQ(list(ann).size(), 2u);
}

TEST_F(ApiPostLists, TheDailyPurgeTakesWhatHasBeenInTheTrashThirtyDays) {
  auto ann = sign_up("Ann");
  auto& svc = service().services();
  // old is trashed at the start and recent 48 hours later. After 29 more days old has been in the
  // Trash 31 days and recent 29 days, so only old is purged.
  auto old = draft(ann, "Old");
  auto recent = draft(ann, "Recent");
  auto live = draft(ann, "Live");
  ASSERT_EQ(call(ann, "DELETE", at(old)).status, 204);
  service().clock().advance(48h);
  ASSERT_EQ(call(ann, "DELETE", at(recent)).status, 204);
  service().clock().advance(29 * 24h);

  auto job = api::posts::start_trash_purge(svc);
  ASSERT_TRUE(job.has_value());
  // A second start the same day returns no job.
  EXPECT_FALSE(api::posts::start_trash_purge(svc).has_value()) << "one purge a day, whoever asks";
  std::optional<core::JobRecord> rec;
  // Polls up to 500 × 20 ms, about ten seconds, until the job leaves queued or running.
  for (int i = 0; i < 500 && (!rec || rec->status == "queued" || rec->status == "running"); ++i) {
    std::this_thread::sleep_for(20ms);
    rec = svc.jobs.get(svc.store, *job);
  }
  ASSERT_TRUE(rec);
  ASSERT_EQ(rec->status, "done") << rec->error;
  EXPECT_EQ(rec->result.at("purged"), 1);
  // A month on, the first session has ended: sign in again to look.
  auto login = client().post_form("/api/auth/login", "username=" + http::percent_encode(ann.email) +
                                                         "&password=" + http::percent_encode(ann.password));
  ASSERT_EQ(login.status, 200) << login.body;
  ann.token = std::string(login.json().at("access_token").as_string());
  EXPECT_EQ(call(ann, "GET", at(old)).status, 404);
  // recent is still in the Trash after the purge.
  EXPECT_EQ(list(ann, "?trashed=true").size(), 1u);
  // The purge leaves live posts alone.
  EXPECT_EQ(call(ann, "GET", at(live)).status, 200);
}

TEST_F(ApiPostLists, ClearingUnpublishedSparesPublishedAndClaimedPosts) {
  auto ann = sign_up("Ann");
  auto now = service().clock().now();
  auto d1 = draft(ann, "Draft one", "bluesky");
  auto d2 = draft(ann, "Draft two", "mastodon");
  auto s1 = scheduled(ann, now + 30h, "bluesky");
  auto claimed = scheduled(ann, now + 1h, "bluesky");
  auto pub = draft(ann, "Published", "bluesky");
  mark_published(pub);
  // The claim runs until ten minutes on, so clearing must skip this post.
  service().services().store.exec("UPDATE posts SET claimed_by = 'other-process', claim_expires_at = ? WHERE id = ?",
                                  {iso(now + 10min), claimed});
  auto clear = [&](json::object body) {
    auto r = client().post_json(ws_path(ann, "/posts/clear-unpublished"), body, ann.token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.status == 200 ? r.json().at("count").as_int64() : -1;
  };
  // d1, d2 and s1 are counted. The claimed and published posts are not. A null brand_id is
  // accepted.
  EXPECT_EQ(clear({{"mode", "count"}, {"brand_id", nullptr}}), 3);
  // Only d1 and s1 are on the bluesky platform.
  EXPECT_EQ(clear({{"mode", "count"}, {"platforms", json::array{"bluesky"}}}), 2);
  auto unknown = client().post_json(ws_path(ann, "/posts/clear-unpublished"), {{"mode", "count"}, {"platforms", json::array{"myspace"}}}, ann.token);
  EXPECT_EQ(unknown.status, 422);
  // rfind with position 0 tests whether the detail starts with "platforms[0]", the field path of
  // the bad entry.
  EXPECT_EQ(unknown.detail().rfind("platforms[0]", 0), 0u) << unknown.detail();
  // Dates are whole days of the workspace's zone; the scheduled post is tomorrow or later there.
  auto tomorrow = api::posts::civil_from_seconds(std::chrono::duration_cast<std::chrono::seconds>((now + 30h).time_since_epoch()).count());
  // 11 bytes hold YYYY-MM-DD plus the terminating NUL.
  char day[11];
  std::snprintf(day, sizeof day, "%04d-%02d-%02d", tomorrow.year, tomorrow.month, tomorrow.day);
  EXPECT_EQ(clear({{"mode", "count"}, {"from", day}, {"to", day}}), 1);
  // An impossible calendar day is refused with 422.
  EXPECT_EQ(client().post_json(ws_path(ann, "/posts/clear-unpublished"), {{"mode", "count"}, {"from", "2026-02-30"}}, ann.token).status, 422);

  // Trash mode moves d2, the one mastodon post, to the Trash.
  EXPECT_EQ(clear({{"mode", "trash"}, {"platforms", json::array{"mastodon"}}}), 1);
  EXPECT_EQ(list(ann, "?trashed=true").size(), 1u);
  // Permanent mode deletes d1 and s1. d2 is already in the Trash and is not counted.
  EXPECT_EQ(clear({{"mode", "permanent"}}), 2);
  EXPECT_EQ(call(ann, "GET", at(d1)).status, 404);
  EXPECT_EQ(call(ann, "GET", at(s1)).status, 404);
  EXPECT_EQ(call(ann, "GET", at(d2)).status, 200) << "in the Trash, not gone";
  EXPECT_EQ(call(ann, "GET", at(pub)).status, 200);
  EXPECT_EQ(call(ann, "GET", at(claimed)).status, 200);

  auto vic = sign_up("Vic");
  // Adds Vic as a contributor straight in the store, to show that role may not clear.
  service().services().store.exec("INSERT INTO members (workspace_id, user_id, role, data, created_at) VALUES (?, ?, 'contributor', '{}', ?)",
                                  {ann.workspace_id, vic.id, service().clock().now_text()});
  EXPECT_EQ(client().post_json(ws_path(ann, "/posts/clear-unpublished"), {{"mode", "count"}}, vic.token).status, 403);
}

TEST_F(ApiPostLists, AnExpiryMustComeAfterThePostGoesOut) {
  auto ann = sign_up("Ann");
  auto at = service().clock().now() + 48h;
  struct Case {
    core::TimePoint expire;
    int status;
  } cases[] = {{at - 1h, 422}, {at, 422}, {at + 1min, 201}};
  for (const auto& c : cases) {
    auto r = client().post_json(ws_path(ann, "/posts"),
                                {{"concept", "Sale"}, {"scheduled_at", iso(at)}, {"expire_at", iso(c.expire)},
                                 {"variants", json::array{variant("mastodon", "Sale")}}},
                                ann.token);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.status == 422) {
      EXPECT_NE(r.detail().find("expire_at"), std::string::npos) << r.detail();
    }
  }
  // Moving the post keeps it before its stored expiry.
  auto made = client().post_json(ws_path(ann, "/posts"),
                                 {{"concept", "Sale"}, {"scheduled_at", iso(at)}, {"expire_at", iso(at + 2h)},
                                  {"variants", json::array{variant("mastodon", "Sale")}}},
                                 ann.token);
  ASSERT_EQ(made.status, 201) << made.body;
  const auto path = ws_path(ann, "/posts/" + std::to_string(made.json().at("id").as_int64()) + "/schedule");
  // The new time is three hours on, past the stored expiry two hours on, so the move is refused
  // and the error names scheduled_at.
  auto late = client().patch_json(path, {{"scheduled_at", iso(at + 3h)}}, ann.token);
  EXPECT_EQ(late.status, 422) << late.body;
  EXPECT_NE(late.detail().find("scheduled_at"), std::string::npos) << late.detail();
  EXPECT_EQ(client().patch_json(path, {{"scheduled_at", iso(at + 1h)}}, ann.token).status, 200);
}

TEST_F(ApiPostLists, DeleteRemoteTakesALivePostOffItsNetworksAndSaysWhichRefused) {
  auto ann = sign_up("Ann");
  connect(ann, "mastodon");
  connect(ann, "bluesky");
  auto id = make(ann, {{"status", "draft"},
                       {"variants", json::array{variant("mastodon", "Kiln day"), variant("bluesky", "Kiln day")}}});
  auto pub = call(ann, "POST", at(id, "/publish"));
  ASSERT_EQ(pub.status, 200) << pub.body;
  auto eve = sign_up("Eve");
  EXPECT_EQ(call(eve, "POST", at(id, "/delete-remote")).status, 404);

  // Counts recorded requests to a fake whose path starts with the prefix and whose method is not
  // GET.
  auto deletes = [&](const std::string& fake, const std::string& path_start) {
    std::size_t n = 0;
    for (const auto& r : fakes().requests(fake)) {
      if (r.at("path").as_string().starts_with(path_start) && r.at("method") != "GET") ++n;
    }
    return n;
  };
  // Clearing the recorded requests means deletes counts only requests made from here on.
  fakes().clear("mastodon");
  fakes().clear("bluesky");
  fakes().configure("bluesky", {{"app_password", "changed-password"}});  // Bluesky now refuses the account
  auto r = call(ann, "POST", at(id, "/delete-remote"));
  // The configured password is put back right after the call, so the retry further down can log
  // in.
  fakes().configure("bluesky", {{"app_password", "abcd-efgh-ijkl-mnop"}});
  ASSERT_EQ(r.status, 200) << r.body;
  auto answer = r.json();
  // deleted is 1 because only the mastodon variant was removed.
  EXPECT_EQ(answer.at("deleted").as_int64(), 1);
  const auto& results = answer.at("results").as_array();
  ASSERT_EQ(results.size(), 2u);
  // Results follow the variant order, with one entry per variant still live.
  EXPECT_EQ(results[0].at("platform"), "mastodon");
  EXPECT_EQ(results[0].at("ok"), true);
  EXPECT_EQ(results[1].at("platform"), "bluesky");
  EXPECT_EQ(results[1].at("ok"), false);
  EXPECT_EQ(deletes("mastodon", "/api/v1/statuses/"), 1u);
  auto vs = get_post(ann, id).at("variants").as_array();
  EXPECT_TRUE(vs[0].at("removed_at").is_string()) << "removed from Mastodon";
  EXPECT_TRUE(vs[1].at("removed_at").is_null()) << "still live on Bluesky";
  // The failed removal keeps the variant live and records why.
  EXPECT_NE(vs[1].at("remove_error"), "");

  // Once the account works again, asking again removes only what is still live.
  auto again = call(ann, "POST", at(id, "/delete-remote"));
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.json().at("deleted").as_int64(), 1);
  // Only the bluesky variant is tried again; the mastodon delete count stays at 1.
  EXPECT_EQ(again.json().at("results").as_array().size(), 1u);
  EXPECT_EQ(deletes("mastodon", "/api/v1/statuses/"), 1u);
  EXPECT_EQ(deletes("bluesky", "/xrpc/com.atproto.repo.deleteRecord"), 1u);
}

class ApiHolidayCaption : public PublishingTest {
 protected:
  // Points the AI settings at the ai fake; ApiHolidayCaptionNoAi leaves them unset.
  void configure_service(core::Config& c) override {
    PublishingTest::configure_service(c);
    c.extra["ai-provider"] = "openai";
    c.extra["ai-base-url"] = fakes().url("ai");
    c.extra["ai-api-key"] = "fake-ai-key";
  }
  json::object body(const TestUser& u) {
    return {{"holiday", "Diwali"}, {"idea", "Light up your feed."}, {"tags", json::array{"Diwali", "#FestivalOfLights"}},
            {"platform", "bluesky"}, {"tone", "witty"}, {"workspace_id", u.workspace_id}, {"brand_id", nullptr}};
  }
};

TEST_F(ApiHolidayCaption, WritesACaptionInTheBrandsVoice) {
  auto ann = owner();
  auto b = body(ann.user);
  b["brand_id"] = ann.brand_id;
  auto r = client().post_json("/api/ai/holiday-caption", b, ann.user.token);
  ASSERT_EQ(r.status, 200) << r.body;
  auto caption = std::string(r.json().at("caption").as_string());
  EXPECT_FALSE(caption.empty());
  // The caption length is counted in UTF-8 characters, not bytes, and must not exceed 300.
  EXPECT_LE(core::utf8_length(caption), 300u);
  bool asked = false;
  // Passes if any recorded chat request carried the holiday, a tag and the tone lines in its body.
  for (const auto& req : fakes().requests("ai", "/v1/chat/completions")) {
    auto text = json::serialize(req.at("body"));
    asked = asked || (text.find("Day: Diwali") != std::string::npos && text.find("#FestivalOfLights") != std::string::npos &&
                      text.find("Tone: witty") != std::string::npos);
  }
  EXPECT_TRUE(asked);

  auto eve = sign_up("Eve");
  auto theirs = body(eve);
  theirs["brand_id"] = ann.brand_id;
  // Eve naming Ann's brand from her own workspace gets 404.
  EXPECT_EQ(client().post_json("/api/ai/holiday-caption", theirs, eve.token).status, 404) << "another workspace's brand";
  // Eve naming Ann's workspace gets 404.
  EXPECT_EQ(client().post_json("/api/ai/holiday-caption", body(ann.user), eve.token).status, 404);
  auto bad = body(ann.user);
  bad["tone"] = "grumpy";
  // A tone outside the accepted set is refused with 422.
  EXPECT_EQ(client().post_json("/api/ai/holiday-caption", bad, ann.user.token).status, 422);
}

class ApiHolidayCaptionNoAi : public PublishingTest {};

TEST_F(ApiHolidayCaptionNoAi, SaysWhereToSetTheProviderUp) {
  auto ann = sign_up("Ann");
  auto r = client().post_json("/api/ai/holiday-caption", {{"holiday", "Earth Day"}, {"workspace_id", ann.workspace_id}}, ann.token);
  // With no AI settings the route answers 503, and the detail says what to configure.
  EXPECT_EQ(r.status, 503);
  EXPECT_NE(r.detail().find("AI provider is not configured"), std::string::npos) << r.detail();
}

}  // namespace
}  // namespace ztv::test
