// Members, roles and brand access over real HTTP: who may change whom, invitations and the
// set-password link, password help limited to members the caller fully manages, brands limited
// per member across brands, accounts and posts, and deleting a workspace whole.
#include <gtest/gtest.h>

#include "team_fixture.h"

namespace ztv::test {
namespace {

using namespace std::chrono_literals;

// Fixture over TeamTest that adds two helpers: a builder for member URLs and a way to create
// members who never sign in. Tests use them to act on members as the owner or as another caller.
class ApiTeam : public TeamTest {
 protected:
  // Builds the workspace-scoped path for one member, with `rest` appended as a sub-resource. For
  // example, member 7 with "/reset-password" gives ws_path(u, "/members/7/reset-password").
  std::string member_path(const TestUser& u, std::int64_t member, const std::string& rest = "") {
    return ws_path(u, "/members/" + std::to_string(member) + rest);
  }
  // A member invited without setting a password (a target of someone else's action).
  std::int64_t add(const TestUser& owner, const std::string& role, const std::string& name) {
    // The owner invites the member with an address made unique from the name. The EXPECT reports a
    // non-201 answer but does not stop the test, so the id is still read from whatever came back.
    auto r = client().post_json(ws_path(owner, "/members"), {{"name", name}, {"email", unique_email(name)}, {"role", role}},
                                owner.token);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json().at("id").as_int64();
  }
};

// Each case gets a fresh target, so a removal or role change in one row cannot change the outcome
// of a later row.
TEST_F(ApiTeam, RoleTableDecidesWhoMayChangeWhom) {
  auto ann = sign_up("Ann");
  std::map<std::string, TestUser> callers{{"owner", ann}};
  // The owner plus one member per role, all joined to Ann's workspace. The keys must match the
  // `caller` strings used in the table below.
  for (const char* role : {"manager", "admin", "publisher", "contributor"}) callers[role] = join(ann, role, role);
  // Eve has her own workspace but no place in Ann's, so she plays the "outsider" caller.
  auto eve = sign_up("Eve");

  struct Case {
    const char* caller;
    const char* action;  // role (to contributor), remove, reset (a link)
    const char* target;  // a role, or "owner" for the workspace owner
    // HTTP status the request must get: 204 for a role change or removal, 200 for a reset link,
    // 403 when the caller's role may not do it, 404 for an outsider.
    long status;
  } cases[] = {
      {"owner", "role", "manager", 204},        {"manager", "role", "contributor", 204},
      {"manager", "role", "manager", 204},      {"manager", "role", "admin", 204},
      {"manager", "remove", "publisher", 204},  {"manager", "reset", "publisher", 200},
      {"admin", "reset", "manager", 200},       {"publisher", "role", "contributor", 403},
      {"publisher", "remove", "contributor", 403}, {"publisher", "reset", "viewer", 403},
      {"contributor", "role", "viewer", 403},   {"manager", "role", "owner", 403},
      {"manager", "remove", "owner", 403},      {"manager", "reset", "owner", 403},
      {"outsider", "role", "publisher", 404},   {"outsider", "remove", "publisher", 404},
  };
  // SCOPED_TRACE tags any failure in the loop with the row it came from.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.caller) + " " + c.action + " " + c.target);
    // The "owner" target is Ann herself. Any other target is a new member named after its role,
    // such as "t-publisher".
    std::int64_t target = std::string(c.target) == "owner" ? ann.id : add(ann, c.target, std::string("t-") + c.target);
    // "outsider" picks Eve. Any other caller name goes through callers.at, which throws for a name
    // not in the map.
    const auto& who = std::string(c.caller) == "outsider" ? eve : callers.at(c.caller);
    HttpResult r;
    // The role action always tries to set "contributor", so the rows differ only by who acts on
    // whom.
    if (std::string(c.action) == "role") r = client().patch_json(member_path(ann, target), {{"role", "contributor"}}, who.token);
    else if (std::string(c.action) == "remove") r = client().request("DELETE", member_path(ann, target), "", {}, who.token);
    else r = client().post_json(member_path(ann, target, "/reset-password"), {{"mode", "link"}}, who.token);
    // The body is printed on failure to show the refusal message.
    EXPECT_EQ(r.status, c.status) << r.body;
  }

  // Roles outside the list, and the owner's, cannot be given.
  auto pat = add(ann, "publisher", "Pat");
  // Giving the owner's role, an unknown role, or an empty string is refused as invalid input
  // (422), not as a permission problem.
  for (const char* bad : {"owner", "boss", ""}) {
    EXPECT_EQ(client().patch_json(member_path(ann, pat), {{"role", bad}}, callers["manager"].token).status, 422) << bad;
  }
  // The list reads the same for every member, and the owner shows as such.
  auto list = client().get(ws_path(ann, "/members"), callers["publisher"].token).json().as_array();
  // Finds the owner's row by user id.
  auto owner_row = std::find_if(list.begin(), list.end(), [&](const json::value& m) { return m.at("id").as_int64() == ann.id; });
  ASSERT_NE(owner_row, list.end());
  EXPECT_TRUE(owner_row->at("is_owner").as_bool());
  EXPECT_EQ(owner_row->at("role"), "owner");
  // The outsider gets 404, the same answer the outsider rows in the table get.
  EXPECT_EQ(client().get(ws_path(ann, "/members"), eve.token).status, 404);
}

TEST_F(ApiTeam, InvitationsLinkOnceAndRefuseDuplicatesAndBadInput) {
  auto ann = sign_up("Ann");
  auto bob = sign_up("Bob");
  auto newcomer = unique_email("nia");
  // A fresh address with no account yet, so the request becomes an invitation rather than a direct
  // add.
  auto r = client().post_json(ws_path(ann, "/members"), {{"name", "Nia Okafor"}, {"email", newcomer}, {"role", "publisher"}},
                              ann.token);
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_TRUE(r.json().at("invited").as_bool());
  auto mail = service().last_mail_to(newcomer);
  ASSERT_TRUE(mail);
  // The mail states the invitation link lasts seven days, which is what the later six-day step
  // relies on.
  EXPECT_NE(mail->text.find("expires in 7 days"), std::string::npos);
  auto token = text_after(mail->text, "/reset-password?token=");
  // The link still works after six days, once.
  service().clock().advance(std::chrono::hours(24 * 6));
  // No session token is sent: the token from the mail is the only credential.
  auto first = client().post_json("/api/auth/reset-password", {{"token", token}, {"password", "nia's password"}});
  ASSERT_EQ(first.status, 200) << first.body;
  // A second use of the same token is refused even though it has not expired.
  auto again = client().post_json("/api/auth/reset-password", {{"token", token}, {"password", "another one 2"}});
  EXPECT_EQ(again.status, 400);
  // A successful reset answers with an access token, so the invitee is signed in at once.
  auto nia_token = std::string(first.json().at("access_token").as_string());
  auto spaces = client().get("/api/workspaces", nia_token).json().as_array();
  ASSERT_EQ(spaces.size(), 1u);  // the invitation's workspace only, no workspace of her own
  EXPECT_EQ(spaces[0].at("id").as_int64(), ann.workspace_id);
  EXPECT_EQ(spaces[0].at("role"), "publisher");

  // A known user is added at once and told so.
  auto added = client().post_json(ws_path(ann, "/members"), {{"name", "Bob"}, {"email", bob.email}, {"role", "manager"}}, ann.token);
  ASSERT_EQ(added.status, 201) << added.body;
  EXPECT_FALSE(added.json().at("invited").as_bool());
  // The mail lookup is dereferenced directly here, relying on a mail having been sent to Bob.
  EXPECT_NE(service().last_mail_to(bob.email)->text.find("added you to the workspace"), std::string::npos);
  // Two workspaces: the one he signed up with and Ann's.
  EXPECT_EQ(client().get("/api/workspaces", bob.token).json().as_array().size(), 2u);

  struct Case {
    json::object body;
    long status;
  } cases[] = {
      {{{"name", "Bob again"}, {"email", bob.email}, {"role", "publisher"}}, 409},
      {{{"name", "Nia"}, {"email", newcomer}, {"role", "publisher"}}, 409},
      {{{"name", "X"}, {"email", "not-an-address"}, {"role", "publisher"}}, 422},
      {{{"name", "X"}, {"email", unique_email("x")}, {"role", "owner"}}, 422},
      {{{"name", ""}, {"email", unique_email("x")}, {"role", "publisher"}}, 422},
  };
  for (const auto& c : cases) {
    auto res = client().post_json(ws_path(ann, "/members"), c.body, ann.token);
    EXPECT_EQ(res.status, c.status) << json::serialize(c.body) << " → " << res.body;
  }
  // Expects the activity log newest first. Bob's add is still on top, so none of the refused
  // requests left a newer entry.
  auto log = client().get(ws_path(ann, "/activity"), ann.token).json().as_array();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0].at("action"), "member.add");
  EXPECT_EQ(log[0].at("target"), "Bob");
}

// Same fixture with the team_members plan limit set to 2.
class ApiTeamLimits : public ApiTeam {
 protected:
  void configure_service(core::Config& c) override {
    // The base configuration is applied first so the limit is added on top of it and not
    // overwritten.
    TeamTest::configure_service(c);
    c.plan_limits["team_members"] = 2;
  }
};

// Ann and Pat already make the two members the plan allows, so a third invitation is refused with
// 402.
TEST_F(ApiTeamLimits, InvitingPastThePlanAnswers402) {
  auto ann = sign_up("Ann");
  (void)add(ann, "publisher", "Pat");
  auto r = client().post_json(ws_path(ann, "/members"), {{"name", "Q"}, {"email", unique_email("q")}, {"role", "publisher"}}, ann.token);
  EXPECT_EQ(r.status, 402) << r.body;
}

TEST_F(ApiTeam, PasswordHelpOnlyForMembersWhoseEveryWorkspaceTheCallerManages) {
  auto ann = sign_up("Ann");
  // Bob belongs to a workspace Ann does not manage, so she does not fully manage him.
  auto bob = sign_up("Bob");  // owns a workspace of his own
  ASSERT_EQ(client().post_json(ws_path(ann, "/members"), {{"name", "Bob"}, {"email", bob.email}, {"role", "publisher"}}, ann.token).status, 201);
  // Both modes are refused. The password field is sent in both to show that even a supplied
  // password does not get through.
  for (const char* mode : {"link", "temp"}) {
    auto r = client().post_json(ws_path(ann, "/members/" + std::to_string(bob.id) + "/reset-password"),
                                {{"mode", mode}, {"password", "taken over"}}, ann.token);
    EXPECT_EQ(r.status, 403) << mode << ": " << r.body;
  }
  EXPECT_EQ(client().get("/api/auth/me", bob.token).status, 200);  // Bob's sessions untouched

  // Cat joins only Ann's workspace, so Ann manages every workspace Cat is in.
  auto cat = join(ann, "contributor", "Cat");
  auto path = ws_path(ann, "/members/" + std::to_string(cat.id) + "/reset-password");
  // A five-character temporary password is refused. The six-character one below passes.
  EXPECT_EQ(client().post_json(path, {{"mode", "temp"}, {"password", "five5"}}, ann.token).status, 422);
  // The surrounding spaces are trimmed: the answer shows "six666", and that is the password that
  // logs in.
  auto temp = client().post_json(path, {{"mode", "temp"}, {"password", " six666 "}}, ann.token);
  ASSERT_EQ(temp.status, 200) << temp.body;
  EXPECT_EQ(temp.json().at("temp_password"), "six666");
  // Setting a temporary password ends the member's existing sessions.
  EXPECT_EQ(client().get("/api/auth/me", cat.token).status, 401);  // her sessions ended
  // Login takes a form-encoded body, not JSON.
  EXPECT_EQ(client().post_form("/api/auth/login", "username=" + cat.email + "&password=six666").status, 200);

  // Link mode returns the link in the answer instead of the password.
  auto link = client().post_json(path, {{"mode", "link"}}, ann.token);
  ASSERT_EQ(link.status, 200) << link.body;
  auto token = text_after(std::string(link.json().at("link").as_string()), "token=");
  // 61 minutes later this link no longer works, unlike the invitation link, which still worked
  // after six days.
  service().clock().advance(61min);
  EXPECT_EQ(client().post_json("/api/auth/reset-password", {{"token", token}, {"password", "too late now"}}).status, 400);
}

TEST_F(ApiTeam, BrandAccessLimitsBrandsAccountsAndPosts) {
  auto ann = sign_up("Ann");
  auto pat = join(ann, "publisher", "Pat");
  // Brands and accounts are written straight to the store. Posts go through the API so they get
  // variants.
  auto& db = service().services().store;
  auto now = core::iso_time(service().clock().now());
  // Index 0 is the brand Pat will be granted; index 1 stays out of reach.
  std::int64_t brand[2], account[2], post[2];
  for (int i = 0; i < 2; ++i) {
    // Produces "mine.example" and "other.example", used as both brand name and domain.
    auto name = std::string(i ? "other" : "mine") + ".example";
    brand[i] = db.insert("INSERT INTO brands (workspace_id, name, domain, status, created_at, updated_at) VALUES (?, ?, ?, 'ready', ?, ?)",
                         {ann.workspace_id, name, name, now, now});
    // One Mastodon account per brand, with distinct external ids ("acct0", "acct1").
    account[i] = db.insert("INSERT INTO social_accounts (workspace_id, brand_id, platform, external_id, status, created_at, updated_at)"
                           " VALUES (?, ?, 'mastodon', ?, 'connected', ?, ?)",
                           {ann.workspace_id, brand[i], "acct" + std::to_string(i), now, now});
    auto r = client().post_json(ws_path(ann, "/posts"),
                                {{"brand_id", brand[i]}, {"status", "draft"}, {"concept", name},
                                 {"variants", json::array{{{"platform", "mastodon"}, {"caption", "hi"}}}}},
                                ann.token);
    ASSERT_EQ(r.status, 201) << r.body;
    post[i] = r.json().at("id").as_int64();
  }
  auto access = ws_path(ann, "/members/" + std::to_string(pat.id) + "/access");
  // An id that is not a brand of this workspace is refused with 422.
  EXPECT_EQ(client().put_json(access, {{"brand_ids", json::array{999999}}}, ann.token).status, 422);
  ASSERT_EQ(client().put_json(access, {{"brand_ids", json::array{brand[0]}}}, ann.token).status, 204);
  auto read = client().get(access, ann.token).json();
  // "brands" lists every brand of the workspace to choose from, while "brand_ids" holds only the
  // grant.
  EXPECT_EQ(read.at("brands").as_array().size(), 2u);
  EXPECT_EQ(read.at("brand_ids"), (json::array{brand[0]}));

  // Lists a collection as Pat and keeps the ids in the order returned.
  auto ids = [&](const std::string& path) {
    std::vector<std::int64_t> out;
    auto list = client().get(ws_path(pat, path), pat.token).json();
    for (const auto& v : list.as_array()) out.push_back(v.at("id").as_int64());
    return out;
  };
  EXPECT_EQ(ids("/brands"), (std::vector<std::int64_t>{brand[0]}));
  EXPECT_EQ(ids("/accounts"), (std::vector<std::int64_t>{account[0]}));
  EXPECT_EQ(ids("/posts"), (std::vector<std::int64_t>{post[0]}));
  const auto b = std::to_string(brand[1]), a = std::to_string(account[1]), p = std::to_string(post[1]);
  // Every read, write or create touching brand[1] must look missing (404), including through its
  // account and post.
  struct Case {
    const char* method;
    std::string path;
    json::object body;
  } outside[] = {
      {"GET", "/brands/" + b, {}},
      {"POST", "/brands/" + b + "/favorite", {}},
      {"POST", "/accounts/" + a + "/favorite", {}},
      {"GET", "/posts/" + p, {}},
      {"DELETE", "/posts/" + p, {}},
      {"PATCH", "/posts/" + p + "/schedule", {{"scheduled_at", core::iso_time(service().clock().now() + 1h)}}},
      {"POST", "/posts/" + p + "/publish", {}},
      {"POST", "/posts", {{"brand_id", brand[1]}, {"status", "draft"}, {"variants", json::array{{{"platform", "mastodon"}, {"caption", "x"}}}}}},
  };
  for (const auto& c : outside) {
    // A body is sent only when one is given. The JSON content type header goes with every request.
    auto r = client().request(c.method, ws_path(pat, c.path), c.body.empty() ? "" : json::serialize(c.body),
                              {"Content-Type: application/json"}, pat.token);
    EXPECT_EQ(r.status, 404) << c.method << " " << c.path << ": " << r.body;
  }
  // The granted brand still opens, so the 404s above come from the grant and not from Pat's role.
  EXPECT_EQ(client().get(ws_path(pat, "/brands/" + std::to_string(brand[0])), pat.token).status, 200);
  auto overview = client().get(ws_path(pat, "/overview"), pat.token).json();
  // Overview counts only what Pat may see: one brand and one post.
  EXPECT_EQ(overview.at("counts").at("brands").as_int64(), 1);
  EXPECT_EQ(overview.at("counts").at("total").as_int64(), 1);

  auto members = client().get(ws_path(ann, "/members"), ann.token).json().as_array();
  auto row = std::find_if(members.begin(), members.end(), [&](const json::value& m) { return m.at("id").as_int64() == pat.id; });
  // The member list marks Pat as limited to some brands.
  EXPECT_TRUE(row->at("restricted").as_bool());
  // Back to every brand.
  ASSERT_EQ(client().put_json(access, {{"brand_ids", json::array{}}}, ann.token).status, 204);
  EXPECT_EQ(ids("/brands").size(), 2u);
  // The newest activity entry records the access change.
  EXPECT_EQ(client().get(ws_path(ann, "/activity"), ann.token).json().as_array()[0].at("action"), "member.access");
}

TEST_F(ApiTeam, DeletingAWorkspaceTakesEverythingAndItsDuePostNeverGoesOut) {
  // Clears the fake's record of statuses so the later emptiness check sees only this test's calls.
  fakes().clear("mastodon");
  auto ann = owner();
  auto mo = join(ann.user, "manager", "Mo");
  auto account = connect(ann.user, "mastodon", ann.brand_id);
  ASSERT_GT(account, 0);
  // A post due 30 seconds from now, so it would go out on the next scheduler pass after the clock
  // moves.
  auto body = post(ann.brand_id, {variant("mastodon", "Due within the minute")});
  body["scheduled_at"] = core::iso_time(service().clock().now() + 30s);
  ASSERT_EQ(client().post_json(ws_path(ann.user, "/posts"), body, ann.user.token).status, 201);
  // A webhook too, so deletion is checked on that table as well.
  ASSERT_EQ(client().post_json(ws_path(ann.user, "/webhooks"), {{"url", fakes().url("hooks") + "/gone"}}, ann.user.token).status, 201);

  // A manager may not delete the workspace.
  EXPECT_EQ(client().request("DELETE", ws_path(ann.user), "", {}, mo.token).status, 403);
  // The owner's last workspace stays: the app needs one to open.
  EXPECT_EQ(client().request("DELETE", ws_path(ann.user), "", {}, ann.user.token).status, 409);
  // With a second workspace present, the first one (still the one ws_path points at) may be
  // deleted.
  ASSERT_EQ(client().post_json("/api/workspaces", {{"name", "Second"}}, ann.user.token).status, 201);
  ASSERT_EQ(client().request("DELETE", ws_path(ann.user), "", {}, ann.user.token).status, 204);

  auto& db = service().services().store;
  // Every listed table must hold no rows for the deleted workspace id.
  for (const char* table : {"posts", "post_variants", "social_accounts", "brands", "webhooks", "members", "jobs", "activity"}) {
    EXPECT_EQ(db.scalar(std::string("SELECT COUNT(*) FROM ") + table + " WHERE workspace_id = ?", {ann.user.workspace_id}), 0)
        << table;
  }
  // Two minutes is well past the post's 30-second due time.
  service().clock().advance(2min);
  auto& e = *engine();
  // Waiting for two more passes rather than one makes sure at least one pass started after the
  // clock moved.
  auto seen = e.scheduler_passes();
  while (e.scheduler_passes() < seen + 2) {
    e.wake();
    std::this_thread::sleep_for(5ms);
  }
  // No status reached the fake Mastodon, so the due post was not published.
  EXPECT_TRUE(mastodon_statuses().empty());
  // The former manager now gets 404 for the workspace.
  EXPECT_EQ(client().get(ws_path(ann.user, "/settings"), mo.token).status, 404);
}

}  // namespace
}  // namespace ztv::test
