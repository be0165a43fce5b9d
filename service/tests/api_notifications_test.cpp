// The bell's notifications per member, alerts by the workspace's settings (e-mail and push), Web
// Push through the stand-in push service (VAPID checked, body decrypted), and its 410/429 answers.
#include <gtest/gtest.h>

#include "core/alerts.h"
#include "team_fixture.h"

namespace ztv::test {
namespace {

using namespace std::chrono_literals;

class ApiNotifications : public TeamTest {
 protected:
  void SetUp() override {
    TeamTest::SetUp();
    // Sends DELETE to the push fake's /messages path before every test, so a later wait_fake on
    // /messages does not see pushes recorded by an earlier test.
    fake_delete("push", "/messages");
    // Restores the push fake options that tests change (status, retry_after, once), so a 410 or
    // 429 set by one test cannot carry into the next.
    fakes().configure("push", {{"status", 0}, {"retry_after", 0}, {"once", false}});
  }
  void fake_delete(const std::string& fake, const std::string& path) {
    integrations::HttpClientOptions o;
    (void)o.addresses.allow("127.0.0.0/8");
    integrations::HttpClient http(o);
    integrations::HttpRequest req;
    req.method = "DELETE";
    req.url = fakes().url(fake) + path;
    (void)http.send(req);
  }
  // Calls core::send_alert directly rather than going through HTTP. The key chooses which
  // notification switch in the settings applies; an empty key matches none, so the alert only
  // reaches the bell. The returned RaisedAlert gives the notification id and the email and push
  // counts.
  core::RaisedAlert alert(const TestUser& u, const std::string& key, const std::string& title) {
    core::Alert a{.key = key, .section = "failed"};
    a.note = {.kind = "failed", .entity_type = "post", .title = title, .body = "Mastodon said no."};
    return core::send_alert(service().services(), u.workspace_id, a);
  }
  json::object bell(const TestUser& u, int limit = 15) {
    // The default limit of 15 covers every test here, since none raises more than three alerts for
    // one member.
    auto r = client().get(ws_path(u, "/notifications?limit=" + std::to_string(limit)), u.token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json().as_object();
  }
  // A subscription handed out by the stand-in push service, registered for `u`.
  json::object subscribe(const TestUser& u) {
    // The order matters: the service's push key is fetched first, the push fake mints a
    // subscription bound to that key, and only then is the subscription registered with the
    // service for u.
    integrations::HttpClientOptions o;
    (void)o.addresses.allow("127.0.0.0/8");
    integrations::HttpClient http(o);
    auto key = client().get(ws_path(u, "/notifications/push/key"), u.token).json();
    EXPECT_TRUE(key.at("enabled").as_bool());
    integrations::HttpRequest req;
    req.method = "POST";
    req.url = fakes().url("push") + "/subscriptions";
    req.headers = {{"Content-Type", "application/json"}};
    req.body = json::serialize(json::object{{"applicationServerKey", key.at("key")}});
    // The fake's JSON answer is used as it stands as the subscription, so the endpoint and keys
    // the service stores are the ones the fake issued.
    auto sub = json::parse(http.send(req)->body).as_object();
    auto r = client().post_json(ws_path(u, "/notifications/push/subscribe"), {{"subscription", sub}}, u.token);
    EXPECT_EQ(r.status, 200) << r.body;
    return sub;
  }
};

// Ann and Bo share a workspace and see the same three notifications, but read and dismissed state
// is kept per member; Eve's alert lives in a separate workspace.
TEST_F(ApiNotifications, ReadAndDismissedArePerMember) {
  auto ann = sign_up("Ann");
  auto bo = join(ann, "publisher", "Bo");
  auto eve = sign_up("Eve");
  std::vector<std::int64_t> ids;
  for (const char* t : {"one", "two", "three"}) ids.push_back(alert(ann, "", t).notification.id);
  auto foreign = alert(eve, "", "not yours").notification.id;

  auto a = bell(ann);
  EXPECT_EQ(a.at("unread").as_int64(), 3);
  ASSERT_EQ(a.at("items").as_array().size(), 3u);
  EXPECT_EQ(a.at("items").as_array()[0].at("title"), "three");  // newest first
  EXPECT_EQ(bell(ann, 1).at("items").as_array().size(), 1u);
  // A limit of 51 is out of range and is refused with 422 rather than capped.
  EXPECT_EQ(client().get(ws_path(ann, "/notifications?limit=51"), ann.token).status, 422);

  // Builds paths under Ann's workspace, so the same helper also aims Ann's routes at Eve's
  // notification id below.
  auto path = [&](std::int64_t id, const std::string& rest = "") { return ws_path(ann, "/notifications/" + std::to_string(id) + rest); };
  ASSERT_EQ(client().post_json(path(ids[0], "/read"), json::object{}, ann.token).status, 204);
  ASSERT_EQ(client().post_json(path(ids[0], "/read"), json::object{}, ann.token).status, 204);  // twice counts once
  // Only ids[0] is read, so the count goes from 3 to 2. It is not 1, because the repeated read had
  // no further effect.
  EXPECT_EQ(bell(ann).at("unread").as_int64(), 2);
  EXPECT_EQ(bell(bo).at("unread").as_int64(), 3);

  // Dismissing an unread one lowers the count; the other member still has it.
  ASSERT_EQ(client().request("DELETE", path(ids[1]), "", {}, ann.token).status, 204);
  // After the DELETE, ids[0] is read, ids[1] is dismissed and ids[2] is unread. That leaves two
  // items with one unread.
  a = bell(ann);
  EXPECT_EQ(a.at("unread").as_int64(), 1);
  EXPECT_EQ(a.at("items").as_array().size(), 2u);
  EXPECT_EQ(bell(bo).at("items").as_array().size(), 3u);

  // The literal `read` is the member's read ones, not an id.
  ASSERT_EQ(client().request("DELETE", ws_path(ann, "/notifications/read"), "", {}, ann.token).status, 204);
  a = bell(ann);
  // ids[0] was the only read item left, so clearing read ones leaves just ids[2].
  ASSERT_EQ(a.at("items").as_array().size(), 1u);
  EXPECT_EQ(a.at("items").as_array()[0].at("id").as_int64(), ids[2]);
  // POST on the literal path marks every remaining item read for Ann alone, so Bo's count stays 3.
  ASSERT_EQ(client().post_json(ws_path(ann, "/notifications/read"), json::object{}, ann.token).status, 204);
  a = bell(ann);
  EXPECT_EQ(a.at("unread").as_int64(), 0);
  EXPECT_TRUE(a.at("items").as_array()[0].at("read").as_bool());
  EXPECT_EQ(bell(bo).at("unread").as_int64(), 3);

  // Another workspace's notification is not there, whatever the verb.
  EXPECT_EQ(client().post_json(path(foreign, "/read"), json::object{}, ann.token).status, 404);
  EXPECT_EQ(client().request("DELETE", path(foreign), "", {}, ann.token).status, 404);
  // A non-member gets 404 on another workspace's bell, not 403.
  EXPECT_EQ(client().get(ws_path(ann, "/notifications"), eve.token).status, 404);
  EXPECT_EQ(bell(eve).at("unread").as_int64(), 1);
  // A newcomer starts with the past read.
  auto cy = join(ann, "viewer", "Cy");
  EXPECT_EQ(bell(cy).at("unread").as_int64(), 0);
}

// Mail goes to the member and to extra addresses unless the address is muted. Each channel is
// switched separately through the notifications settings.
TEST_F(ApiNotifications, AlertsFollowTheWorkspaceSwitchesAndRecipients) {
  auto ann = sign_up("Ann");
  auto bo = join(ann, "publisher", "Bo");
  auto& db = service().services().store;
  auto settings = [&](json::object patch) {
    ASSERT_EQ(client().put_json(ws_path(ann, "/settings"), {{"notifications", patch}}, ann.token).status, 200);
  };
  // The mixed-case address comes back lowercased in the status extras further down.
  ASSERT_EQ(client().put_json(ws_path(ann, "/settings/email/recipients"), {{"emails", json::array{"Boss@Example.org"}}}, ann.token).status, 200);
  ASSERT_EQ(client().put_json(ws_path(ann, "/settings/email/muted"), {{"emails", json::array{bo.email}}}, ann.token).status, 200);
  EXPECT_EQ(client().put_json(ws_path(ann, "/settings/email/muted"), {{"emails", json::array{"stranger@example.org"}}}, ann.token).status, 422);
  // A publisher may not change the recipients.
  EXPECT_EQ(client().put_json(ws_path(ann, "/settings/email/recipients"), {{"emails", json::array{"x"}}}, bo.token).status, 403);
  (void)subscribe(bo);

  struct Case {
    bool email, push;
    int emails, pushes;
  } cases[] = {{true, true, 2, 1}, {false, true, 0, 1}, {true, false, 2, 0}, {false, false, 0, 0}};
  for (const auto& c : cases) {
    // The email switch sits at the top level of the patch and the push switch is nested under
    // "push", both under the same key the alerts use.
    settings({{"post_failures", c.email}, {"push", json::object{{"post_failures", c.push}}}});
    auto raised = alert(ann, "post_failures", "Post failed");
    EXPECT_EQ(raised.emails, c.emails) << c.email << c.push;  // Ann and the extra address; Bo is muted
    EXPECT_EQ(raised.pushes, c.pushes) << c.email << c.push;
    EXPECT_EQ(bell(ann).at("items").as_array()[0].at("push").as_bool(), c.push);
  }
  // Two cases had mail on with two addresses each, so four mails are delivered. wait_deliveries
  // polls because delivery happens after send_alert returns.
  ASSERT_TRUE(wait_deliveries("SELECT COUNT(*) FROM deliveries WHERE channel = 'email' AND status = 'delivered'", 4));
  EXPECT_TRUE(service().last_mail_to("boss@example.org").has_value());
  // Bo is muted, so the last mail Bo received must not carry the alert's title.
  EXPECT_FALSE(service().last_mail_to(bo.email)->text.find("Post failed") != std::string::npos);
  // A publisher may read the mail status, even though changing recipients was refused.
  auto status = client().get(ws_path(ann, "/settings/email/status"), bo.token).json();
  EXPECT_TRUE(status.at("configured").as_bool());
  EXPECT_EQ(status.at("extras"), (json::array{"boss@example.org"}));
  auto test = client().post_json(ws_path(ann, "/settings/email/test"), json::object{}, ann.token).json();
  EXPECT_TRUE(test.at("sent").as_bool());
  // An alert key nobody switched stays in the app.
  EXPECT_EQ(alert(ann, "", "quiet").emails, 0);
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM deliveries WHERE status = 'failed'"), 0);
}

TEST_F(ApiNotifications, PushReachesThePushServiceSignedAndEncrypted) {
  auto ann = sign_up("Ann");
  auto sub = subscribe(ann);
  (void)subscribe(ann);  // a second browser
  // The same browser subscribing again is one subscription.
  ASSERT_EQ(client().post_json(ws_path(ann, "/notifications/push/subscribe"), {{"subscription", sub}}, ann.token).status, 200);
  // Two rows remain after three subscribe calls, because re-sending the same subscription does not
  // add a row.
  EXPECT_EQ(service().services().store.scalar("SELECT COUNT(*) FROM push_subscriptions"), 2);

  auto raised = alert(ann, "post_failures", "Post failed");
  // One alert is pushed once per subscription.
  ASSERT_EQ(raised.pushes, 2);
  auto got = wait_fake("push", "/messages", 2);
  ASSERT_EQ(got.size(), 2u);
  const auto& msg = got[0].at("payload");
  EXPECT_EQ(msg.at("title"), "Post failed");
  EXPECT_EQ(msg.at("body"), "Mastodon said no.");
  // The tag is "ztv-" followed by the notification id; an id of 7 gives "ztv-7".
  EXPECT_EQ(msg.at("tag").as_string(), "ztv-" + std::to_string(raised.notification.id));
  // The url ends with the alert's section, "failed", which alert() set.
  EXPECT_EQ(msg.at("url"), "/app#failed");
  EXPECT_EQ(got[0].at("urgency"), "high");

  struct Case {
    const char* endpoint;
  } bad[] = {{"ftp://127.0.0.1/x"}, {"http://push.example.com/x"}, {"https://10.0.0.7/x"}, {"https://localhost/x"}};
  for (const auto& c : bad) {
    auto s = sub;
    s["endpoint"] = c.endpoint;
    EXPECT_EQ(client().post_json(ws_path(ann, "/notifications/push/subscribe"), {{"subscription", s}}, ann.token).status, 422)
        << c.endpoint;
  }
  auto s = sub;
  // The endpoint is unchanged and only the keys are replaced, so the 422 comes from key checking.
  s["keys"] = json::object{{"p256dh", "AAAA"}, {"auth", "BBBB"}};
  EXPECT_EQ(client().post_json(ws_path(ann, "/notifications/push/subscribe"), {{"subscription", s}}, ann.token).status, 422);
}

TEST_F(ApiNotifications, GoneSubscriptionsAreDroppedAndThrottledOnesRetried) {
  auto ann = sign_up("Ann");
  auto& db = service().services().store;
  (void)subscribe(ann);
  // A 410 answer ends the delivery as dropped and deletes the subscription.
  fakes().configure("push", {{"status", 410}});
  (void)alert(ann, "post_failures", "gone");
  ASSERT_TRUE(wait_deliveries("SELECT COUNT(*) FROM deliveries WHERE channel = 'push' AND status = 'dropped'", 1));
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM push_subscriptions"), 0);

  // The fake throttles once with Retry-After 120. The first attempt leaves the delivery pending,
  // with attempts 1 and last_code 429.
  fakes().configure("push", {{"status", 429}, {"retry_after", 120}, {"once", true}});
  (void)subscribe(ann);
  (void)alert(ann, "post_failures", "slow down");
  ASSERT_TRUE(wait_deliveries("SELECT COUNT(*) FROM deliveries WHERE channel = 'push' AND status = 'pending' AND attempts = 1", 1));
  EXPECT_EQ(db.scalar("SELECT last_code FROM deliveries WHERE channel = 'push' AND status = 'pending'"), 429);
  service().clock().advance(90s);  // before Retry-After: still waiting
  // Only 90 of the 120 seconds have passed, so run_due leaves the delivery pending.
  core::DeliveryRunner::of(service().services())->run_due();
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM deliveries WHERE channel = 'push' AND status = 'pending'"), 1);
  // The clock is now 150 seconds on, past Retry-After, so the retry goes out and succeeds as the
  // second attempt.
  service().clock().advance(60s);
  ASSERT_TRUE(wait_deliveries("SELECT COUNT(*) FROM deliveries WHERE channel = 'push' AND status = 'delivered'", 1));
  EXPECT_EQ(db.scalar("SELECT attempts FROM deliveries WHERE channel = 'push' AND status = 'delivered'"), 2);
  // The fake records only the accepted push, so exactly one message is recorded.
  EXPECT_EQ(wait_fake("push", "/messages", 1).size(), 1u);
}

}  // namespace
}  // namespace ztv::test
