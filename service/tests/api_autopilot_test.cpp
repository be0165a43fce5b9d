// The autopilot over real HTTP against a real store, the fake AI provider and the fake Mastodon:
// settings, Generate now and the approval queue through to a published post, timed runs at the
// right instant in a zone with daylight saving, exactly one batch per slot across processes and
// crashes, plans that fill rather than double, and what happens without an AI provider.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "app.h"
#include "automation_fixture.h"
#include "core/jobs.h"

namespace ztv::test {
namespace {

using namespace std::chrono_literals;

// Fixture for the autopilot tests: it builds on AutomationTest and adds helpers for the approval
// queue, queue actions and the brand query string, so each test reads as a sequence of HTTP steps
// against one running service.
class ApiAutopilot : public AutomationTest {
 protected:
  void SetUp() override {
    AutomationTest::SetUp();
    // Clearing the fake's "mastodon" record after the base setup means the status count checked in
    // the queue test starts from nothing in every test.
    fakes().clear("mastodon");
  }

  // A non-200 answer is recorded as a non-fatal failure, and a non-array body becomes an empty
  // array. Callers then fail on their own size ASSERT instead of calling as_array on the wrong
  // type.
  json::array queue(const TestUser& u) {
    auto r = client().get(ws_path(u, "/autopilot/approvals"), u.token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json().is_array() ? r.json().as_array() : json::array{};
  }

  // Sends an empty JSON object to approvals/{id}/{action}. The tests use approve, draft, reject
  // and publish. The raw result is returned so callers can check 200, 404 and 409 themselves.
  HttpResult act(const TestUser& u, std::int64_t post, const std::string& action) {
    return client().post_json(ws_path(u, "/autopilot/approvals/" + std::to_string(post) + "/" + action), json::object{},
                              u.token);
  }

  // Selects one brand's record on endpoints that take it as a query parameter; brand 5 gives
  // "?brand_id=5".
  std::string brand_query(const Owner& o) { return "?brand_id=" + std::to_string(o.brand_id); }
};

TEST_F(ApiAutopilot, SettingsAreOneRecordPerBrandWithDefaultsChecksAndRoles) {
  auto ann = owner();
  auto eve = sign_up("Eve");
  auto vic = sign_up("Vic");
  add_member(ann.user, vic, "contributor");

  // Read before anything is saved: a null id shows nothing is stored yet, and the other fields are
  // the defaults that a later save starts from.
  auto fresh = client().get(ws_path(ann.user, "/autopilot/config" + brand_query(ann)), ann.user.token).json();
  EXPECT_TRUE(fresh.at("id").is_null());
  EXPECT_EQ(fresh.at("mode"), "approval");
  EXPECT_EQ(fresh.at("best_time"), "09:00");
  EXPECT_EQ(fresh.at("brand_id").as_int64(), ann.brand_id);

  // The body is valid but untidy on purpose: an empty mode, day 6 given twice, and a content mix
  // naming only one kind.
  json::object body{{"enabled", true}, {"brand_id", ann.brand_id}, {"mode", ""}, {"auto_publish", true},
                    {"days", json::array{6, 0, 6}}, {"content_mix", json::object{{"educational", 40}}}};
  auto first = put_config(ann.user, body);
  EXPECT_EQ(first.at("mode"), "auto");  // empty mode follows auto_publish
  // The answer lists 0 and 6: the repeated 6 is dropped and the days come back in order.
  EXPECT_EQ(first.at("days"), (json::array{0, 6}));
  // The second save uses the same brand_id with one extra field, to show the record is updated
  // rather than duplicated.
  body["posts_per_day"] = 3;
  auto second = put_config(ann.user, body);
  EXPECT_EQ(second.at("id"), first.at("id"));  // brand_id is the key: saved over, not added
  auto all = client().get(ws_path(ann.user, "/autopilot/configs"), ann.user.token).json().as_array();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].at("posts_per_day").as_int64(), 3);
  // The brand's config is enabled, so the list shows a computed next run time.
  EXPECT_FALSE(all[0].at("next_run_at").is_null());

  // Each entry holds one field and one value that must be refused. It is written into a copy of
  // the valid body, so only that field can cause the 422.
  struct Bad {
    const char* field;
    json::value value;
  };
  // In order: too many posts per day, seven times, a day outside 0 to 6, an unknown network, hour
  // 25, a feed id that does not exist, an unknown mix key and an unknown mode.
  const Bad bad[] = {{"posts_per_day", 9},  {"times", json::array{"09:00", "10:00", "11:00", "12:00", "13:00", "14:00", "15:00"}},
                     {"days", json::array{7}}, {"platforms", json::array{"myspace"}}, {"best_time", "25:00"},
                     {"feed_id", 999},       {"content_mix", json::object{{"memes", 5}}}, {"mode", "yolo"}};
  for (const auto& b : bad) {
    json::object wrong = body;
    wrong[b.field] = b.value;
    auto r = client().put_json(ws_path(ann.user, "/autopilot/config"), wrong, ann.user.token);
    EXPECT_EQ(r.status, 422) << b.field;
    // rfind(field, 0) == 0 means the detail text starts with the field name, so every refusal
    // names the field that caused it.
    EXPECT_EQ(r.detail().rfind(b.field, 0), 0u) << r.detail();
  }
  // A brand id the workspace does not have is refused as invalid input with 422, not as a missing
  // resource.
  auto eves_brand = client().put_json(ws_path(ann.user, "/autopilot/config"), json::object{{"brand_id", 424242}}, ann.user.token);
  EXPECT_EQ(eves_brand.status, 422);

  // Contributors read but may not change or run the autopilot; outsiders see nothing.
  EXPECT_EQ(client().get(ws_path(ann.user, "/autopilot/config"), vic.token).status, 200);
  EXPECT_EQ(client().put_json(ws_path(ann.user, "/autopilot/config"), body, vic.token).status, 403);
  EXPECT_EQ(client().post_json(ws_path(ann.user, "/autopilot/run"), json::object{}, vic.token).status, 403);
  // An outsider gets 404 rather than 403 on both the read and the plan call, so the workspace's
  // existence is not revealed.
  EXPECT_EQ(client().get(ws_path(ann.user, "/autopilot/configs"), eve.token).status, 404);
  EXPECT_EQ(client().post_json(ws_path(ann.user, "/autopilot/plan"), json::object{{"horizon_days", 7}}, eve.token).status, 404);
}

TEST_F(ApiAutopilot, GenerateNowThenEditApproveRejectAndRescheduleFromTheQueue) {
  auto ann = owner_with_mastodon();
  // No networks chosen: the brand's connected ones are used.
  put_config(ann.user, {{"enabled", true}, {"brand_id", ann.brand_id}, {"posts_per_day", 2}, {"mode", "approval"}});
  // The brand query limits the run to this brand's config; created equals its posts_per_day of 2.
  auto run = client().post_json(ws_path(ann.user, "/autopilot/run" + brand_query(ann)), json::object{}, ann.user.token);
  ASSERT_EQ(run.status, 200) << run.body;
  EXPECT_EQ(run.json().at("created").as_int64(), 2);
  EXPECT_EQ(run.json().at("skipped"), false);

  auto q = queue(ann.user);
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].at("source"), "autopilot");
  EXPECT_EQ(q[0].at("variants").as_array()[0].at("platform"), "mastodon");

  // While they wait, another run is skipped and says why.
  auto again = client().post_json(ws_path(ann.user, "/autopilot/run" + brand_query(ann)), json::object{}, ann.user.token);
  ASSERT_EQ(again.status, 200);
  EXPECT_EQ(again.json().at("skipped"), true);
  EXPECT_NE(again.json().at("detail").as_string().find("waiting for approval"), std::string::npos);

  // Both ids are kept: the first is published directly, and the second is rescheduled before it is
  // approved.
  const auto first = q[0].at("id").as_int64(), second = q[1].at("id").as_int64();
  const auto variant = q[0].at("variants").as_array()[0].at("id").as_int64();
  // The hashtags mix a bare tag, a tag that already has "#" and an empty string. The published
  // text at the check below shows how each is normalised.
  auto edit = client().patch_json(ws_path(ann.user, "/posts/" + std::to_string(first) + "/variants/" + std::to_string(variant)),
                                  json::object{{"caption", "Edited by Ann"}, {"hashtags", json::array{"kiln", "#glaze", ""}}},
                                  ann.user.token);
  ASSERT_EQ(edit.status, 200) << edit.body;
  // A 600-character caption is refused. The later published text shows that the refused patch left
  // the earlier edit in place.
  auto too_long = client().patch_json(ws_path(ann.user, "/posts/" + std::to_string(first) + "/variants/" + std::to_string(variant)),
                                      json::object{{"caption", std::string(600, 'x')}}, ann.user.token);
  EXPECT_EQ(too_long.status, 422);

  // The post has no date, so approving it publishes it to the fake Mastodon at once.
  auto approved = act(ann.user, first, "approve");
  ASSERT_EQ(approved.status, 200) << approved.body;
  EXPECT_EQ(approved.json().at("published"), true);
  EXPECT_EQ(approved.json().at("status"), "published");
  // The published text is the caption, a blank line, then the tags. "kiln" gains a "#", "#glaze"
  // keeps a single one, and the empty tag is dropped.
  EXPECT_EQ(mastodon_statuses()["Edited by Ann\n\n#kiln #glaze"], 1);
  EXPECT_EQ(act(ann.user, first, "approve").status, 409);  // decided already

  // A dated post keeps its date when approved.
  auto later = iso(service().clock().now() + 2h);
  auto past = client().patch_json(ws_path(ann.user, "/autopilot/approvals/" + std::to_string(second) + "/reschedule"),
                                  json::object{{"scheduled_at", iso(service().clock().now() - 1h)}}, ann.user.token);
  EXPECT_EQ(past.status, 422);
  // Not past its own expiry either: it would go straight back to the drafts when it came due.
  auto& store = service().services().store;
  // Setting the expiry one hour ahead puts the requested time (two hours ahead) past it, which
  // gives the 422 that follows.
  store.exec("UPDATE posts SET expire_at = ? WHERE id = ?", {iso(service().clock().now() + 1h), second});
  auto beyond = client().patch_json(ws_path(ann.user, "/autopilot/approvals/" + std::to_string(second) + "/reschedule"),
                                    json::object{{"scheduled_at", later}}, ann.user.token);
  EXPECT_EQ(beyond.status, 422) << beyond.body;
  // Clearing the expiry removes that limit, so the same request now succeeds.
  store.exec("UPDATE posts SET expire_at = NULL WHERE id = ?", {second});
  auto moved = client().patch_json(ws_path(ann.user, "/autopilot/approvals/" + std::to_string(second) + "/reschedule"),
                                   json::object{{"scheduled_at", later}}, ann.user.token);
  ASSERT_EQ(moved.status, 200) << moved.body;
  // Because the post now has a time, approving it schedules it rather than publishing it, and the
  // chosen time is kept.
  auto dated = act(ann.user, second, "approve");
  ASSERT_EQ(dated.status, 200) << dated.body;
  EXPECT_EQ(dated.json().at("status"), "scheduled");
  EXPECT_EQ(dated.json().at("scheduled_at"), json::value(later));

  // The next batch: one back to the drafts, one rejected.
  auto next = client().post_json(ws_path(ann.user, "/autopilot/run" + brand_query(ann)), json::object{}, ann.user.token);
  ASSERT_EQ(next.json().at("created").as_int64(), 2);
  q = queue(ann.user);
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(act(ann.user, q[0].at("id").as_int64(), "draft").json().at("status"), "draft");
  EXPECT_EQ(act(ann.user, q[1].at("id").as_int64(), "reject").json().at("status"), "rejected");
  // A further action on the rejected post answers 404, not the 409 given earlier for the already
  // approved post.
  EXPECT_EQ(act(ann.user, q[1].at("id").as_int64(), "publish").status, 404);
  EXPECT_TRUE(queue(ann.user).empty());

  auto stats = client().get(ws_path(ann.user, "/autopilot/stats?days=90" + ("&brand_id=" + std::to_string(ann.brand_id))),
                            ann.user.token).json();
  // Four generated in total, from two runs of two. Only the first approval was published, because
  // the other approved post is scheduled for later.
  EXPECT_EQ(stats.at("generated").as_int64(), 4);
  EXPECT_EQ(stats.at("published").as_int64(), 1);
  // Two approvals out of three decisions is 66.7 percent, reported as the whole number 67. The
  // post sent back to drafts is not counted as a decision.
  EXPECT_EQ(stats.at("approval_rate").as_int64(), 67);  // two approved, one rejected
  EXPECT_EQ(stats.at("pending").as_int64(), 0);
  // No engagement has been recorded for any published post, so the average is zero.
  EXPECT_EQ(stats.at("avg_engagement_autopilot").to_number<double>(), 0);
}

TEST_F(ApiAutopilot, TheAllBrandsRunLeavesOutBrandsWithTheirOwnAutopilot) {
  auto ann = owner_with_mastodon();
  // A second brand is created from the fake site, crawling a single page.
  auto other = client().post_json(ws_path(ann.user, "/brands"), {{"url", fakes().url("site") + "/about"}, {"max_pages", 1}},
                                  ann.user.token);
  ASSERT_EQ(other.status, 201) << other.body;
  const auto second = other.json().at("brand").at("id").as_int64();
  // The first brand gets its own enabled config. The next save, with a null brand_id, is the
  // workspace-wide config that the plain run uses.
  put_config(ann.user, {{"enabled", true}, {"brand_id", ann.brand_id}});
  put_config(ann.user, {{"enabled", true}, {"brand_id", nullptr}, {"platforms", json::array{"mastodon"}}});
  // A run without a brand query uses the workspace-wide config. Only one post is created, and it
  // is for the second brand, because the first has its own config.
  auto run = client().post_json(ws_path(ann.user, "/autopilot/run"), json::object{}, ann.user.token);
  ASSERT_EQ(run.status, 200) << run.body;
  EXPECT_EQ(run.json().at("created").as_int64(), 1);
  auto q = queue(ann.user);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].at("brand_id").as_int64(), second);
}

TEST_F(ApiAutopilot, ATimedRunHappensAtItsInstantInTheWorkspaceZoneAcrossTheChange) {
  auto ann = owner_with_mastodon();
  set_timezone(ann.user, "Europe/Berlin");
  // Noon UTC on the day before the clocks go forward. Today's 09:00 in Berlin has already passed,
  // so the first run is set for the next morning.
  service().clock().set(*core::parse_iso_time("2025-03-29T12:00:00Z"));  // after today's 09:00: armed from now
  auto cfg = put_config(ann.user, {{"enabled", true}, {"brand_id", ann.brand_id}, {"best_time", "09:00"}});
  // After the change Berlin is UTC+2, so 09:00 local is 07:00 UTC. Before the change it would have
  // been 08:00 UTC.
  EXPECT_EQ(cfg.at("next_run_at"), "2025-03-30T07:00:00Z");  // nine o'clock summer time
  // The listener is opened before the passes run, so the notification sent by the timed run
  // reaches it.
  EventListener events(client(), "/api/events?token=" + ann.user.token);
  ASSERT_TRUE(events.wait_open());

  // A clock instant and the number of runs one automation pass is expected to queue at that
  // instant.
  struct Step {
    const char* now;
    int queued;
  };
  // Nothing is queued at setup time or one second before the slot. Exactly one run is queued at
  // the slot, and none thirty seconds later, because that slot has already been used.
  for (const Step& s : {Step{"2025-03-29T12:00:00Z", 0}, Step{"2025-03-30T06:59:59Z", 0}, Step{"2025-03-30T07:00:00Z", 1},
                        Step{"2025-03-30T07:00:30Z", 0}}) {
    service().clock().set(*core::parse_iso_time(s.now));
    EXPECT_EQ(pass().runs_queued, s.queued) << s.now;
  }
  auto q = queue(ann.user);
  ASSERT_EQ(q.size(), 1u);
  // The generated post carries the slot instant itself as its time, not the moment the pass ran.
  EXPECT_EQ(q[0].at("scheduled_at"), "2025-03-30T07:00:00Z");
  auto note = events.wait_for("notification", 10s);
  ASSERT_TRUE(note);
  EXPECT_EQ(json::parse(note->data).at("kind"), "autopilot");
  EXPECT_EQ(json::parse(note->data).at("title"), "Autopilot made 1 post");

  // The next day's run finds the post still waiting: skipped, with the reason on the settings.
  service().clock().set(*core::parse_iso_time("2025-03-31T07:00:00Z"));
  EXPECT_EQ(pass().runs_queued, 1);
  auto after = client().get(ws_path(ann.user, "/autopilot/config" + brand_query(ann)), ann.user.token).json();
  EXPECT_NE(after.at("last_detail").as_string().find("waiting for approval"), std::string::npos);
  EXPECT_EQ(queue(ann.user).size(), 1u);
}

TEST_F(ApiAutopilot, TwoProcessesMakeEachBatchOnceAndACrashedRunIsFinishedOnce) {
  auto ann = owner_with_mastodon();
  service().clock().set(*core::parse_iso_time("2025-06-02T08:00:00Z"));
  put_config(ann.user, {{"enabled", true}, {"brand_id", ann.brand_id}, {"best_time", "09:00"}, {"posts_per_day", 3},
                        {"mode", "draft"}});
  // The aliasing shared_ptr constructor with an empty owner points at the test service's clock
  // without owning it. Both extra Apps therefore read the same settable clock, and destroying them
  // never deletes it.
  std::shared_ptr<core::Clock> clock(std::shared_ptr<void>(), &service().clock());
  // Two more App instances built from the service's own config stand in for separate processes
  // sharing one store.
  App a(service().app().config(), clock), b(service().app().config(), clock);
  a.start();
  b.start();
  // The clock is moved onto the 09:00 slot before the three passes start, so all three race for
  // the same slot.
  service().clock().set(*core::parse_iso_time("2025-06-02T09:00:00Z"));
  std::thread ta([&] { (void)api::run_automation_pass(a.services()); });
  std::thread tb([&] { (void)api::run_automation_pass(b.services()); });
  (void)api::run_automation_pass(service().services());
  ta.join();
  tb.join();
  auto& store = service().services().store;
  // Runs are carried out as queued jobs, so the jobs are settled before the rows are counted.
  ASSERT_TRUE(settle_jobs(store));
  EXPECT_EQ(count("SELECT COUNT(*) FROM autopilot_runs WHERE kind = 'timed'"), 1);
  // Three drafts: one batch of posts_per_day 3 in draft mode, even though three passes ran.
  EXPECT_EQ(count("SELECT COUNT(*) FROM posts WHERE status = 'draft'"), 3);

  // What dead processes leave behind: a run claimed by a job whose lease ran out, once before its
  // posts were written and once after (the job died before it could say it was done).
  auto cfg = store.scalar("SELECT id FROM autopilot_configs");
  // One minute in the past: this value serves as the run's slot and timestamps and as the job's
  // lease expiry, so the lease has already run out.
  const auto expired = iso(service().clock().now() - 1min);
  // Each state gets its own run row with its own run_key and a job claimed by "gone" with a lapsed
  // lease. The "done" row stands for a run whose posts were written but whose job never finished.
  for (const char* state : {"running", "done"}) {
    auto run = store.insert(
        "INSERT INTO autopilot_runs (workspace_id, run_key, kind, config_id, brand_key, slot, status, data, created_at,"
        " updated_at) VALUES (?, ?, 'timed', ?, ?, ?, ?, '{\"posts\":2}', ?, ?)",
        {ann.user.workspace_id, std::string("timed:crash:") + state, cfg, ann.brand_id, expired, state, expired, expired});
    store.exec("INSERT INTO jobs (kind, workspace_id, status, payload, claimed_by, lease_expires_at, created_at, updated_at)"
               " VALUES ('autopilot_run', ?, 'running', ?, 'gone', ?, ?, ?)",
               {ann.user.workspace_id, "{\"run_id\":" + std::to_string(run) + "}", expired, expired, expired});
  }
  // Waking the job worker of one extra App lets it pick up the two jobs whose leases have run out.
  a.services().jobs.wake();
  ASSERT_TRUE(settle_jobs(store));
  // Three earlier drafts plus the two in the unfinished run's data make five. The run already
  // marked done adds nothing.
  EXPECT_EQ(count("SELECT COUNT(*) FROM posts WHERE status = 'draft'"), 5);  // two more, from the unfinished run only
  // The original timed run plus both crash rows end up done.
  EXPECT_EQ(count("SELECT COUNT(*) FROM autopilot_runs WHERE status = 'done'"), 3);
}

TEST_F(ApiAutopilot, PlansFillFreeSlotsOnceJoinARunningPlanAndNotify) {
  auto ann = owner_with_mastodon();
  service().clock().set(*core::parse_iso_time("2025-06-02T10:00:00Z"));  // after today's nine o'clock
  // The config is disabled: filling gaps and planning are requested directly and do not need the
  // timed autopilot. Because today's 09:00 has passed, the first free slot is tomorrow.
  put_config(ann.user, {{"enabled", false}, {"brand_id", ann.brand_id}, {"best_time", "09:00"}});
  // The listener keeps every event it heard, so each step listens afresh for its own notification.
  std::optional<EventListener> events;
  // Replacing the optional builds a fresh listener, so the next wait_for cannot return a
  // notification heard in an earlier step.
  auto listen = [&] {
    events.emplace(client(), "/api/events?token=" + ann.user.token);
    return events->wait_open();
  };
  ASSERT_TRUE(listen());

  // Fill three empty days first; the week's plan then skips the slots they took.
  auto fill = client().post_json(ws_path(ann.user, "/autopilot/fill-gaps"),
                                 {{"brand_id", ann.brand_id}, {"platforms", json::array()}, {"until", "2025-06-05"}},
                                 ann.user.token);
  // 202 means the fill is accepted and carried out as a job; the notification below shows when it
  // has finished.
  ASSERT_EQ(fill.status, 202) << fill.body;
  auto filled = events->wait_for("notification", 15s);
  ASSERT_TRUE(filled);
  EXPECT_EQ(json::parse(filled->data).at("title"), "Empty days filled");
  EXPECT_EQ(count("SELECT COUNT(*) FROM posts WHERE status = 'pending_approval'"), 3);  // the 3rd, 4th and 5th

  ASSERT_TRUE(listen());
  auto& jobs = service().services().jobs;
  jobs.stop();  // hold the plan in the queue: a second request joins it
  auto plan = client().post_json(ws_path(ann.user, "/autopilot/plan"), {{"brand_id", ann.brand_id}, {"horizon_days", 7}},
                                 ann.user.token);
  // Sent while the job worker is stopped, so the first plan is still queued. The same brand and
  // horizon join it and get its id back.
  auto join = client().post_json(ws_path(ann.user, "/autopilot/plan"), {{"brand_id", ann.brand_id}, {"horizon_days", 7}},
                                 ann.user.token);
  ASSERT_EQ(plan.status, 202) << plan.body;
  EXPECT_EQ(join.json().at("joined"), true);
  EXPECT_EQ(join.json().at("id"), plan.json().at("id"));
  // Restarting the worker runs the single queued plan.
  jobs.start(service().services());
  auto planned = events->wait_for("notification", 15s);
  ASSERT_TRUE(planned);
  EXPECT_EQ(json::parse(planned->data).at("title"), "Your week is planned");
  // Seven waiting posts: the three filled days plus four new ones. The new four match the plan's
  // progress count checked below.
  EXPECT_EQ(count("SELECT COUNT(*) FROM posts WHERE status = 'pending_approval'"), 7);  // June 3rd to 9th

  auto status = client().get(ws_path(ann.user, "/autopilot/plans/" + std::to_string(plan.json().at("id").as_int64())),
                             ann.user.token).json();
  EXPECT_EQ(status.at("status"), "done");
  EXPECT_EQ(status.at("progress").at("done").as_int64(), 4);

  // Planning again fills nothing new.
  ASSERT_TRUE(listen());
  // The repeat request is still accepted as a job, but its notification reports that the days are
  // taken, and the count stays at seven.
  ASSERT_EQ(client().post_json(ws_path(ann.user, "/autopilot/plan"), {{"brand_id", ann.brand_id}, {"horizon_days", 7}},
                               ann.user.token).status, 202);
  auto none = events->wait_for("notification", 15s);
  ASSERT_TRUE(none);
  EXPECT_NE(json::parse(none->data).at("body").as_string().find("already has a post"), std::string::npos);
  EXPECT_EQ(count("SELECT COUNT(*) FROM posts WHERE status = 'pending_approval'"), 7);
}

TEST_F(ApiAutopilot, AnalyzeTrainsTheWorkspaceVoiceThatGenerateAndPreviewUse) {
  auto ann = owner_with_mastodon();
  // A URL pointing at a private network address is refused before anything is fetched.
  auto bad = client().post_json(ws_path(ann.user, "/autopilot/analyze"), {{"url", "http://10.0.0.7/"}}, ann.user.token);
  EXPECT_EQ(bad.status, 422);
  auto trained = client().post_json(ws_path(ann.user, "/autopilot/analyze"), {{"url", fakes().url("site") + "/"}},
                                    ann.user.token);
  ASSERT_EQ(trained.status, 200) << trained.body;
  EXPECT_EQ(trained.json().at("profile").at("brand_name"), "Lumen Pottery");
  EXPECT_FALSE(trained.json().at("pillars").as_array().empty());

  const auto posts_before = count("SELECT COUNT(*) FROM posts");
  // The preview asks for one sample on each of two networks and gets two, although only Mastodon
  // is connected. The unchanged post count shows it is not saved.
  auto preview = client().post_json(ws_path(ann.user, "/autopilot/preview"),
                                    {{"platforms", json::array{"mastodon", "bluesky"}}, {"per_platform", 1},
                                     {"brand_id", ann.brand_id}, {"guidance", "Kiln day"}},
                                    ann.user.token);
  ASSERT_EQ(preview.status, 200) << preview.body;
  EXPECT_EQ(preview.json().at("samples").as_array().size(), 2u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM posts"), posts_before);  // a preview saves nothing

  // Without a brand_id the post has no brand, and its caption carries the brand name learned by
  // analyze. Only the connected network produces a post.
  auto made = client().post_json(ws_path(ann.user, "/autopilot/generate"),
                                 {{"platforms", json::array{"mastodon", "bluesky"}}, {"per_platform", 1}}, ann.user.token);
  ASSERT_EQ(made.status, 200) << made.body;
  EXPECT_EQ(made.json().at("created").as_int64(), 1);  // only the connected network
  auto q = queue(ann.user);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_TRUE(q[0].at("brand_id").is_null());
  EXPECT_NE(q[0].at("variants").as_array()[0].at("caption").as_string().find("Lumen Pottery"), std::string::npos);
}

class ApiAutopilotWithoutAi : public ApiAutopilot {
 protected:
  // The flag is set in the constructor, which gtest runs before SetUp, so the service is set up
  // without an AI provider.
  ApiAutopilotWithoutAi() { with_ai_ = false; }
};

TEST_F(ApiAutopilotWithoutAi, EveryWritingCallAnswers503AndTimedRunsTellOnce) {
  auto ann = owner_with_mastodon();
  service().clock().set(*core::parse_iso_time("2025-06-02T08:00:00Z"));
  put_config(ann.user, {{"enabled", true}, {"brand_id", ann.brand_id}});
  struct Call {
    const char* path;
    json::object body;
  };
  // Each endpoint that writes through the AI gets a minimal body, so a 503 comes from the missing
  // provider and not from validation.
  const Call calls[] = {{"/autopilot/run", {}},
                        {"/autopilot/preview", {{"platforms", json::array{"mastodon"}}}},
                        {"/autopilot/plan", {{"horizon_days", 7}}},
                        {"/autopilot/fill-gaps", {{"horizon_days", 7}}},
                        {"/autopilot/generate", {{"platforms", json::array{"mastodon"}}}},
                        {"/autopilot/analyze", {{"url", fakes().url("site") + "/"}}}};
  for (const auto& c : calls) {
    auto r = client().post_json(ws_path(ann.user, c.path), c.body, ann.user.token);
    EXPECT_EQ(r.status, 503) << c.path;
    EXPECT_NE(r.detail().find("AI provider is not configured"), std::string::npos) << c.path << ": " << r.detail();
  }
  // No autopilot job and no post exist afterwards, so the refusals happen before any work is
  // queued.
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs WHERE kind LIKE 'autopilot%'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM posts"), 0);

  // At both daily slots the pass still queues a run, and each of those runs fails.
  for (const char* day : {"2025-06-02T09:00:00Z", "2025-06-03T09:00:00Z"}) {
    service().clock().set(*core::parse_iso_time(day));
    EXPECT_EQ(pass().runs_queued, 1) << day;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM autopilot_runs WHERE status = 'failed'"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM notifications WHERE kind = 'autopilot'"), 1);  // told once, not each day
  auto cfg = client().get(ws_path(ann.user, "/autopilot/config" + brand_query(ann)), ann.user.token).json();
  // The failure reason is kept on the config, where the owner can read it without the
  // notification.
  EXPECT_NE(cfg.at("last_detail").as_string().find("AI provider is not configured"), std::string::npos);
}

class ApiAutopilotSmallPlan : public ApiAutopilot {
 protected:
  void configure_service(core::Config& c) override {
    ApiAutopilot::configure_service(c);
    // A limit of 3 posts per month is below the config's 4 posts per day, so one batch cannot fit.
    c.plan_limits["posts_per_month"] = 3;
  }
};

TEST_F(ApiAutopilotSmallPlan, GeneratedPostsCountAgainstTheMonthlyPosts) {
  auto ann = owner_with_mastodon();
  service().clock().set(*core::parse_iso_time("2025-06-02T08:00:00Z"));
  put_config(ann.user, {{"enabled", true}, {"brand_id", ann.brand_id}, {"posts_per_day", 4}, {"mode", "draft"}});
  auto run = client().post_json(ws_path(ann.user, "/autopilot/run" + brand_query(ann)), json::object{}, ann.user.token);
  // 402, and no posts afterwards: the batch is refused as a whole instead of creating the three
  // that would fit.
  EXPECT_EQ(run.status, 402) << run.body;
  EXPECT_EQ(count("SELECT COUNT(*) FROM posts"), 0);

  service().clock().set(*core::parse_iso_time("2025-06-02T09:00:00Z"));
  // The timed run is still queued at the slot. It records a stop reason on the config, sends one
  // notification and creates nothing.
  EXPECT_EQ(pass().runs_queued, 1);
  auto cfg = client().get(ws_path(ann.user, "/autopilot/config" + brand_query(ann)), ann.user.token).json();
  EXPECT_NE(cfg.at("last_detail").as_string().find("Autopilot stopped"), std::string::npos) << cfg.at("last_detail");
  EXPECT_EQ(count("SELECT COUNT(*) FROM notifications WHERE kind = 'autopilot'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM posts"), 0);
}

}  // namespace
}  // namespace ztv::test
