// Webhooks over real HTTP against the stand-in receiver: signed deliveries the receiver verifies,
// refused private addresses, the secret shown once, and retries that outlive a restart on a
// moved clock.
#include <gtest/gtest.h>

#include <set>

#include "team_fixture.h"

namespace ztv::test {
namespace {

using namespace std::chrono_literals;

// Each test starts from a receiver that answers 200 at once, holds no secrets and has an empty
// delivery log, so a failure mode, secret or delivery left by an earlier test cannot leak into the
// next.
class ApiWebhooks : public TeamTest {
 protected:
  // The base fixture's SetUp runs first, before any fake is configured or called.
  void SetUp() override {
    TeamTest::SetUp();
    // Status, stall and secrets are set back together because the tests below change each of them.
    fakes().configure("hooks", {{"status", 200}, {"stall_ms", 0}, {"secrets", json::object{}}});
    integrations::HttpClientOptions o;
    (void)o.addresses.allow("127.0.0.0/8");
    integrations::HttpClient http(o);
    integrations::HttpRequest req;
    req.method = "DELETE";
    // A DELETE on the receiver's /deliveries clears its log, so wait_fake counts start from zero;
    // its result is ignored.
    req.url = fakes().url("hooks") + "/deliveries";
    (void)http.send(req);
  }
  // Registers a hook at the receiver's `path` and tells the receiver its secret.
  json::object add_hook(const TestUser& u, const std::string& path) {
    // Subscribing to "*" takes every event, and the receiver path sets which of its secrets
    // applies to a delivery.
    auto r = client().post_json(ws_path(u, "/webhooks"), {{"url", fakes().url("hooks") + path}, {"events", json::array{"*"}}}, u.token);
    // EXPECT rather than ASSERT, since the helper returns a value and a fatal assertion needs a
    // void function.
    EXPECT_EQ(r.status, 201) << r.body;
    auto hook = r.json().as_object();
    // The full secret is read from the creation answer, the one place a test sees all of it, and
    // handed to the receiver keyed by the same path so it can check signatures.
    fakes().configure("hooks", {{"secrets", json::object{{path, hook.at("secret")}}}});
    return hook;
  }
};

TEST_F(ApiWebhooks, DeliveriesAreSignedAndTheSecretIsShownOnce) {
  auto ann = sign_up("Ann");
  auto hook = add_hook(ann, "/zap");
  auto secret = std::string(hook.at("secret").as_string());
  // rfind with position 0 matches only at the start, so this checks the "whsec_" prefix.
  EXPECT_EQ(secret.rfind("whsec_", 0), 0u);
  auto listed = client().get(ws_path(ann, "/webhooks"), ann.token).json();
  // The listing shows only the first ten characters: "whsec_" and four more, never the whole
  // secret.
  EXPECT_EQ(listed.at("hooks").as_array()[0].at("secret").as_string(), secret.substr(0, 10));
  EXPECT_NE(std::find(listed.at("events").as_array().begin(), listed.at("events").as_array().end(), json::value("post.failed")),
            listed.at("events").as_array().end());

  auto id = std::to_string(hook.at("id").as_int64());
  // 202 means the test delivery was queued; the receiver gets it later, so the test waits for it
  // below.
  ASSERT_EQ(client().post_json(ws_path(ann, "/webhooks/" + id + "/test"), json::object{}, ann.token).status, 202);
  // An invitation is an event too.
  ASSERT_EQ(client().post_json(ws_path(ann, "/members"), {{"name", "Bo"}, {"email", unique_email("bo")}, {"role", "publisher"}}, ann.token).status, 201);
  // Two deliveries are expected, the test ping and member.added, in no fixed order, which is why a
  // set compares them.
  auto got = wait_fake("hooks", "/deliveries", 2);
  ASSERT_EQ(got.size(), 2u);
  for (const auto& d : got) {
    EXPECT_TRUE(d.at("verified").as_bool()) << json::serialize(d);
    // Body id and event must match the values the receiver recorded for the delivery itself.
    EXPECT_EQ(d.at("body").at("id"), d.at("delivery"));
    EXPECT_EQ(d.at("body").at("event"), d.at("event"));
  }
  std::set<std::string> events{std::string(got[0].at("event").as_string()), std::string(got[1].at("event").as_string())};
  EXPECT_EQ(events, (std::set<std::string>{"test", "member.added"}));
  // The receiver can hold a delivery before the service has stored its outcome, so the test waits
  // for both rows to read 'delivered' before reading the log.
  ASSERT_TRUE(wait_deliveries("SELECT COUNT(*) FROM deliveries WHERE status = 'delivered'", 2));
  auto log = client().get(ws_path(ann, "/webhooks/" + id + "/deliveries"), ann.token).json().as_array();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].at("status"), "delivered");
  EXPECT_EQ(log[0].at("response_status").as_int64(), 200);
  EXPECT_EQ(client().get(ws_path(ann, "/webhooks"), ann.token).json().at("hooks").as_array()[0].at("last_status"), "ok");

  // A receiver with another secret does not accept the signature.
  fakes().configure("hooks", {{"secrets", json::object{{"/zap", "whsec_wrong"}}}});
  // This third delivery is signed with the real secret while the receiver checks against
  // "whsec_wrong", so it must come back unverified.
  ASSERT_EQ(client().post_json(ws_path(ann, "/webhooks/" + id + "/test"), json::object{}, ann.token).status, 202);
  got = wait_fake("hooks", "/deliveries", 3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_FALSE(got[2].at("verified").as_bool());
}

TEST_F(ApiWebhooks, PrivateAndNonWebAddressesAreRefused) {
  auto ann = sign_up("Ann");
  auto bo = join(ann, "publisher", "Bo");
  // Each is refused: a non-web scheme, private IPv4 ranges, a link-local address, IPv6 loopback
  // and unique-local, the unspecified address, a script URL and an empty string.
  for (const char* url : {"ftp://hooks.example.com/x", "http://10.1.2.3/hook", "http://192.168.0.10/hook",
                          "https://169.254.169.254/latest", "http://[::1]:8080/x", "http://[fd12::1]/x",
                          "http://0.0.0.0/x", "javascript:alert(1)", ""}) {
    auto r = client().post_json(ws_path(ann, "/webhooks"), {{"url", url}}, ann.token);
    EXPECT_EQ(r.status, 422) << url << ": " << r.body;
  }
  // An event name outside the known list is refused even with a good URL.
  EXPECT_EQ(client().post_json(ws_path(ann, "/webhooks"), {{"url", "https://hooks.example.com/x"}, {"events", json::array{"post.exploded"}}},
                               ann.token).status,
            422);
  // A publisher may not add hooks.
  EXPECT_EQ(client().post_json(ws_path(ann, "/webhooks"), {{"url", "https://hooks.example.com/x"}}, bo.token).status, 403);
  // The same public URL from the owner is accepted, so the refusals above came from the address,
  // the event or the role.
  EXPECT_EQ(client().post_json(ws_path(ann, "/webhooks"), {{"url", "https://hooks.example.com/x"}}, ann.token).status, 201);
}

TEST_F(ApiWebhooks, FailedDeliveriesRetryWithBackoffAcrossARestart) {
  auto ann = sign_up("Ann");
  auto hook = add_hook(ann, "/flaky");
  auto id = std::to_string(hook.at("id").as_int64());
  // From here the receiver answers 500, so each attempt fails and is rescheduled.
  fakes().configure("hooks", {{"status", 500}});
  ASSERT_EQ(client().post_json(ws_path(ann, "/webhooks/" + id + "/test"), json::object{}, ann.token).status, 202);
  // After one failed attempt the row stays pending; there is only one delivery row, so the
  // unfiltered queries below read it.
  ASSERT_TRUE(wait_deliveries("SELECT COUNT(*) FROM deliveries WHERE status = 'pending' AND attempts = 1", 1));
  EXPECT_EQ(client().get(ws_path(ann, "/webhooks"), ann.token).json().at("hooks").as_array()[0].at("last_status"), "error");
  // The wait is next_attempt_at minus the test clock's now; 48 to 72 s is 60 s with up to 20%
  // either way.
  auto first_wait = *core::parse_iso_time(service().services().store.query_one("SELECT next_attempt_at FROM deliveries")->text(0)) -
                    service().clock().now();
  EXPECT_GE(first_wait, 48s);  // a minute, give or take the jitter
  EXPECT_LE(first_wait, 72s);

  service().restart();  // the delivery is a row: nothing is lost with the process
  // 80 s passes the 72 s upper bound, so the retry is due on the restarted process.
  service().clock().advance(80s);
  ASSERT_TRUE(wait_deliveries("SELECT COUNT(*) FROM deliveries WHERE status = 'pending' AND attempts = 2", 1));
  auto& db = service().services().store;
  auto second_wait = *core::parse_iso_time(db.query_one("SELECT next_attempt_at FROM deliveries")->text(0)) - service().clock().now();
  // 144 to 216 s is 180 s, three times the first wait, with the same 20% spread.
  EXPECT_GE(second_wait, 144s);  // three times longer
  EXPECT_LE(second_wait, 216s);

  fakes().configure("hooks", {{"status", 200}});
  // 220 s passes the 216 s upper bound; the receiver now answers 200, so the third attempt
  // succeeds.
  service().clock().advance(220s);
  ASSERT_TRUE(wait_deliveries("SELECT COUNT(*) FROM deliveries WHERE status = 'delivered'", 1));
  EXPECT_EQ(db.scalar("SELECT attempts FROM deliveries"), 3);
  auto got = wait_fake("hooks", "/deliveries", 3);
  ASSERT_EQ(got.size(), 3u);
  // All three attempts carry the same delivery id.
  EXPECT_EQ(got[0].at("delivery"), got[2].at("delivery"));  // one id: the receiver can de-duplicate

  // A receiver that never answers well is given up after eight tries, about a day in all.
  fakes().configure("hooks", {{"status", 500}});
  ASSERT_EQ(client().post_json(ws_path(ann, "/webhooks/" + id + "/test"), json::object{}, ann.token).status, 202);
  // Each round waits for attempt i + 1, then moves the clock 15 hours, which is past the seventh
  // wait if it keeps tripling: 60 × 3^6 = 43,740 s, about 12.2 h, and at most 14.6 h with 20%
  // jitter. 'failed' is accepted because the eighth attempt ends there, and the status filter
  // keeps out the earlier delivered 'test' row, which also has three attempts.
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(wait_deliveries("SELECT COUNT(*) FROM deliveries WHERE event = 'test' AND attempts = " + std::to_string(i + 1) +
                                    " AND status IN ('pending', 'failed')",
                                1));
    service().clock().advance(std::chrono::hours(15));
  }
  // Exactly one row has given up, after eight attempts, with no ninth.
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM deliveries WHERE status = 'failed' AND attempts = 8"), 1);
}

// An account its network stops accepting is announced once, by the alert and the hook, whether
// the publishing engine or a re-check finds out.
TEST_F(ApiWebhooks, AnAccountTheNetworkDropsIsAnnouncedOnce) {
  auto ann = sign_up("Ann");
  add_hook(ann, "/accounts");
  auto bluesky = connect(ann, "bluesky");
  // The fake network now expects another app password, so the account's stored one is refused.
  fakes().configure("bluesky", {{"app_password", "changed-password"}});
  auto body = post(std::nullopt, {variant("bluesky", "Kiln day")});
  body["status"] = "draft";
  auto made = client().post_json(ws_path(ann, "/posts"), body, ann.token);
  ASSERT_EQ(made.status, 201) << made.body;
  auto post_id = std::to_string(made.json().at("id").as_int64());
  // Publishing answers 200 though the network refuses; the failure shows up as a post.failed
  // event.
  ASSERT_EQ(client().post_json(ws_path(ann, "/posts/" + post_id + "/publish"), json::object{}, ann.token).status, 200);
  // Asked again, the network still refuses: nothing new to say.
  auto again = client().post_json(ws_path(ann, "/accounts/" + std::to_string(bluesky) + "/verify"), json::object{}, ann.token);
  fakes().configure("bluesky", {{"app_password", "abcd-efgh-ijkl-mnop"}});
  EXPECT_EQ(again.json().at("status"), "expired");

  auto& db = service().services().store;
  // The publish and the later verify both see the refusal, yet one channel notification, one email
  // and one hook delivery must result.
  auto note = db.query_one("SELECT entity_type, entity_id, title, push FROM notifications WHERE kind = 'channel'");
  ASSERT_TRUE(note.has_value());
  EXPECT_EQ(note->text("entity_type"), "account");
  EXPECT_EQ(note->integer("entity_id"), bluesky);
  EXPECT_EQ(note->text("title"), "Bluesky disconnected");
  EXPECT_TRUE(note->boolean("push"));  // device alerts for channel updates are on by default
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM notifications WHERE kind = 'channel'"), 1);
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM deliveries WHERE channel = 'email' AND payload LIKE '%Bluesky disconnected%'"), 1);
  auto got = wait_fake("hooks", "/deliveries", 2);  // post.failed and account.disconnected
  ASSERT_EQ(got.size(), 2u);
  // The two deliveries arrive in no fixed order, so the account.disconnected one is picked by its
  // event.
  const auto& hook = got[0].at("event") == "account.disconnected" ? got[0] : got[1];
  EXPECT_EQ(hook.at("event"), "account.disconnected");
  EXPECT_TRUE(hook.at("verified").as_bool());
  EXPECT_EQ(hook.at("body").at("data").at("reason"), "expired");
  EXPECT_EQ(hook.at("body").at("data").at("account").at("id").as_int64(), bluesky);
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM deliveries WHERE event = 'account.disconnected'"), 1);

  // Working again and then dropped by a re-check: announced again.
  fakes().configure("bluesky", {{"app_password", "abcd-efgh-ijkl-mnop"}});
  // A verify with the working password brings the account back to connected, which makes the next
  // refusal a new drop.
  EXPECT_EQ(client().post_json(ws_path(ann, "/accounts/" + std::to_string(bluesky) + "/verify"), json::object{}, ann.token)
                .json().at("status"), "connected");
  fakes().configure("bluesky", {{"app_password", "changed-password"}});
  (void)client().post_json(ws_path(ann, "/accounts/" + std::to_string(bluesky) + "/verify"), json::object{}, ann.token);
  fakes().configure("bluesky", {{"app_password", "abcd-efgh-ijkl-mnop"}});
  // The second drop, found by a re-check, adds one more notification and one more hook delivery.
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM notifications WHERE kind = 'channel'"), 2);
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM deliveries WHERE event = 'account.disconnected'"), 2);
}

}  // namespace
}  // namespace ztv::test
