// Organising posts: categories and campaigns that posts name (only their own workspace's, and
// unlinked when deleted), hashtag sets in one spelling, what a campaign counts, bulk duplicate
// between brands, and repurposing a page or text as a job.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "automation_fixture.h"

namespace ztv::test {
namespace {

using namespace std::chrono_literals;

class Organise : public AutomationTest {
 protected:
  // The brand is created from the fake site's /second page with max_pages 1; its id sits inside
  // the nested "brand" object, not at the top level.
  std::int64_t second_brand(const TestUser& u) {
    auto r = client().post_json(ws_path(u, "/brands"), {{"url", fakes().url("site") + "/second"}, {"max_pages", 1}}, u.token);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json().at("brand").at("id").as_int64();
  }
  // Returns 0 when creation fails, so the test goes on with the failed expectation recorded
  // instead of throwing on a missing id.
  std::int64_t make(const TestUser& u, const std::string& path, json::object body) {
    auto r = client().post_json(ws_path(u, path), body, u.token);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.json().at("id").as_int64() : 0;
  }
  // One variant per network; the status defaults to draft, and extra fields are applied last, so
  // callers can override it with a scheduled status and time.
  std::int64_t add_post(const TestUser& u, std::optional<std::int64_t> brand, std::vector<std::string> networks,
                        json::object extra = {}) {
    json::array variants;
    for (const auto& n : networks) variants.push_back(variant(n, "Caption for " + n));
    auto body = post(brand, variants);
    body["status"] = "draft";
    for (const auto& [k, v] : extra) body[k] = v;
    auto r = client().post_json(ws_path(u, "/posts"), body, u.token);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.json().at("id").as_int64() : 0;
  }
};

TEST_F(Organise, PostsNameOnlyTheirWorkspacesLabelsAndLoseThemOnDelete) {
  auto ann = owner();
  auto bob = owner("Bob");
  auto tips = make(ann.user, "/categories", {{"name", "Tips"}, {"description", ""}});
  // A null brand_id and an empty platforms list make a campaign tied to no brand or network.
  auto spring = make(ann.user, "/campaigns", {{"name", "Spring"}, {"color", "#F24E29"}, {"brand_id", nullptr}, {"platforms", json::array()}});
  auto bobs = make(bob.user, "/categories", {{"name", "Bob's"}});
  // A name of only spaces is refused.
  EXPECT_EQ(client().post_json(ws_path(ann.user, "/categories"), {{"name", "  "}}, ann.user.token).status, 422);

  struct Case {
    const char* field;
    std::int64_t id;
    long status;
  } cases[] = {{"pillar_id", bobs, 422}, {"campaign_id", 999999, 422}, {"pillar_id", tips, 201}};
  for (const auto& c : cases) {
    auto body = post(ann.brand_id, json::array{variant("mastodon", "x")});
    body[c.field] = c.id;
    auto r = client().post_json(ws_path(ann.user, "/posts"), body, ann.user.token);
    EXPECT_EQ(r.status, c.status) << c.field << " " << r.body;
    if (c.status == 422) {
      EXPECT_NE(r.detail().find(c.field), std::string::npos) << r.detail();
    }
  }
  auto labelled = add_post(ann.user, ann.brand_id, {"mastodon"}, {{"pillar_id", tips}, {"campaign_id", spring}});
  auto other = add_post(ann.user, ann.brand_id, {"mastodon"}, {{"pillar_id", tips}});

  auto del = [&](const std::string& path) { return client().request("DELETE", ws_path(ann.user, path), "", {}, ann.user.token).status; };
  // Bob's delete of Ann's category answers 404, as if it did not exist, and leaves it in place for
  // the next step.
  EXPECT_EQ(client().request("DELETE", ws_path(bob.user, "/categories/" + std::to_string(tips)), "", {}, bob.user.token).status, 404);
  EXPECT_EQ(del("/categories/" + std::to_string(tips)), 204);
  // Deleting the category clears pillar_id on every post that named it, while the campaign link
  // stays.
  EXPECT_TRUE(get_post(ann.user, labelled).at("pillar_id").is_null());
  EXPECT_TRUE(get_post(ann.user, other).at("pillar_id").is_null());
  EXPECT_EQ(get_post(ann.user, labelled).at("campaign_id"), json::value(spring));
  EXPECT_EQ(del("/campaigns/" + std::to_string(spring)), 204);
  // Deleting the campaign likewise unlinks posts; the post and its caption remain.
  EXPECT_TRUE(get_post(ann.user, labelled).at("campaign_id").is_null());
  EXPECT_EQ(get_post(ann.user, labelled).at("variants").as_array()[0].at("caption"), "Caption for mastodon") << "content kept";
}

TEST_F(Organise, HashtagSetsKeepOneSpellingAndTheirOwnBrands) {
  auto ann = owner();
  auto bob = owner("Bob");
  // Tags are split on commas and spaces, given a leading #, and merged with their duplicates in
  // first-seen order: "launch", "#launch" and "#growth" become two tags, and ",," adds nothing.
  auto r = client().post_json(ws_path(ann.user, "/hashtags"),
                              {{"name", "Launch"}, {"tags", json::array{"launch, #launch  growth", "#growth", ",,"}}, {"brand_id", ann.brand_id}},
                              ann.user.token);
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(r.json().at("tags"), (json::array{"#launch", "#growth"}));
  auto id = r.json().at("id").as_int64();
  // A patch is normalised the same way: "a b" splits into #a and #b, and the second "#a" is
  // dropped.
  auto patched = client().patch_json(ws_path(ann.user, "/hashtags/" + std::to_string(id)), {{"tags", json::array{"a b", "#a"}}}, ann.user.token);
  EXPECT_EQ(patched.json().at("tags"), (json::array{"#a", "#b"}));
  // Naming a brand from another workspace is refused, and Bob's list staying empty shows nothing
  // was created in his.
  auto foreign = client().post_json(ws_path(ann.user, "/hashtags"), {{"name", "X"}, {"tags", json::array()}, {"brand_id", bob.brand_id}},
                                    ann.user.token);
  EXPECT_EQ(foreign.status, 422);
  EXPECT_EQ(client().get(ws_path(bob.user, "/hashtags"), bob.user.token).json().as_array().size(), 0u);
}

TEST_F(Organise, CampaignsCountLinkedPostsAndTheirBrandsNetworksSinceTheyBegan) {
  auto ann = owner();
  auto b2 = second_brand(ann.user);
  auto before = add_post(ann.user, ann.brand_id, {"mastodon"});  // made before every campaign
  // The clock advance makes the first post older than every campaign, so no campaign counts it.
  service().clock().advance(60s);
  auto any = make(ann.user, "/campaigns", {{"name", "Any"}, {"brand_id", nullptr}, {"platforms", json::array()}});
  auto brand = make(ann.user, "/campaigns", {{"name", "Brand"}, {"brand_id", ann.brand_id}, {"platforms", json::array()}});
  auto net = make(ann.user, "/campaigns", {{"name", "Brand on Mastodon"}, {"brand_id", ann.brand_id}, {"platforms", json::array{"mastodon"}}});
  service().clock().advance(60s);
  add_post(ann.user, ann.brand_id, {"mastodon", "bluesky"});
  add_post(ann.user, ann.brand_id, {"bluesky"});
  add_post(ann.user, b2, {"mastodon"});
  auto linked = add_post(ann.user, b2, {"bluesky"}, {{"campaign_id", net}});
  (void)linked;
  (void)before;
  // Any counts all 4 posts made after it began; Brand counts only the 2 on Ann's brand; the
  // Mastodon campaign counts the post with a Mastodon variant on Ann's brand plus the post linked
  // to it explicitly, 2, while the Bluesky-only post on her brand is left out.
  std::map<std::int64_t, std::int64_t> expected{{any, 4}, {brand, 2}, {net, 2}};
  const auto listed = client().get(ws_path(ann.user, "/campaigns"), ann.user.token).json();
  for (const auto& c : listed.as_array()) {
    EXPECT_EQ(c.at("posts").as_int64(), expected[c.at("id").as_int64()]) << c.at("name").as_string();
  }
  auto stats = client().get(ws_path(ann.user, "/campaigns/" + std::to_string(net) + "/stats"), ann.user.token).json();
  // Both counted posts are drafts, and nothing has been published, so engagement is all zero.
  EXPECT_EQ(stats.at("by_status"), (json::object{{"draft", 2}}));
  EXPECT_EQ(stats.at("engagement"), (json::object{{"likes", 0}, {"reposts", 0}, {"replies", 0}}));
  // A body with only a name and a colour is refused.
  EXPECT_EQ(client().post_json(ws_path(ann.user, "/campaigns"), {{"name", "Bad"}, {"color", "#123456"}}, ann.user.token).status, 422);
}

TEST_F(Organise, BulkDuplicateCopiesOneNetworkAndKeepsPastTimesAsDrafts) {
  auto ann = owner();
  auto b2 = second_brand(ann.user);
  connect(ann.user, "mastodon", ann.brand_id);
  auto soon = iso(service().clock().now() + 48h);
  // near is due in 2 days and far in 20, so a shift of -10 days puts near in the past and far 10
  // days ahead.
  auto later = iso(service().clock().now() + 24h * 20);
  auto near = add_post(ann.user, ann.brand_id, {"mastodon", "bluesky"}, {{"status", "scheduled"}, {"scheduled_at", soon}});
  auto far = add_post(ann.user, ann.brand_id, {"mastodon"}, {{"status", "scheduled"}, {"scheduled_at", later}});
  auto elsewhere = add_post(ann.user, b2, {"mastodon"});
  json::object req{{"platform", "mastodon"}, {"source_brand_id", ann.brand_id}, {"source_pillar_id", nullptr},
                   {"dest_brand_id", b2}, {"status", "scheduled"}};
  // The preview finds the two scheduled Mastodon posts of the source brand; the post on the second
  // brand is not a source.
  auto preview = client().post_json(ws_path(ann.user, "/posts/bulk-duplicate/preview"), req, ann.user.token);
  ASSERT_EQ(preview.status, 200) << preview.body;
  EXPECT_EQ(preview.json().at("status_counts").at("scheduled"), 2);
  EXPECT_EQ(preview.json().at("posts").as_array().size(), 2u);

  auto copy = req;
  copy["dest_pillar_id"] = nullptr;
  // Worked numbers: near lands 8 days in the past and is kept as a draft with no time; far lands
  // 10 days ahead and stays scheduled, giving duplicated 2, as_drafts 1, scheduled 1.
  copy["shift_days"] = -10;
  copy["as_draft"] = false;
  copy["post_ids"] = json::array{near, far};
  auto path = ws_path(ann.user, "/posts/bulk-duplicate");
  // The copy is refused while the destination brand has no Mastodon account; connecting one lets
  // the same request through later.
  EXPECT_EQ(client().post_json(path, copy, ann.user.token).status, 422) << "the destination has no Mastodon account yet";
  connect(ann.user, "mastodon", b2);
  auto bad = copy;
  // A post from outside the source brand is refused, with a detail naming post_ids.
  bad["post_ids"] = json::array{near, elsewhere};
  auto refused = client().post_json(path, bad, ann.user.token);
  EXPECT_EQ(refused.status, 422);
  EXPECT_NE(refused.detail().find("post_ids"), std::string::npos);

  auto posts_before = service().services().store.scalar("SELECT COUNT(*) FROM posts");
  auto done = client().post_json(path, copy, ann.user.token);
  ASSERT_EQ(done.status, 200) << done.body;
  EXPECT_EQ(done.json(), (json::value{{"duplicated", 2}, {"as_drafts", 1}, {"scheduled", 1}}));
  EXPECT_EQ(service().services().store.scalar("SELECT COUNT(*) FROM posts"), posts_before + 2);
  // elsewhere was the last post on the second brand before the copy, so ids above it are exactly
  // the duplicates.
  for (const auto& r : service().services().store.query("SELECT id FROM posts WHERE brand_id = ? AND id > ?", {b2, elsewhere})) {
    auto p = get_post(ann.user, r.integer("id"));
    EXPECT_EQ(p.at("source"), "duplicate");
    // Only the Mastodon variant is copied, even from near, which also had a Bluesky one.
    EXPECT_EQ(p.at("variants").as_array().size(), 1u);
    EXPECT_EQ(p.at("variants").as_array()[0].at("platform"), "mastodon");
    if (p.at("status") == "scheduled") EXPECT_EQ(p.at("scheduled_at"), json::value(iso(service().clock().now() + 24h * 10)));
    else EXPECT_TRUE(p.at("scheduled_at").is_null()) << "shifted into the past: a draft, not sent at once";
  }
}

TEST_F(Organise, RepurposeRunsAsAJobThatOutlivesARestart) {
  auto ann = owner();
  auto bob = owner("Bob");
  auto start = [&](const std::string& source) {
    return client().post_json("/api/ai/repurpose",
                              {{"source", source}, {"workspace_id", ann.user.workspace_id}, {"brand_id", ann.brand_id},
                               {"formats", json::array{"thread", "linkedin"}}},
                              ann.user.token);
  };
  // A source of a few words is refused before any job starts.
  EXPECT_EQ(start("short").status, 422);
  // A brand from another workspace answers 404.
  EXPECT_EQ(client().post_json("/api/ai/repurpose", {{"source", fakes().url("site") + "/"}, {"workspace_id", ann.user.workspace_id},
                                                     {"brand_id", bob.brand_id}, {"formats", json::array{"thread"}}},
                               ann.user.token).status,
            404);
  auto r = start(fakes().url("site") + "/");
  ASSERT_EQ(r.status, 202) << r.body;
  auto job = std::to_string(r.json().at("job_id").as_int64());
  // Restarting right after the 202 answer shows the job lives in the store and resumes under the
  // new process.
  service().restart();
  json::value state;
  // Poll up to 500 times, 20 ms apart (about ten seconds), while the job is pending.
  for (int i = 0; i < 500; ++i) {
    state = client().get("/api/ai/repurpose/" + job, ann.user.token).json();
    if (state.at("status") != "pending") break;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(state.at("status"), "done") << json::serialize(state);
  EXPECT_EQ(state.at("formats").as_object().size(), 2u);
  EXPECT_TRUE(state.at("formats").at("linkedin").is_string());
  // Another user asking for Ann's job gets 404.
  EXPECT_EQ(client().get("/api/ai/repurpose/" + job, bob.user.token).status, 404);
}

// Only public addresses: the fakes on loopback are out of reach, as a private page would be.
class OrganiseGuarded : public Organise {
 protected:
  // Emptying allow_private_hosts puts loopback, where the fakes run, out of reach.
  void configure_service(core::Config& c) override {
    Organise::configure_service(c);
    c.allow_private_hosts = "";
  }
};

TEST_F(OrganiseGuarded, RepurposeRefusesLoopbackPages) {
  auto ann = sign_up("Ann");
  auto r = client().post_json("/api/ai/repurpose", {{"source", "http://127.0.0.1:9/secret"}, {"workspace_id", ann.workspace_id},
                                                    {"brand_id", nullptr}, {"formats", json::array{"email"}}},
                              ann.token);
  // The request is still accepted with 202; the refusal comes from the job itself, which ends in
  // "error" with the refused address in its message.
  ASSERT_EQ(r.status, 202) << r.body;
  auto job = std::to_string(r.json().at("job_id").as_int64());
  json::value state;
  for (int i = 0; i < 500; ++i) {
    state = client().get("/api/ai/repurpose/" + job, ann.token).json();
    if (state.at("status") != "pending") break;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(state.at("status"), "error");
  EXPECT_NE(std::string(state.at("error").as_string()).find("127.0.0.1"), std::string::npos) << json::serialize(state);
}

class OrganiseWithoutAi : public Organise {
 protected:
  // with_ai_ is set in the constructor, before the fixture builds the service from it.
  OrganiseWithoutAi() { with_ai_ = false; }
};

TEST_F(OrganiseWithoutAi, RepurposeSaysSoAtStart) {
  auto ann = sign_up("Ann");
  auto none = client().post_json("/api/ai/repurpose", {{"source", std::string(40, 'w')}, {"workspace_id", ann.workspace_id},
                                                       {"formats", json::array{"email"}}},
                                 ann.token);
  // Without AI the request answers 503 with a reason, and no repurpose job row is written.
  EXPECT_EQ(none.status, 503);
  EXPECT_FALSE(none.detail().empty());
  EXPECT_EQ(service().services().store.scalar("SELECT COUNT(*) FROM jobs WHERE kind = 'repurpose'"), 0);
}

}  // namespace
}  // namespace ztv::test
