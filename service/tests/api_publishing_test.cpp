// The publishing engine against the fake networks: on time in the workspace's zone, one network
// failing while another succeeds, publish now and in a batch, retry, and never twice across a
// restart, an interrupted send or two engines on one store.
#include <gtest/gtest.h>

#include "app.h"
#include "publishing_fixture.h"

namespace ztv::test {
namespace {

using namespace std::chrono_literals;

// Runs the publishing engine against fake Mastodon and Bluesky servers through the same fixture as
// the post tests. Tests move the service's clock and then call settle(), which wakes the engine
// and waits for scheduler passes, so checks run after the engine has seen the new time. The
// restart, crash and two-engine tests stop the service's own engine. They then start more App
// instances on the same config and share the test clock through a non-owning pointer, so several
// engines work one store. Outcomes are read from the post API, the notifications table, the event
// stream and what the fakes recorded.
class ApiPublishing : public PublishingTest {
 protected:
  void SetUp() override {
    PublishingTest::SetUp();
    // The two fakes are cleared after the base setup, so the counts each test reads come only from
    // its own calls.
    fakes().clear("mastodon");
    fakes().clear("bluesky");
  }

  // Moves the service's clock and waits until the scheduler has looked at the store since.
  void move_clock_to(core::TimePoint t) {
    service().clock().set(t);
    settle(*engine());
  }
  static void settle(api::publishing::PublishEngine& e) {
    auto seen = e.scheduler_passes();
    auto until = std::chrono::steady_clock::now() + 10s;
    // It waits for two more passes, not one, so that a pass already running when the clock moved
    // cannot be the only one counted. The wait gives up after 10 seconds, and the engine is woken
    // every 5 milliseconds.
    while (e.scheduler_passes() < seen + 2 && std::chrono::steady_clock::now() < until) {
      e.wake();
      std::this_thread::sleep_for(5ms);
    }
  }

  std::int64_t create(const TestUser& u, json::object body) {
    auto r = client().post_json(ws_path(u, "/posts"), body, u.token);
    // A failed create is reported here, and the test then carries on with whatever id the body
    // holds.
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json().at("id").as_int64();
  }

  std::string status_of(const TestUser& u, std::int64_t id) { return std::string(get_post(u, id).at("status").as_string()); }
};

TEST_F(ApiPublishing, AQueuedSlotInTheWorkspaceZonePublishesAtThatInstant) {
  auto ann = owner();
  connect(ann.user, "mastodon", ann.brand_id);
  service().clock().set(*core::parse_iso_time("2025-06-02T00:00:00Z"));  // a Monday
  json::object days{{"monday", json::object{{"on", true}, {"slots", json::array{"09:00"}}}}};
  // The schedule has no zone of its own, so the workspace's zone holds.
  json::object schedule{{"timezone", ""}, {"days", days}};
  // The workspace zone is Asia/Kolkata. With the schedule's own zone empty, the Monday 09:00 slot
  // falls at 03:30Z.
  auto saved = client().put_json(ws_path(ann.user, "/settings"),
                                 json::object{{"timezone", "Asia/Kolkata"}, {"posting_schedule", schedule}}, ann.user.token);
  ASSERT_EQ(saved.status, 200) << saved.body;
  auto slot = client().get(ws_path(ann.user, "/settings/next-slots?count=1"), ann.user.token).json();
  ASSERT_EQ(slot.at("slots").as_array()[0].at("utc_iso"), "2025-06-02T03:30:00Z");  // 09:00 in Kolkata

  // The listener opens before the post is created, so the notification sent at publish time cannot
  // be missed.
  EventListener events(client(), "/api/events?token=" + ann.user.token);
  ASSERT_TRUE(events.wait_open());
  auto body = post(ann.brand_id, {variant("mastodon", "Kiln opens at nine")});
  body["scheduled_at"] = slot.at("slots").as_array()[0].at("utc_iso");
  auto id = create(ann.user, body);

  // One second before the slot, the post is still scheduled and nothing has reached Mastodon.
  move_clock_to(*core::parse_iso_time("2025-06-02T03:29:59Z"));
  EXPECT_EQ(status_of(ann.user, id), "scheduled");
  EXPECT_TRUE(mastodon_statuses().empty());

  move_clock_to(*core::parse_iso_time("2025-06-02T03:30:00Z"));
  auto note = events.wait_for("notification", 10s);
  ASSERT_TRUE(note.has_value());
  auto n = json::parse(note->data);
  EXPECT_EQ(n.at("kind"), "published");
  EXPECT_EQ(n.at("entity_id").as_int64(), id);
  auto p = get_post(ann.user, id);
  EXPECT_EQ(p.at("status"), "published");
  // published_at is the slot instant on the test clock, not real time.
  EXPECT_EQ(p.at("published_at"), "2025-06-02T03:30:00Z");
  EXPECT_FALSE(p.at("variants").as_array()[0].at("external_url").as_string().empty());
  EXPECT_EQ(mastodon_statuses()["Kiln opens at nine"], 1);
}

TEST_F(ApiPublishing, OneNetworkFailingKeepsWhatSucceededAndRetrySendsOnlyTheRest) {
  auto ann = owner();
  connect(ann.user, "mastodon", ann.brand_id);
  connect(ann.user, "bluesky", ann.brand_id);
  fakes().configure("bluesky", {{"app_password", "changed-password"}});  // the account's password no longer works

  auto body = post(ann.brand_id, {variant("mastodon", "Glaze day"), variant("bluesky", "Glaze day")});
  body["status"] = "draft";
  auto id = create(ann.user, body);
  auto r = client().post_json(ws_path(ann.user, "/posts/" + std::to_string(id) + "/publish"), json::object{}, ann.user.token);
  // The password is put back right after the publish call, so the verify and retry below can
  // succeed.
  fakes().configure("bluesky", {{"app_password", "abcd-efgh-ijkl-mnop"}});
  ASSERT_EQ(r.status, 200) << r.body;
  auto result = r.json().at("result");
  // Calls come back in variant order. Only Bluesky failed, yet the post as a whole is marked
  // failed.
  EXPECT_EQ(result.at("failed").as_int64(), 1);
  const auto& calls = result.at("calls").as_array();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].at("mastodon").at("ok"), true);
  EXPECT_EQ(calls[1].at("bluesky").at("ok"), false);

  auto p = get_post(ann.user, id);
  EXPECT_EQ(p.at("status"), "failed");
  const auto& vs = p.at("variants").as_array();
  EXPECT_FALSE(vs[0].at("external_url").as_string().empty());
  EXPECT_EQ(vs[0].at("publish_error"), "");
  EXPECT_EQ(vs[1].at("external_url"), "");
  EXPECT_NE(vs[1].at("publish_error").as_string().find("Reconnect the account"), std::string::npos)
      << vs[1].at("publish_error");
  // The newest notification for the workspace is the failure notice, and its text names both the
  // network that worked and the one that did not.
  auto note = service().services().store.query_one(
      "SELECT kind, body FROM notifications WHERE workspace_id = ? ORDER BY id DESC LIMIT 1", {ann.user.workspace_id});
  ASSERT_TRUE(note.has_value());
  EXPECT_EQ(note->text("kind"), "failed");
  EXPECT_NE(note->text("body").find("live on Mastodon but failed on Bluesky"), std::string::npos) << note->text("body");

  // The account was marked for reconnecting; once fixed, a retry sends Bluesky only.
  auto accounts = client().get(ws_path(ann.user, "/accounts"), ann.user.token).json();
  // The accounts list may come back as a bare array or inside an "items" field, and both shapes
  // are read.
  for (const auto& a : (accounts.is_object() ? accounts.at("items").as_array() : accounts.as_array())) {
    if (a.at("platform") == "bluesky") {
      EXPECT_EQ(a.at("status"), "expired");
      auto v = client().post_json(ws_path(ann.user, "/accounts/" + std::to_string(a.at("id").as_int64()) + "/verify"),
                                  json::object{}, ann.user.token);
      EXPECT_EQ(v.status, 200) << v.body;
    }
  }
  auto retry = client().post_json(ws_path(ann.user, "/posts/" + std::to_string(id) + "/retry"), json::object{}, ann.user.token);
  ASSERT_EQ(retry.status, 200) << retry.body;
  // Only one network is sent on retry. Mastodon still shows one status, and Bluesky shows one
  // createRecord across both attempts, so the failed first attempt never got as far as creating a
  // record.
  EXPECT_EQ(retry.json().at("result").at("ok").as_int64(), 1);
  EXPECT_EQ(get_post(ann.user, id).at("status"), "published");
  EXPECT_EQ(mastodon_statuses()["Glaze day"], 1);
  EXPECT_EQ(fakes().requests("bluesky", "/xrpc/com.atproto.repo.createRecord").size(), 1u);
}

TEST_F(ApiPublishing, PublishBatchCreatesPublishesAndUploadsMedia) {
  auto ann = owner();
  connect(ann.user, "mastodon", ann.brand_id);
  connect(ann.user, "bluesky", ann.brand_id);
  EventListener events(client(), "/api/events?token=" + ann.user.token);
  ASSERT_TRUE(events.wait_open());
  auto image = fakes().url("site") + "/favicon.ico";
  auto with_image = variant("mastodon", "New glaze");
  with_image["images"] = json::array{image};
  with_image["alt_text"] = "A blue mug";
  auto sky = variant("bluesky", "New glaze");
  sky["images"] = json::array{image};
  auto no_account = variant("x", "New glaze");
  // The second post targets only x, which has no connected account.
  auto r = client().post_json(
      ws_path(ann.user, "/posts/publish-batch"),
      {{"posts", json::array{post(ann.brand_id, {with_image, sky}), post(ann.brand_id, {no_account})}}, {"publish", true}},
      ann.user.token);
  ASSERT_EQ(r.status, 200) << r.body;
  auto answer = r.json();
  const auto& results = answer.at("results").as_array();
  ASSERT_EQ(results.size(), 2u);
  // The first post publishes on both networks. The second is reported unpublished and lists x as
  // failed, with an error that names X.
  EXPECT_EQ(results[0].at("published"), true);
  EXPECT_TRUE(results[0].at("failed_platforms").as_array().empty());
  EXPECT_EQ(results[1].at("published"), false);
  EXPECT_EQ(results[1].at("failed_platforms"), (json::array{"x"}));
  EXPECT_TRUE(events.wait_for("notification", 5s).has_value());

  auto uploads = fakes().requests("mastodon", "/api/v2/media");
  ASSERT_EQ(uploads.size(), 1u);
  // The variant's alt_text reaches Mastodon as the uploaded media's description. Bluesky receives
  // one blob upload for its image.
  EXPECT_EQ(uploads[0].at("body").at("fields").at("description"), "A blue mug");
  EXPECT_EQ(fakes().requests("bluesky", "/xrpc/com.atproto.repo.uploadBlob").size(), 1u);
  auto failed = get_post(ann.user, results[1].at("post_id").as_int64());
  EXPECT_NE(failed.at("variants").as_array()[0].at("publish_error").as_string().find("X"), std::string::npos);

  // An image address that leads nowhere fails that network in words, and nothing is posted there.
  auto broken = variant("mastodon", "Broken image");
  // This path does not exist on the fake site, so fetching the image fails.
  broken["images"] = json::array{fakes().url("site") + "/missing"};
  auto b = client().post_json(ws_path(ann.user, "/posts/publish-batch"), {{"posts", json::array{post(ann.brand_id, {broken})}}},
                              ann.user.token);
  ASSERT_EQ(b.status, 200);
  auto bp = get_post(ann.user, b.json().at("results").as_array()[0].at("post_id").as_int64());
  EXPECT_NE(bp.at("variants").as_array()[0].at("publish_error").as_string().find("Couldn't fetch the image"),
            std::string::npos);
  // The broken image stops that variant before any status is posted, and the reason is recorded on
  // the variant.
  EXPECT_EQ(mastodon_statuses().count("Broken image"), 0u);
}

TEST_F(ApiPublishing, APostDueWhileTheServiceIsDownIsPublishedOnceAfterTheRestart) {
  auto ann = owner();
  connect(ann.user, "mastodon", ann.brand_id);
  auto start = service().clock().now();
  auto body = post(ann.brand_id, {variant("mastodon", "Due during the restart")});
  body["scheduled_at"] = iso(start + 10min);
  auto id = create(ann.user, body);

  engine()->stop();  // the service goes down
  // The clock jumps to twenty minutes after the due time while no engine is running.
  service().clock().set(start + 30min);
  {
    // The aliasing constructor with an empty owner gives a shared_ptr that points at the service's
    // clock without owning it. The new App then shares the test clock and never deletes it.
    std::shared_ptr<core::Clock> clock(std::shared_ptr<void>(), &service().clock());
    App again(service().app().config(), clock);
    again.start();
    auto& store = again.services().store;
    // Waits until the restarted app has published the overdue post.
    ASSERT_TRUE(wait_count(store, "SELECT COUNT(*) FROM posts WHERE status = 'published'", 1));
    settle(*api::publishing::PublishEngine::of(again.services()));  // a second look finds nothing more to send
  }
  // Exactly one status shows the post was sent once, even with the second pass made by settle().
  EXPECT_EQ(mastodon_statuses()["Due during the restart"], 1);
  EXPECT_EQ(get_post(ann.user, id).at("status"), "published");
}

TEST_F(ApiPublishing, ASendInterruptedByACrashIsReportedNotRepeated) {
  auto ann = owner();
  connect(ann.user, "mastodon", ann.brand_id);
  connect(ann.user, "bluesky", ann.brand_id);
  auto start = service().clock().now();
  auto body = post(ann.brand_id, {variant("mastodon", "Crash test"), variant("bluesky", "Crash test")});
  body["scheduled_at"] = iso(start + 10min);
  auto id = create(ann.user, body);
  engine()->stop();

  // What a publisher that died mid-send leaves: its claim, and Mastodon marked as being sent.
  auto& store = service().services().store;
  // The claim stays valid until twelve minutes after start, two minutes past the due time.
  store.exec("UPDATE posts SET claimed_by = 'gone', claim_expires_at = ? WHERE id = ?", {iso(start + 12min), id});
  store.exec("UPDATE post_variants SET state = 'sending' WHERE post_id = ? AND platform = 'mastodon'", {id});

  std::shared_ptr<core::Clock> clock(std::shared_ptr<void>(), &service().clock());
  App again(service().app().config(), clock);
  again.start();
  auto next = api::publishing::PublishEngine::of(again.services());
  service().clock().set(start + 11min);  // due, but the dead claim still holds
  // Each wake forces a pass at the current clock. At eleven minutes the claim blocks it, and at
  // thirteen the claim can be taken over.
  next->wake();
  service().clock().set(start + 13min);  // the claim has expired
  next->wake();
  ASSERT_TRUE(wait_count(store, "SELECT COUNT(*) FROM posts WHERE status = 'failed'", 1));
  auto p = get_post(ann.user, id);
  const auto& vs = p.at("variants").as_array();
  // A variant left in "sending" is reported as possibly live and not sent again. Bluesky, which
  // was never started, is published with exactly one createRecord.
  EXPECT_NE(vs[0].at("publish_error").as_string().find("may or may not be live"), std::string::npos);
  EXPECT_FALSE(vs[1].at("external_url").as_string().empty());
  EXPECT_EQ(mastodon_statuses().count("Crash test"), 0u);
  EXPECT_EQ(fakes().requests("bluesky", "/xrpc/com.atproto.repo.createRecord").size(), 1u);
}

TEST_F(ApiPublishing, TwoEnginesOnOneStorePublishEachPostExactlyOnce) {
  auto ann = owner();
  connect(ann.user, "mastodon", ann.brand_id);
  auto start = service().clock().now();
  // The service's own engine is stopped before the posts exist, so only the two new engines
  // compete for them.
  engine()->stop();
  const int count = 40;
  for (int i = 0; i < count; ++i) {
    auto body = post(ann.brand_id, {variant("mastodon", "Post number " + std::to_string(i))});
    body["scheduled_at"] = iso(start + 5min);
    create(ann.user, body);
  }
  std::shared_ptr<core::Clock> clock(std::shared_ptr<void>(), &service().clock());
  // Both apps use the same config, so they open the same store and see the same forty due posts.
  App a(service().app().config(), clock), b(service().app().config(), clock);
  a.start();
  b.start();
  service().clock().set(start + 5min);
  auto ea = api::publishing::PublishEngine::of(a.services()), eb = api::publishing::PublishEngine::of(b.services());
  ea->wake();
  eb->wake();
  ASSERT_TRUE(wait_count(service().services().store, "SELECT COUNT(*) FROM posts WHERE status = 'published'", count));
  auto seen = mastodon_statuses();
  EXPECT_EQ(static_cast<int>(seen.size()), count);
  for (const auto& [text, times] : seen) EXPECT_EQ(times, 1) << text;
  // Each engine counts the scheduled claims it won. Their sum equals the post count, and each
  // status was seen once, so no post was claimed twice.
  EXPECT_EQ(ea->scheduled_claims() + eb->scheduled_claims(), count);
}

}  // namespace
}  // namespace ztv::test
