// Review of posts: the client review page over its link (no session), the team's decisions and
// notes with their roles, and who hears of what (bell and e-mail, once per batch, never the token).
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "automation_fixture.h"
#include "core/json_body.h"

namespace ztv::test {
namespace {

using namespace std::chrono_literals;

// Fixture for the review flow; each test gets a fresh service from AutomationTest, and SetUp also
// empties the fake Mastodon's request log so any status found there was posted during the current
// test.
class ApiReview : public AutomationTest {
 protected:
  void SetUp() override {
    AutomationTest::SetUp();
    // Without this, requests left from earlier work would break the check that approving publishes
    // nothing.
    fakes().clear("mastodon");
  }

  // A post in `owner`'s workspace, written by `by` (the owner when not given).
  std::int64_t pending_post(const TestUser& owner, std::optional<std::int64_t> brand, const std::string& caption,
                            const std::string& status = "pending_approval", const TestUser* by = nullptr) {
    // The body carries a single Mastodon variant; the status defaults to pending_approval, which
    // is the only state the public review link accepts.
    auto body = post(brand, json::array{variant("mastodon", caption)});
    body["status"] = status;
    // The path is always the owner's workspace, but the token is the author's, so a member can be
    // made the author of a post in someone else's workspace.
    auto r = client().post_json(ws_path(owner, "/posts"), body, (by ? *by : owner).token);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json().at("id").as_int64();
  }

  // Creates the brand's approval link and keeps only the text after its last slash; for a url
  // ending in "/r/abc" it returns "abc".
  std::string review_token(const TestUser& u, std::int64_t brand) {
    auto r = client().post_json(ws_path(u, "/brands/" + std::to_string(brand) + "/approval-link"), json::object{}, u.token);
    EXPECT_EQ(r.status, 200) << r.body;
    std::string url(r.json().at("url").as_string());
    return url.substr(url.rfind('/') + 1);
  }

  // Sends no session token, the way an outside client would; the note defaults to empty, which the
  // server accepts for both decisions used here.
  HttpResult decide(const std::string& token, std::int64_t post, const std::string& decision, const std::string& note = "") {
    return client().post_json("/api/public/approvals/" + token + "/" + std::to_string(post),
                              {{"decision", decision}, {"note", note}});
  }

  // Every post's status and stored fields: a refused call must leave it exactly so.
  std::string snapshot() {
    // Each row adds id, status, scheduled_at (or "-" when null) and the stored data; the
    // notification count goes last, so an extra bell entry also changes the string.
    std::string out;
    for (const auto& r : service().services().store.query("SELECT id, status, scheduled_at, data FROM posts ORDER BY id"))
      out += std::to_string(r.integer("id")) + r.text("status") + r.opt_text("scheduled_at").value_or("-") + r.text("data") + "\n";
    return out + std::to_string(service().services().store.scalar("SELECT COUNT(*) FROM notifications"));
  }

  // Queued alert e-mails as address → payload.
  std::vector<std::pair<std::string, json::object>> mails() {
    // Rows come in insertion order, so a count taken before an action marks where that action's
    // mails begin.
    std::vector<std::pair<std::string, json::object>> out;
    for (const auto& r : service().services().store.query("SELECT address, payload FROM deliveries WHERE channel = 'email' ORDER BY id"))
      out.emplace_back(r.text("address"), json::parse(r.text("payload")).as_object());
    return out;
  }
};

// The link covers a single brand, so every post outside it and every state other than
// pending_approval must be refused, and no refusal may write anything.
TEST_F(ApiReview, PublicCallsRefuseWhatTheLinkDoesNotCoverAndChangeNothing) {
  // Ann gets two brands (one made just below), and Bob gets a separate workspace, so the link can
  // be tried against posts it does not cover.
  auto ann = owner_with_mastodon();
  auto other_brand = client().post_json(ws_path(ann.user, "/brands"), {{"url", fakes().url("site") + "/other"}, {"max_pages", 1}},
                                        ann.user.token).json().at("brand").at("id").as_int64();
  auto bob = owner("Bob");
  auto mine = pending_post(ann.user, ann.brand_id, "For the client");
  auto draft = pending_post(ann.user, ann.brand_id, "Still a draft", "draft");
  auto elsewhere = pending_post(ann.user, other_brand, "Other brand");
  auto foreign = pending_post(bob.user, bob.brand_id, "Bob's post");
  auto token = review_token(ann.user, ann.brand_id);
  // Taken once; every case below must leave posts and notifications exactly as they are here.
  const auto before = snapshot();

  // Posts in another brand or workspace answer 404 just like an unknown token; a known post in the
  // wrong state answers 409; bad input answers 422.
  struct Case {
    const char* what;
    std::string token;
    std::int64_t post;
    std::string decision, note;
    long status;
  } cases[] = {
      {"unknown token", "not-a-real-token-at-all", mine, "approved", "", 404},
      {"another brand's post", token, elsewhere, "approved", "", 404},
      {"another workspace's post", token, foreign, "changes", "x", 404},
      {"a post not waiting for review", token, draft, "approved", "", 409},
      {"a note that is too long", token, mine, "changes", std::string(2001, 'n'), 422},
      {"no such decision", token, mine, "maybe", "", 422},
  };
  // A case passes only if the status matches, a human-readable detail comes back and the snapshot
  // is unchanged.
  for (const auto& c : cases) {
    auto r = decide(c.token, c.post, c.decision, c.note);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    EXPECT_FALSE(r.detail().empty()) << c.what;
    EXPECT_EQ(snapshot(), before) << c.what;
  }
  // Reading the page with an unknown token gives the same 404, with this fixed message.
  auto unknown = client().get("/api/public/approvals/not-a-real-token-at-all");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.detail(), "This review link is invalid or has been revoked.");
}

// Ann owns the workspace, Pat is a publisher (an approver) and Cory is the contributor who wrote
// the post.
TEST_F(ApiReview, ClientDecisionsReachThePostAndTheApproversOnly) {
  auto ann = owner_with_mastodon();
  auto pat = sign_up("Pat"), cory = sign_up("Cory");
  add_member(ann.user, pat, "publisher");
  add_member(ann.user, cory, "contributor");
  auto id = pending_post(ann.user, ann.brand_id, "Kiln day", "pending_approval", &cory);
  auto token = review_token(ann.user, ann.brand_id);

  // The document holds only what a client needs.
  auto doc = client().get("/api/public/approvals/" + token);
  ASSERT_EQ(doc.status, 200) << doc.body;
  const auto doc_json = doc.json();
  const auto& d = doc_json.as_object();
  // Exact sizes and key order are checked, so any field added to the public page makes this test
  // fail.
  EXPECT_EQ(d.size(), 2u);
  EXPECT_EQ(d.at("brand").as_object().size(), 2u);
  ASSERT_EQ(d.at("posts").as_array().size(), 1u);
  const auto& p = d.at("posts").as_array()[0].as_object();
  std::vector<std::string> keys;
  for (const auto& kv : p) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "concept", "scheduled_at", "variants", "decision", "note"}));
  std::vector<std::string> variant_keys;
  for (const auto& kv : p.at("variants").as_array()[0].as_object()) variant_keys.emplace_back(kv.key());
  EXPECT_EQ(variant_keys, (std::vector<std::string>{"platform", "caption", "hashtags", "video_url", "image_url", "images"}));
  // The word "workspace" must not appear anywhere in the raw body.
  EXPECT_EQ(doc.body.find("workspace"), std::string::npos);

  auto mails_before = mails().size();
  // The note holds markup so the test can check it is stored verbatim but escaped in the HTML
  // mails.
  auto changes = decide(token, id, "changes", "<script>alert(1)</script> warmer please");
  ASSERT_EQ(changes.status, 204) << changes.body;
  auto after = get_post(ann.user, id);
  // Asking for changes keeps the post pending and records who asked and the note, unescaped.
  EXPECT_EQ(after.at("status"), "pending_approval");
  EXPECT_EQ(after.at("change_request").at("by"), "client");
  EXPECT_EQ(after.at("change_request").at("note"), "<script>alert(1)</script> warmer please");
  auto again = client().get("/api/public/approvals/" + token).json().at("posts").as_array()[0];
  EXPECT_EQ(again.at("decision"), "changes");

  // Approvers (Ann, Pat) get the decision; Cory, the author, hears of it separately.
  auto sent = mails();
  std::map<std::string, int> to;
  int escaped = 0;
  // Only mails queued by this decision are looked at; none may contain raw markup or the token,
  // and each text part links to the in-app approvals page.
  for (std::size_t i = mails_before; i < sent.size(); ++i) {
    ++to[sent[i].first];
    const auto& m = sent[i].second;
    EXPECT_EQ(std::string(m.at("html").as_string()).find("<script>"), std::string::npos);
    if (std::string(m.at("html").as_string()).find("&lt;script&gt;") != std::string::npos) ++escaped;
    EXPECT_EQ(json::serialize(m).find(token), std::string::npos) << "the token never leaves the link";
    EXPECT_NE(std::string(m.at("text").as_string()).find("/app#approvals"), std::string::npos);
  }
  // One mail each to the two approvers and the author, and to nobody else.
  EXPECT_EQ(to[core::lower(ann.user.email)], 1);
  EXPECT_EQ(to[core::lower(pat.email)], 1);
  EXPECT_EQ(to[core::lower(cory.email)], 1);
  EXPECT_EQ(to.size(), 3u);
  // Two escaped copies mean the approvers' mails quote the note and the author's mail does not.
  EXPECT_EQ(escaped, 2) << "the approvers' mails quote the note, escaped";

  // Approving without a future time leaves it for the team; the page shows it as approved.
  ASSERT_EQ(decide(token, id, "approved").status, 204);
  after = get_post(ann.user, id);
  EXPECT_EQ(after.at("status"), "approved");
  EXPECT_TRUE(after.at("scheduled_at").is_null());
  EXPECT_TRUE(after.at("change_request").is_null());
  auto shown = client().get("/api/public/approvals/" + token).json().at("posts").as_array();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].at("decision"), "approved");
  // Once a post is no longer pending_approval, a repeated decision is refused with 409.
  EXPECT_EQ(decide(token, id, "approved").status, 409);
  // Because SetUp emptied the log, an empty list means approval published nothing.
  EXPECT_TRUE(fakes().requests("mastodon", "/api/v1/statuses").empty()) << "nothing went out on its own";
}

// Approval actions and notes use the workspace's own API: contributors and viewers cannot decide,
// viewers can read notes but not write them, and only owners can delete other people's notes.
TEST_F(ApiReview, DecisionsAndNotesFollowRoles) {
  auto ann = owner_with_mastodon();
  auto pat = sign_up("Pat"), cory = sign_up("Cory"), val = sign_up("Val");
  add_member(ann.user, pat, "publisher");
  add_member(ann.user, cory, "contributor");
  add_member(ann.user, val, "viewer");
  auto id = pending_post(ann.user, ann.brand_id, "Glaze test");
  auto notes = ws_path(ann.user, "/posts/" + std::to_string(id) + "/notes");
  // Posts an empty body to the given approval action on the post and returns only the status.
  auto act = [&](const TestUser& u, const std::string& action) {
    return client().post_json(ws_path(ann.user, "/autopilot/approvals/" + std::to_string(id) + "/" + action), json::object{},
                              u.token).status;
  };
  EXPECT_EQ(act(cory, "reject"), 403);
  EXPECT_EQ(act(val, "draft"), 403);

  EXPECT_EQ(client().post_json(notes, {{"text", "viewer note"}}, val.token).status, 403);
  // A note made only of spaces is refused as empty.
  EXPECT_EQ(client().post_json(notes, {{"text", "   "}}, cory.token).status, 422);
  auto cory_note = client().post_json(notes, {{"text", "Needs a photo"}}, cory.token);
  ASSERT_EQ(cory_note.status, 201) << cory_note.body;
  auto pat_note = client().post_json(notes, {{"text", "Agreed"}}, pat.token);
  // A viewer can list the notes; they come back in the order written.
  auto list = client().get(notes, val.token).json().as_array();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].at("author"), "Cory");
  EXPECT_EQ(list[0].at("text"), "Needs a photo");
  auto del = [&](const HttpResult& note, const TestUser& u) {
    return client().request("DELETE", notes + "/" + std::to_string(note.json().at("id").as_int64()), "", {}, u.token).status;
  };
  // Pat may delete Pat's own note but not Cory's; the owner may delete Cory's.
  EXPECT_EQ(del(cory_note, pat), 403) << "a publisher deletes only their own";
  EXPECT_EQ(del(pat_note, pat), 204);
  EXPECT_EQ(del(cory_note, ann.user), 204) << "an owner deletes anyone's";
  // Bob's workspace path with Ann's token: the post is not found there.
  EXPECT_EQ(client().get(ws_path(owner("Bob").user, "/posts/" + std::to_string(id) + "/notes"), ann.user.token).status, 404);

  // Sent back by Pat: Ann, the author, hears of it.
  EXPECT_EQ(act(pat, "draft"), 200);
  auto bell = client().get(ws_path(ann.user, "/notifications"), ann.user.token).json();
  EXPECT_NE(json::serialize(bell).find("Your post was sent back"), std::string::npos);
}

// The fake Mastodon is made to expect a different token, so publishing with the stored one fails
// during approval.
TEST_F(ApiReview, ApproveSaysWhichNetworksFailed) {
  auto ann = owner_with_mastodon();
  auto id = pending_post(ann.user, ann.brand_id, "Opening hours");
  fakes().configure("mastodon", {{"token", "another-token"}});
  auto r = client().post_json(ws_path(ann.user, "/autopilot/approvals/" + std::to_string(id) + "/approve"), json::object{},
                              ann.user.token);
  // The fake's token is put back right after the call, before any check can stop the test.
  fakes().configure("mastodon", {{"token", "good-token"}});
  // A failed network gives 502, names the network in the detail and marks the post failed.
  EXPECT_EQ(r.status, 502) << r.body;
  EXPECT_NE(r.detail().find("Mastodon"), std::string::npos) << r.detail();
  EXPECT_EQ(get_post(ann.user, id).at("status"), "failed");
}

// A run that makes several posts for review sends each approver one mail, not one per post, and
// sends the contributor none.
TEST_F(ApiReview, PostsSentForReviewMailTheApproversOncePerBatch) {
  auto ann = owner_with_mastodon();
  auto pat = sign_up("Pat"), cory = sign_up("Cory");
  add_member(ann.user, pat, "publisher");
  add_member(ann.user, cory, "contributor");
  // Approval mode with two posts a day, so a single run should create at least two posts waiting
  // for review.
  put_config(ann.user, {{"enabled", true}, {"brand_id", ann.brand_id}, {"posts_per_day", 2}, {"mode", "approval"}});
  auto run = client().post_json(ws_path(ann.user, "/autopilot/run?brand_id=" + std::to_string(ann.brand_id)), json::object{},
                                ann.user.token);
  ASSERT_EQ(run.status, 200) << run.body;
  ASSERT_GE(run.json().at("created").as_int64(), 2);
  auto sent = mails();
  std::map<std::string, int> to;
  for (const auto& [address, m] : sent) {
    // Only review-request mails are counted; other mails, if any, are ignored.
    if (std::string(m.at("subject").as_string()).find("wait for review") != std::string::npos) ++to[address];
  }
  // Exactly Ann and Pat, once each, even though two or more posts were created; Cory is not in the
  // map.
  EXPECT_EQ(to, (std::map<std::string, int>{{core::lower(ann.user.email), 1}, {core::lower(pat.email), 1}}));
  auto bell = client().get(ws_path(ann.user, "/notifications"), pat.token).json();
  EXPECT_NE(json::serialize(bell).find("\"kind\":\"approval\""), std::string::npos);
}

}  // namespace
}  // namespace ztv::test
