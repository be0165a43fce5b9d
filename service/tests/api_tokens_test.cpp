// Sign-ins of redirect-connected accounts kept alive: renewed once per account when two engines
// on one store need them at the same moment (the fake provider rotates X's refresh tokens and
// refuses a used one), renewed after a refusal, and a revoked or lapsing one reported.
#include <gtest/gtest.h>

#include "app.h"
#include "publishing_fixture.h"

namespace ztv::test {
namespace {

using namespace std::chrono_literals;

class ApiTokens : public PublishingTest {
 protected:
  void SetUp() override {
    PublishingTest::SetUp();
    for (const char* f : {"oauth", "x", "linkedin"}) fakes().clear(f);
  }
  void TearDown() override {
    fakes().configure("oauth", {{"revoked", false}, {"ttl", 0}, {"no_refresh_token", false}});
    PublishingTest::TearDown();
  }
  std::size_t refreshes() const {
    std::size_t n = 0;
    for (const auto& r : fakes().requests("oauth", "/oauth/token")) {
      const auto& b = r.at("body");
      if (b.is_object() && b.as_object().contains("grant_type") && b.at("grant_type") == "refresh_token") ++n;
    }
    return n;
  }
  std::size_t tweets() const { return fakes().requests("x", "/2/tweets").size(); }
  json::object account(const TestUser& u, std::int64_t id) {
    const auto accounts = client().get(ws_path(u, "/accounts"), u.token).json();
    for (const auto& a : accounts.as_array()) {
      if (a.at("id").as_int64() == id) return a.as_object();
    }
    return {};
  }
  std::int64_t notices(const std::string& kind) {
    return service().services().store.scalar("SELECT COUNT(*) FROM notifications WHERE kind = ?", {kind});
  }
};

TEST_F(ApiTokens, TwoEnginesRenewAnExpiringSignInOnce) {
  auto ann = owner();
  connect(ann.user, "x", ann.brand_id);
  const auto start = service().clock().now();
  engine()->stop();
  const int count = 6;
  for (int i = 0; i < count; ++i) {
    auto body = post(ann.brand_id, {variant("x", "Renewal test " + std::to_string(i))});
    body["scheduled_at"] = iso(start + 5min);
    ASSERT_EQ(client().post_json(ws_path(ann.user, "/posts"), body, ann.user.token).status, 201);
  }
  // Past the sign-in's two hours: every post finds it due.
  service().clock().set(start + 2h + 1min);
  std::shared_ptr<core::Clock> clock(std::shared_ptr<void>(), &service().clock());
  App a(service().app().config(), clock), b(service().app().config(), clock);
  a.start();
  b.start();
  api::publishing::PublishEngine::of(a.services())->wake();
  api::publishing::PublishEngine::of(b.services())->wake();
  ASSERT_TRUE(wait_count(service().services().store, "SELECT COUNT(*) FROM posts WHERE status = 'published'", count));
  EXPECT_EQ(refreshes(), 1u);
  EXPECT_EQ(tweets(), static_cast<std::size_t>(count));
}

TEST_F(ApiTokens, ARefusedSignInIsRenewedOnceAndARevokedOneReported) {
  auto ann = owner();
  auto id = connect(ann.user, "x", ann.brand_id);
  auto publish = [&](const std::string& text) {
    auto body = post(ann.brand_id, {variant("x", text)});
    body["status"] = "draft";
    auto made = client().post_json(ws_path(ann.user, "/posts"), body, ann.user.token);
    auto r = client().post_json(ws_path(ann.user, "/posts/" + std::to_string(made.json().at("id").as_int64()) + "/publish"),
                                json::object{}, ann.user.token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json().at("post").at("variants").as_array()[0].as_object();
  };
  // X refuses the token once: one renewal, then the post goes out.
  fakes().configure("x", {{"unauthorized_once", true}});
  auto ok = publish("After one refusal");
  EXPECT_EQ(ok.at("state"), "published") << ok.at("publish_error");
  EXPECT_EQ(refreshes(), 1u);
  EXPECT_EQ(tweets(), 2u);  // the refused one and the one sent again with the renewed sign-in

  // The sign-in was revoked: the renewal is refused, the account needs reconnecting, and the
  // workspace hears of it once.
  fakes().configure("oauth", {{"revoked", true}});
  service().clock().set(service().clock().now() + 3h);
  auto failed = publish("After the revocation");
  EXPECT_EQ(failed.at("state"), "failed");
  EXPECT_NE(std::string(failed.at("publish_error").as_string()).find("Reconnect"), std::string::npos) << failed.at("publish_error");
  auto a = account(ann.user, id);
  EXPECT_EQ(a.at("status"), "expired");
  EXPECT_FALSE(a.at("last_error").is_null());
  EXPECT_EQ(notices("channel"), 1);
  EXPECT_EQ(tweets(), 2u);  // nothing sent with the revoked sign-in
}

TEST_F(ApiTokens, TheDailyJobWarnsOnceBeforeASignInLapsesThenMarksIt) {
  auto ann = owner();
  // LinkedIn gave this sign-in three days and no refresh token: nothing can renew it.
  fakes().configure("oauth", {{"ttl", 3 * 24 * 3600}, {"no_refresh_token", true}});
  auto id = connect(ann.user, "linkedin", ann.brand_id);
  auto day = [&](int n) {
    service().clock().set(service().clock().now() + std::chrono::hours(24 * n));
    engine()->wake();
  };
  day(1);
  ASSERT_TRUE(wait_count(service().services().store, "SELECT COUNT(*) FROM notifications WHERE kind = 'channel'", 1));
  auto warning = service().services().store.query_one("SELECT title, body FROM notifications WHERE kind = 'channel'");
  EXPECT_EQ(warning->text("title"), "LinkedIn sign-in ends soon");
  EXPECT_EQ(account(ann.user, id).at("status"), "connected");
  day(1);  // still lapsing, already said
  ASSERT_TRUE(wait_count(service().services().store,
                         "SELECT COUNT(*) FROM jobs WHERE kind = 'token_upkeep' AND status = 'done'", 3));
  EXPECT_EQ(notices("channel"), 1);
  day(2);  // lapsed
  ASSERT_TRUE(wait_count(service().services().store, "SELECT COUNT(*) FROM notifications WHERE kind = 'channel'", 2));
  EXPECT_EQ(account(ann.user, id).at("status"), "expired");
}

}  // namespace
}  // namespace ztv::test
