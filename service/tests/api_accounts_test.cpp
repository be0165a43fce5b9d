// Social accounts over real HTTP against a real store, with the loopback fakes of the networks
// and of an OAuth provider standing in for the outside world.
#include <boost/json.hpp>
#include <mutex>
#include <string>
#include <vector>

#include "api/accounts/account_data.h"
#include "core/log.h"
#include "fakes/fake_settings.h"
#include "integrations/nostr.h"
#include "store/store.h"
#include "support/fakes_test.h"
#include "support/test_service.h"

namespace ztv::test {
namespace {

namespace json = boost::json;
using integrations::testing::FakeServers;

// Missing keys and non-string values both give an empty string, so assertions on a field compare
// against "" instead of throwing.
std::string str(const json::value& v, const char* key) {
  const auto* p = v.as_object().if_contains(key);
  return p && p->is_string() ? std::string(p->as_string()) : std::string();
}

// Requests the OAuth fake through fake_choice, alongside the network fakes that FakesTest
// provides.
class ApiAccounts : public FakesTest {
 protected:
  integrations::testing::FakeChoice fake_choice() override { return {.oauth = true}; }
  void configure_service(core::Config& c) override {
    // The base setup runs first, so a subclass's configure hook layers on top of the fakes'
    // settings.
    FakesTest::configure_service(c);
    configure(c);
  }
  // Hook for the subclasses: ApiAccountsLogged turns on request logging and ApiAccountsLimit sets
  // a plan limit.
  virtual void configure(core::Config&) {}
  // "good-token" is the token the mastodon fake accepts by default. The instance is the fake's own
  // loopback URL, and brand_id is null.
  json::object mastodon_body(const std::string& token = "good-token") {
    return {{"platform", "mastodon"}, {"brand_id", nullptr}, {"instance", fakes().url("mastodon")}, {"access_token", token}};
  }
  HttpResult connect(const TestUser& u, const json::object& body) {
    return client().post_json(ws_path(u, "/accounts"), body, u.token);
  }
  std::int64_t make_brand(const TestUser& u, const std::string& name = "Lumen") {
    // Writes the brand straight into the store, with fixed timestamps, and returns its id from
    // insert's RETURNING.
    return service().services().store.insert(
        "INSERT INTO brands (workspace_id, name, domain, primary_url, status, created_at, updated_at)"
        " VALUES (?, ?, 'lumen.example', 'https://lumen.example/', 'ready', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
        {u.workspace_id, name});
  }
};

// For each network, a bad credential set must be refused with 400 and a reason, and a good one
// must be accepted with 201.
TEST_F(ApiAccounts, EachCredentialNetworkIsVerifiedWithItsOwnApi) {
  auto ann = sign_up("Ann");
  // A webhook URL on the Discord fake; each case appends its own token to it.
  const std::string hook = fakes().url("discord") + "/api/webhooks/112233445566778899/";
  const std::string nsec = integrations::nostr_generate()->nsec;
  struct Case {
    const char* platform;
    json::object good, bad;
    const char* fake;  // the fake that must have been asked
    const char* handle;
  };
  // Nostr has no fake because the key is checked locally, so its request check is skipped. Its
  // handle is only matched by the "npub1" prefix.
  std::vector<Case> cases = {
      {"bluesky",
       {{"handle", "lumen.test"}, {"app_password", "abcd-efgh-ijkl-mnop"}},
       {{"handle", "lumen.test"}, {"app_password", "wrong-pass-word-0000"}},
       "bluesky",
       "lumen.test"},
      {"mastodon",
       {{"instance", fakes().url("mastodon")}, {"access_token", "good-token"}},
       {{"instance", fakes().url("mastodon")}, {"access_token", "stolen"}},
       "mastodon",
       "lumen@127.0.0.1"},
      {"discord", {{"access_token", hook + "good-webhook-token"}}, {{"access_token", hook + "bad-token"}}, "discord", ""},
      {"devto", {{"access_token", "good-key"}}, {{"access_token", "bad-key"}}, "devto", "lumen_dev"},
      {"reddit",
       {{"handle", "lumenpots"}, {"app_password", "good-password"}, {"instance", "good-secret"},
        {"access_token", "good-client"}, {"account_ref", "r/pottery"}},
       {{"handle", "lumenpots"}, {"app_password", "bad-password"}, {"instance", "good-secret"},
        {"access_token", "good-client"}, {"account_ref", ""}},
       "reddit",
       "lumenpots"},
      {"facebook",
       {{"access_token", "good-page-token"}, {"account_ref", "1029384756"}},
       {{"access_token", "expired-page-token"}, {"account_ref", "1029384756"}},
       "facebook",
       "lumenpottery"},
      {"threads", {{"access_token", "good-page-token"}, {"account_ref", ""}}, {{"access_token", "nope"}}, "threads", "lumenpottery"},
      {"nostr",
       {{"app_password", nsec}, {"account_ref", ""}},
       {{"app_password", "nsec1notakey"}, {"account_ref", ""}},
       "",
       "npub1"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.platform);
    // The platform is filled into both bodies here, so the case literals stay shorter.
    c.good["platform"] = c.platform;
    c.bad["platform"] = c.platform;
    auto bad = connect(ann, c.bad);
    EXPECT_EQ(bad.status, 400) << bad.body;
    EXPECT_FALSE(bad.detail().empty());
    // Clears the requests the bad attempt recorded, so the later non-empty check proves the good
    // attempt itself reached the network.
    if (*c.fake) fakes().clear(c.fake);
    auto good = connect(ann, c.good);
    ASSERT_EQ(good.status, 201) << good.body;
    auto a = good.json();
    EXPECT_EQ(str(a, "platform"), c.platform);
    EXPECT_EQ(str(a, "status"), "connected");
    // Prefix match. Discord's empty handle matches anything, and Nostr's key-derived handle only
    // has a known prefix.
    EXPECT_TRUE(str(a, "handle").starts_with(c.handle)) << str(a, "handle");
    if (*c.fake) {
      EXPECT_FALSE(fakes().requests(c.fake).empty());
    }
  }
  auto list = client().get(ws_path(ann, "/accounts"), ann.token).json().as_array();
  // One account for each good connection.
  EXPECT_EQ(list.size(), cases.size());  // the refused ones left nothing behind
  for (const auto& a : list) {
    bool bluesky = str(a, "platform") == "bluesky";
    // Bluesky is the only network in these cases whose account reports DM capability.
    EXPECT_EQ(a.at("capabilities").at("dms").as_bool(), bluesky);
  }
}

// Each invalid body must answer 422 with a detail that starts with the offending field's name.
TEST_F(ApiAccounts, CredentialBodiesAreCheckedPerNetwork) {
  auto ann = sign_up("Ann");
  auto bob = sign_up("Bob");
  // A brand from Bob's workspace, used in Ann's request to check brand ownership.
  auto bobs_brand = make_brand(bob);
  struct Case {
    json::object body;
    const char* field;
  };
  std::vector<Case> cases = {
      {{{"platform", "bluesky"}, {"handle", "  "}, {"app_password", "x"}}, "handle"},
      {{{"platform", "reddit"}, {"handle", "a"}, {"app_password", "b"}, {"access_token", "c"}}, "instance"},
      {{{"platform", "facebook"}, {"access_token", "t"}}, "account_ref"},
      {{{"platform", "myspace"}}, "platform"},
      {{{"platform", "linkedin"}}, "platform"},
      {{{"platform", "devto"}, {"access_token", "good-key"}, {"brand_id", bobs_brand}}, "brand_id"},
      {{{"platform", "devto"}, {"access_token", 42}}, "access_token"},
  };
  for (const auto& c : cases) {
    auto r = connect(ann, c.body);
    EXPECT_EQ(r.status, 422) << json::serialize(c.body);
    EXPECT_TRUE(r.detail().starts_with(c.field)) << r.detail();
  }
}

class ApiAccountsLogged : public ApiAccounts {
  // Request logging must be on, or the empty log in the secrets test would prove nothing.
  void configure(core::Config& c) override { c.log_requests = true; }
};

TEST_F(ApiAccountsLogged, CredentialsAreSealedAndNeverAnsweredOrLogged) {
  std::mutex mutex;
  std::vector<std::string> lines;
  // The lock guards `lines`, because the sink can be called from the service's threads while the
  // test reads nothing yet.
  core::set_log_sink([&](std::string_view line) {
    std::lock_guard lock(mutex);
    lines.emplace_back(line);
  });
  auto ann = sign_up("Ann");
  std::vector<HttpResult> answers;
  const std::string reddit_password = "good-password";
  answers.push_back(connect(ann, {{"platform", "bluesky"}, {"handle", "lumen.test"}, {"app_password", "abcd-efgh-ijkl-mnop"}}));
  answers.push_back(connect(ann, mastodon_body()));
  answers.push_back(connect(ann, {{"platform", "reddit"}, {"handle", "pots"}, {"app_password", reddit_password},
                                  {"instance", "good-secret"}, {"access_token", "good-client"}}));
  // A refused token is also a secret; it must not be echoed in the error answer.
  answers.push_back(connect(ann, mastodon_body("a-wrong-token-value")));
  // answers[1] is the successful Mastodon connection.
  auto id = answers[1].json().at("id").as_int64();
  answers.push_back(client().post_json(ws_path(ann, "/accounts/" + std::to_string(id) + "/verify"), json::object{}, ann.token));
  answers.push_back(client().post_json(ws_path(ann, "/accounts/" + std::to_string(id) + "/reconnect"), mastodon_body(), ann.token));
  answers.push_back(client().get(ws_path(ann, "/accounts"), ann.token));
  auto nostr = client().post_json(ws_path(ann, "/accounts/nostr/generate"), json::object{{"brand_id", nullptr}}, ann.token);
  // The generate answer is kept out of `answers` because it is meant to carry the nsec once. Later
  // list answers and the logs must still never contain it.
  const std::string nsec = str(nostr.json(), "nsec");
  ASSERT_TRUE(nsec.starts_with("nsec1"));
  answers.push_back(client().get(ws_path(ann, "/accounts"), ann.token));
  // The sink is reset before the checks, so the lambda that refers to this test's locals is not
  // called after they are gone.
  core::set_log_sink({});

  const std::vector<std::string> secrets = {"abcd-efgh-ijkl-mnop", "good-token", "a-wrong-token-value", reddit_password,
                                            "good-secret", nsec};
  for (const auto& secret : secrets) {
    for (const auto& a : answers) EXPECT_EQ(a.body.find(secret), std::string::npos) << secret << " in " << a.body;
    for (const auto& l : lines) EXPECT_EQ(l.find(secret), std::string::npos) << secret << " logged: " << l;
  }
  for (const auto& row : service().services().store.query("SELECT credentials, data FROM social_accounts")) {
    // Stored credentials are sealed, with a "v1:" prefix, and no secret appears in them or in
    // `data`.
    EXPECT_TRUE(row.text("credentials").starts_with("v1:"));
    for (const auto& secret : secrets) {
      EXPECT_EQ(row.text("credentials").find(secret), std::string::npos);
      EXPECT_EQ(row.text("data").find(secret), std::string::npos);
    }
  }
  EXPECT_FALSE(lines.empty());  // the request log was on, so its silence about secrets means something
}

class ApiAccountsLimit : public ApiAccounts {
  // Allows only one channel, so a second distinct account hits the limit.
  void configure(core::Config& c) override { c.plan_limits["channels"] = 1; }
};

TEST_F(ApiAccountsLimit, ChannelsLimitAnswers402ButTheSameProfileCanComeBack) {
  auto ann = sign_up("Ann");
  auto first = connect(ann, mastodon_body());
  ASSERT_EQ(first.status, 201);
  auto again = connect(ann, mastodon_body());  // the same profile: refreshed, not added
  // 200 rather than 201 marks a refresh of the existing account, as the matching id confirms.
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.json().at("id"), first.json().at("id"));
  auto devto = connect(ann, {{"platform", "devto"}, {"access_token", "good-key"}});
  // A new, different account is refused with 402 once the limit is reached.
  EXPECT_EQ(devto.status, 402);
  EXPECT_FALSE(devto.detail().empty());
  // Generating a Nostr key creates an account too, so the same limit applies.
  auto nostr = client().post_json(ws_path(ann, "/accounts/nostr/generate"), json::object{}, ann.token);
  EXPECT_EQ(nostr.status, 402);
  EXPECT_EQ(client().get(ws_path(ann, "/accounts"), ann.token).json().as_array().size(), 1u);
}

TEST_F(ApiAccounts, RecheckFollowsWhatTheNetworkSays) {
  auto ann = sign_up("Ann");
  auto id = std::to_string(connect(ann, mastodon_body()).json().at("id").as_int64());
  auto recheck = [&] {
    return client().post_json(ws_path(ann, "/accounts/" + id + "/verify"), json::object{}, ann.token).json();
  };
  // The fake now accepts only "rotated-token", so the stored "good-token" fails the recheck.
  fakes().configure("mastodon", {{"token", "rotated-token"}});
  auto expired = recheck();
  // Restored before the checks, so the next recheck succeeds again.
  fakes().configure("mastodon", {{"token", "good-token"}});
  EXPECT_EQ(str(expired, "status"), "expired");
  EXPECT_FALSE(str(expired, "last_error").empty());
  auto back = recheck();
  EXPECT_EQ(str(back, "status"), "connected");
  // A successful recheck clears last_error back to null.
  EXPECT_TRUE(back.at("last_error").is_null());

  // Reconnecting with new credentials keeps the account's id.
  fakes().configure("mastodon", {{"token", "rotated-token"}});
  // The fake wants "rotated-token" at this moment, so reconnecting with it succeeds.
  auto re = client().post_json(ws_path(ann, "/accounts/" + id + "/reconnect"), mastodon_body("rotated-token"), ann.token);
  fakes().configure("mastodon", {{"token", "good-token"}});
  EXPECT_EQ(re.status, 200) << re.body;
  // `id` is held as a string, so the answered id is converted for the comparison.
  EXPECT_EQ(std::to_string(re.json().at("id").as_int64()), id);
  EXPECT_EQ(client().get(ws_path(ann, "/accounts"), ann.token).json().as_array().size(), 1u);
}

TEST_F(ApiAccounts, NostrKeysAreMadeOnceAndReconnectedInPlace) {
  auto ann = sign_up("Ann");
  // Generate answers 201 with both the new account and its nsec, which is shown only in this
  // answer.
  auto made = client().post_json(ws_path(ann, "/accounts/nostr/generate"), json::object{{"brand_id", nullptr}}, ann.token);
  ASSERT_EQ(made.status, 201) << made.body;
  auto account = made.json().at("account");
  auto id = account.at("id").as_int64();
  EXPECT_TRUE(str(account, "handle").starts_with("npub1"));
  const std::string nsec = str(made.json(), "nsec");

  // Pasting the same key finds the same account.
  auto pasted = connect(ann, {{"platform", "nostr"}, {"app_password", nsec}, {"account_ref", "wss://relay.example.org"}});
  // 200 rather than 201: the pasted key matched the existing account, even with a relay in
  // account_ref.
  EXPECT_EQ(pasted.status, 200) << pasted.body;
  EXPECT_EQ(pasted.json().at("id").as_int64(), id);

  // With reconnect_id, generate makes a fresh key for the same account and answers 200.
  auto fresh = client().post_json(ws_path(ann, "/accounts/nostr/generate"), json::object{{"reconnect_id", id}}, ann.token);
  ASSERT_EQ(fresh.status, 200) << fresh.body;
  EXPECT_EQ(fresh.json().at("account").at("id").as_int64(), id);
  EXPECT_NE(str(fresh.json(), "nsec"), nsec);

  auto devto = connect(ann, {{"platform", "devto"}, {"access_token", "good-key"}}).json().at("id").as_int64();
  // A reconnect_id that names a non-Nostr account is refused with 422 on that field.
  auto wrong = client().post_json(ws_path(ann, "/accounts/nostr/generate"), json::object{{"reconnect_id", devto}}, ann.token);
  EXPECT_EQ(wrong.status, 422);
  EXPECT_TRUE(wrong.detail().starts_with("reconnect_id"));
}

TEST_F(ApiAccounts, BrandAssignmentAndListFilter) {
  auto ann = sign_up("Ann");
  auto lumen = make_brand(ann, "Lumen");
  auto other = make_brand(ann, "Other");
  auto id = std::to_string(connect(ann, mastodon_body()).json().at("id").as_int64());
  // Takes a json::value, so the same helper sends a brand id, null or an unknown id.
  auto move = [&](json::value brand) {
    return client().patch_json(ws_path(ann, "/accounts/" + id + "/brand"), json::object{{"brand_id", brand}}, ann.token);
  };
  EXPECT_EQ(move(lumen).status, 200);
  // Counts the accounts the list returns under a brand filter.
  auto in = [&](std::int64_t b) {
    return client().get(ws_path(ann, "/accounts?brand_id=" + std::to_string(b)), ann.token).json().as_array().size();
  };
  EXPECT_EQ(in(lumen), 1u);
  EXPECT_EQ(in(other), 0u);
  EXPECT_EQ(move(nullptr).status, 200);
  EXPECT_EQ(in(lumen), 0u);
  // An id that names no brand is refused rather than stored.
  EXPECT_EQ(move(999999).status, 422);
  // A non-numeric filter is a 422, not an empty list.
  EXPECT_EQ(client().get(ws_path(ann, "/accounts?brand_id=abc"), ann.token).status, 422);

  // Deleting the brand leaves its accounts in the workspace, unassigned.
  EXPECT_EQ(move(lumen).status, 200);
  EXPECT_EQ(client().request("DELETE", ws_path(ann, "/brands/" + std::to_string(lumen)), "", {}, ann.token).status, 204);
  auto list = client().get(ws_path(ann, "/accounts"), ann.token).json().as_array();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0].at("brand_id").is_null());
}

TEST_F(ApiAccounts, RolesAndOtherWorkspaces) {
  auto ann = sign_up("Ann");
  auto vic = sign_up("Vic");
  auto eve = sign_up("Eve");
  // Vic becomes a viewer in Ann's workspace. Eve stays an outsider with her own workspace.
  add_member(ann, vic, "viewer");
  auto id = std::to_string(connect(ann, mastodon_body()).json().at("id").as_int64());

  // A viewer sees the list and may re-check, nothing more.
  EXPECT_EQ(client().get(ws_path(ann, "/accounts"), vic.token).status, 200);
  EXPECT_EQ(client().post_json(ws_path(ann, "/accounts/" + id + "/verify"), json::object{}, vic.token).status, 200);
  EXPECT_EQ(client().post_json(ws_path(ann, "/accounts"), mastodon_body(), vic.token).status, 403);
  EXPECT_EQ(client().request("DELETE", ws_path(ann, "/accounts/" + id), "", {}, vic.token).status, 403);

  // Someone from another workspace learns nothing, not even that the account exists.
  struct Call {
    const char* method;
    std::string path;
  };
  // Every call must answer 404. This covers Ann's workspace paths and Eve's own workspace paths
  // that name Ann's account.
  std::vector<Call> calls = {
      {"GET", ws_path(ann, "/accounts")},
      {"POST", ws_path(ann, "/accounts/" + id + "/verify")},
      {"POST", ws_path(ann, "/accounts/" + id + "/reconnect")},
      {"PATCH", ws_path(ann, "/accounts/" + id + "/brand")},
      {"GET", ws_path(ann, "/accounts/" + id + "/data-summary")},
      {"DELETE", ws_path(ann, "/accounts/" + id + "?purge=true")},
      {"GET", ws_path(ann, "/accounts/twitter/oauth-url")},
      {"POST", ws_path(eve, "/accounts/" + id + "/verify")},  // her own workspace, Ann's account
      {"GET", ws_path(eve, "/accounts/" + id + "/data-summary")},
      {"DELETE", ws_path(eve, "/accounts/" + id)},
  };
  for (const auto& c : calls) {
    // The same JSON body goes with every method, so body-taking calls such as PATCH brand fail on
    // access and not on a malformed body.
    auto r = client().request(c.method, c.path, "{\"brand_id\":null}", {"Content-Type: application/json"}, eve.token);
    EXPECT_EQ(r.status, 404) << c.method << " " << c.path << " " << r.body;
  }
  // Eve's DELETE calls left Ann's account in place.
  EXPECT_EQ(client().get(ws_path(ann, "/accounts"), ann.token).json().as_array().size(), 1u);
}

TEST_F(ApiAccounts, LoopbackAddressesAreRefusedWithoutTheAllowList) {
  ServiceOptions o;
  // A separate service whose private-host allow list is empty, so the fakes' loopback addresses
  // become unreachable to it.
  o.configure = [this](core::Config& c) {
    integrations::testing::use_fakes(c, fakes());
    c.allow_private_hosts = "";
  };
  TestService guarded(o);
  auto ann = guarded.sign_up("Ann");
  // Clearing first lets the empty check below prove that no request reached the fake.
  fakes().clear("mastodon");
  auto r = guarded.client().post_json(ws_path(ann, "/accounts"), mastodon_body(), ann.token);
  EXPECT_EQ(r.status, 400);
  EXPECT_NE(r.detail().find("private or local"), std::string::npos) << r.detail();
  EXPECT_TRUE(fakes().requests("mastodon").empty());
}

// A stand-in for the posts and statistics families: what each account produced, kept in tables
// of the test's own.
store::MigrationSet content_tables() {
  // A named set with one versioned script; `{{id}}` is rewritten per dialect by translate_sql.
  return {"test_content",
          {{1, "CREATE TABLE t_posts (id {{id}}, workspace_id BIGINT NOT NULL);"
               "CREATE TABLE t_variants (id {{id}}, post_id BIGINT NOT NULL, account_id BIGINT NOT NULL);"
               "CREATE TABLE t_followers (id {{id}}, account_id BIGINT NOT NULL, day TEXT NOT NULL);"}}};
}

// Registers count and purge functions under "test-content". With break_purge, the purge throws
// partway through, to show that everything is undone.
void register_test_owner(bool break_purge) {
  api::register_account_data_owner({
      .name = "test-content",
      .count =
          [](store::Db& db, const api::AccountRef& a) {
            api::AccountDataCounts c;
            c.variants = db.scalar("SELECT COUNT(*) FROM t_variants WHERE account_id = ?", {a.id});
            // A post counts as removed only when this account has a variant of it and no other
            // account does. Post 1, sent to both networks, is not counted; post 2 is.
            c.posts_removed = db.scalar(
                "SELECT COUNT(*) FROM t_posts p WHERE EXISTS (SELECT 1 FROM t_variants v WHERE v.post_id = p.id AND"
                " v.account_id = ?) AND NOT EXISTS (SELECT 1 FROM t_variants v WHERE v.post_id = p.id AND v.account_id <> ?)",
                {a.id, a.id});
            c.follower_snapshots = db.scalar("SELECT COUNT(*) FROM t_followers WHERE account_id = ?", {a.id});
            return c;
          },
      .purge =
          [break_purge](store::Db& db, const api::AccountRef& a) {
            // Posts are deleted before variants, because both subqueries read the variants that
            // are deleted next.
            db.exec("DELETE FROM t_posts WHERE id IN (SELECT post_id FROM t_variants WHERE account_id = ?) AND id NOT IN"
                    " (SELECT post_id FROM t_variants WHERE account_id <> ?)",
                    {a.id, a.id});
            db.exec("DELETE FROM t_variants WHERE account_id = ?", {a.id});
            // Thrown after two deletes have run. AFailedPurgeLeavesAccountAndContent expects both
            // to be undone, so the purge runs inside one transaction.
            if (break_purge) throw std::runtime_error("disk full");
            db.exec("DELETE FROM t_followers WHERE account_id = ?", {a.id});
          },
  });
}

class ApiAccountsPurge : public ApiAccounts {
 protected:
  // Adds the test tables to the service's migrations, so they exist only in this fixture's
  // database.
  ServiceOptions options() override {
    auto o = ApiAccounts::options();
    o.hooks.extra_migrations.push_back(content_tables());
    return o;
  }
  void TearDown() override {
    // Registers the same name again with empty functions before the base teardown.
    api::register_account_data_owner({.name = "test-content", .count = {}, .purge = {}});
    ApiAccounts::TearDown();
  }
};

TEST_F(ApiAccountsPurge, PurgeRemovesExactlyWhatTheSummaryPromised) {
  register_test_owner(false);
  auto ann = sign_up("Ann");
  auto masto = connect(ann, mastodon_body()).json().at("id").as_int64();
  auto devto = connect(ann, {{"platform", "devto"}, {"access_token", "good-key"}}).json().at("id").as_int64();
  auto& db = service().services().store;
  // Post 1 went to both networks, post 2 only to Mastodon, post 3 only to Dev.to.
  for (int p = 1; p <= 3; ++p) db.exec("INSERT INTO t_posts (workspace_id) VALUES (?)", {ann.workspace_id});
  // The post ids 1 to 3 rely on fresh tables whose ids start at 1.
  db.exec("INSERT INTO t_variants (post_id, account_id) VALUES (1, ?), (1, ?), (2, ?), (3, ?)", {masto, devto, masto, devto});
  db.exec("INSERT INTO t_followers (account_id, day) VALUES (?, '2026-01-01'), (?, '2026-01-02'), (?, '2026-01-01')",
          {masto, masto, devto});

  const std::string path = ws_path(ann, "/accounts/" + std::to_string(masto));
  auto summary = client().get(path + "/data-summary", ann.token).json();
  // For Mastodon: variants on posts 1 and 2, only post 2 exclusive, and two follower days.
  EXPECT_EQ(summary.at("variants").as_int64(), 2);
  EXPECT_EQ(summary.at("posts_removed").as_int64(), 1);
  EXPECT_EQ(summary.at("follower_snapshots").as_int64(), 2);
  EXPECT_EQ(summary.at("metric_snapshots").as_int64(), 0);

  // Only a recognised value of purge is accepted.
  EXPECT_EQ(client().request("DELETE", path + "?purge=maybe", "", {}, ann.token).status, 422);
  ASSERT_EQ(client().request("DELETE", path + "?purge=true", "", {}, ann.token).status, 204);
  // Worked through: variants 4-2=2, posts 3-1=2, followers 3-2=1.
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM t_variants"), 4 - summary.at("variants").as_int64());
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM t_posts"), 3 - summary.at("posts_removed").as_int64());
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM t_followers"), 3 - summary.at("follower_snapshots").as_int64());
  // Dev.to keeps both its variants, including the one on shared post 1.
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM t_variants WHERE account_id = ?", {devto}), 2);

  // Without purge the content stays.
  ASSERT_EQ(client().request("DELETE", ws_path(ann, "/accounts/" + std::to_string(devto)) + "?purge=false", "", {},
                             ann.token).status, 204);
  // With purge=false the two Dev.to variants remain.
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM t_variants"), 2);
  EXPECT_EQ(client().get(ws_path(ann, "/accounts"), ann.token).json().as_array().size(), 0u);
}

TEST_F(ApiAccountsPurge, AFailedPurgeLeavesAccountAndContent) {
  register_test_owner(true);
  auto ann = sign_up("Ann");
  auto masto = connect(ann, mastodon_body()).json().at("id").as_int64();
  auto& db = service().services().store;
  db.exec("INSERT INTO t_posts (workspace_id) VALUES (?)", {ann.workspace_id});
  db.exec("INSERT INTO t_variants (post_id, account_id) VALUES (1, ?)", {masto});
  auto r = client().request("DELETE", ws_path(ann, "/accounts/" + std::to_string(masto)) + "?purge=true", "", {}, ann.token);
  // The 500 comes from the thrown "disk full". The unchanged counts and the still-listed account
  // show the whole delete was rolled back.
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM t_variants"), 1);
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM t_posts"), 1);
  EXPECT_EQ(client().get(ws_path(ann, "/accounts"), ann.token).json().as_array().size(), 1u);
}

// The redirect flow end to end: oauth-url → the provider's page → our callback → the app.
class ApiOAuth : public ApiAccounts {
 protected:
  // Follows the provider's authorisation page like a browser would and returns our callback's
  // answer (a redirect into the app).
  HttpResult complete(const std::string& authorize_url) {
    // Fetches the fake provider's page directly, like a browser, using loopback options so the
    // local fake is reachable.
    integrations::HttpClient http(FakeServers::loopback_options());
    auto page = http.get(authorize_url);
    EXPECT_TRUE(page.ok());
    // Without a page there is no redirect to follow; the empty result fails the caller's checks.
    if (!page.ok()) return {};
    EXPECT_EQ(page->status, 302);
    auto location = page->header("location").value_or("");
    auto at = location.find("/api/oauth/");
    EXPECT_NE(at, std::string::npos) << location;
    // Only the path from "/api/oauth/" on is sent to the test service, whatever host the redirect
    // names.
    return client().get(location.substr(at));
  }
  std::string oauth_url(const TestUser& u, const std::string& provider, const std::string& query = "") {
    auto r = client().get(ws_path(u, "/accounts/" + provider + "/oauth-url" + query), u.token);
    EXPECT_EQ(r.status, 200) << r.body;
    return str(r.json(), "url");
  }
};

// Each provider goes through the full flow, and the account list grows by that provider's count.
TEST_F(ApiOAuth, ProvidersReturnToTheAppWithTheirParameters) {
  auto ann = sign_up("Ann");
  auto lumen = make_brand(ann);
  struct Case {
    const char* provider;
    std::string query;
    const char* location;
    std::size_t accounts;  // made by this connection
    bool pkce;
  };
  const std::string brand = "?brand_id=" + std::to_string(lumen);
  std::vector<Case> cases = {
      {"meta", brand, "/app?meta=connected&n=3", 3, false},  // two Pages and one linked Instagram account
      {"instagram", brand, "/app?ig=connected", 1, false},
      {"twitter", brand, "/app#social", 1, true},
      {"youtube", brand + "&native=1", "/app?native=1&youtube=connected", 1, true},
      {"google_drive", "", "/app?google_drive=connected", 1, true},
  };
  std::size_t total = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.provider);
    auto url = oauth_url(ann, c.provider, c.query);
    EXPECT_TRUE(url.starts_with(fakes().url("oauth") + "/oauth/authorize?")) << url;
    // The authorize URL carries a PKCE challenge exactly for the providers marked pkce.
    EXPECT_EQ(url.find("code_challenge=") != std::string::npos, c.pkce);
    auto back = complete(url);
    EXPECT_EQ(back.status, 302) << back.body;
    EXPECT_EQ(back.header("location"), c.location);
    // Running total, e.g. 3 after meta, then 4 after instagram.
    total += c.accounts;
    EXPECT_EQ(client().get(ws_path(ann, "/accounts"), ann.token).json().as_array().size(), total);
  }
  auto list = client().get(ws_path(ann, "/accounts"), ann.token).json().as_array();
  for (const auto& a : list) {
    bool drive = str(a, "platform") == "google_drive";
    // Google Drive was connected without a brand and is not publishable. Every other account
    // carries the brand and is publishable.
    EXPECT_EQ(a.at("brand_id").is_null(), drive) << str(a, "platform");
    EXPECT_EQ(a.at("publishable").as_bool(), !drive);
  }
  // Connecting the same provider again refreshes the accounts instead of adding more.
  EXPECT_EQ(complete(oauth_url(ann, "meta")).header("location"), "/app?meta=connected&n=3");
  // The meta refresh left the total unchanged.
  EXPECT_EQ(client().get(ws_path(ann, "/accounts"), ann.token).json().as_array().size(), total);
}

TEST_F(ApiOAuth, FailuresComeBackWithAReason) {
  auto ann = sign_up("Ann");
  // Deny makes the fake refuse; the next line turns it back off right after the flow.
  fakes().configure("oauth", {{"deny", true}});
  auto denied = complete(oauth_url(ann, "instagram"));
  fakes().configure("oauth", {{"deny", false}});
  EXPECT_EQ(denied.header("location"), "/app?ig=error&reason=The%20connection%20was%20cancelled.");

  // A state that was tampered with, or made for another provider, is refused.
  auto url = oauth_url(ann, "threads");
  // Cuts the state value out of the query: everything after "state=" up to the next '&'.
  auto state = url.substr(url.find("state=") + 6);
  state = state.substr(0, state.find('&'));
  // The last four characters are replaced, so the state no longer verifies.
  auto forged = client().get("/api/oauth/threads/callback?code=x&state=" + state.substr(0, state.size() - 4) + "AAAA");
  EXPECT_EQ(forged.status, 302);
  EXPECT_TRUE(forged.header("location").starts_with("/app?threads=error&reason=")) << forged.header("location");
  // A valid threads state sent to the pinterest callback must also be refused.
  auto crossed = client().get("/api/oauth/pinterest/callback?code=x&state=" + state);
  EXPECT_TRUE(crossed.header("location").starts_with("/app?pinterest=error&reason=")) << crossed.header("location");

  // A code that was already used (a replayed return) is refused by the provider.
  auto good = oauth_url(ann, "pinterest");
  integrations::HttpClient http(FakeServers::loopback_options());
  // The provider redirect is followed by hand once, so the same callback path with its code can be
  // sent twice.
  auto location = http.get(good)->header("location").value_or("");
  auto path = location.substr(location.find("/api/oauth/"));
  EXPECT_EQ(client().get(path).header("location"), "/app?pinterest=connected");
  // The second use of the same code fails.
  EXPECT_TRUE(client().get(path).header("location").starts_with("/app?pinterest=error&reason="));
  // Only the first return created an account.
  EXPECT_EQ(client().get(ws_path(ann, "/accounts"), ann.token).json().as_array().size(), 1u);
}

class ApiOAuthUnconfigured : public ApiAccounts {
  ServiceOptions options() override {
    // Options with the fakes but without the base fixture's OAuth keys.
    ServiceOptions o;
    o.configure = [](core::Config& c) { integrations::testing::use_fakes(c, fakes()); };
    return o;
  }
};

TEST_F(ApiOAuthUnconfigured, ProvidersWithoutKeysSaySo) {
  auto ann = sign_up("Ann");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"pinterest", "Pinterest isn't configured on the server yet."},
      {"twitter", "X isn't configured on the server yet."},
      {"linkedin", "LinkedIn isn't configured on the server yet."},
      {"youtube", "YouTube isn't configured on the server yet."},
      {"google_business", "Google Business isn't configured on the server yet."},
      {"google_drive", "Google Drive isn't configured on the server yet."},
      {"meta", "Facebook login isn't configured on the server yet."},
      {"instagram", "Instagram login isn't configured on the server yet."},
      {"threads", "Threads login isn't configured on the server yet."},
  };
  for (const auto& [provider, text] : cases) {
    auto r = client().get(ws_path(ann, "/accounts/" + provider + "/oauth-url"), ann.token);
    EXPECT_EQ(r.status, 503) << provider;
    EXPECT_EQ(r.detail(), text);
  }
  // An unknown provider is a 404; known but unconfigured ones answer 503 with their message.
  EXPECT_EQ(client().get(ws_path(ann, "/accounts/myspace/oauth-url"), ann.token).status, 404);
}

}  // namespace
}  // namespace ztv::test
