// Test support for posts and publishing: the loopback fakes of the networks (service/tests/fakes,
// started once per test process), a service configured to reach them, and helpers to add a brand,
// connect accounts through the accounts API and write posts.
//
//   class ApiWidgets : public ztv::test::PublishingTest {};
//   TEST_F(ApiWidgets, …) { auto ann = owner(); auto acct = connect(ann, "mastodon"); … }
#pragma once

#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include <boost/json.hpp>

#include "api/publishing/engine.h"
#include "fakes/fake_settings.h"
#include "integrations/http_client.h"
#include "store/store.h"
#include "support/fakes_test.h"

namespace ztv::test {

namespace json = boost::json;


class PublishingTest : public FakesTest {
 protected:
  integrations::testing::FakeChoice fake_choice() override { return {.oauth = true}; }

  // A workspace owner whose workspace has one brand (from the fake website).
  struct Owner {
    TestUser user;
    std::int64_t brand_id = 0;
  };
  Owner owner(const std::string& name = "Ann") {
    Owner o{sign_up(name), 0};
    auto r = client().post_json(ws_path(o.user, "/brands"), {{"url", fakes().url("site") + "/"}, {"max_pages", 1}},
                                o.user.token);
    EXPECT_EQ(r.status, 201) << r.body;
    auto v = r.json();
    if (v.is_object() && v.as_object().contains("brand")) o.brand_id = v.at("brand").at("id").as_int64();
    return o;
  }

  // Connects a sandbox account on the fake network through the accounts API: the credential form,
  // or for redirect networks the sign-in through the fake provider, as a browser would follow it.
  std::int64_t connect(const TestUser& u, const std::string& platform, std::optional<std::int64_t> brand = {}) {
    static const std::map<std::string, std::string> providers = {
        {"x", "twitter"},       {"linkedin", "linkedin"},   {"youtube", "youtube"},
        {"pinterest", "pinterest"}, {"google_business", "google_business"}, {"threads", "threads"},
        {"instagram", "instagram"}, {"facebook", "meta"}};
    if (auto p = providers.find(platform); p != providers.end()) return connect_oauth(u, p->second, platform, brand);
    json::object body{{"platform", platform}};
    if (platform == "mastodon") {
      body["instance"] = fakes().url("mastodon");
      body["access_token"] = "good-token";
    } else if (platform == "bluesky") {
      body["handle"] = "lumen.bsky.social";
      body["app_password"] = "abcd-efgh-ijkl-mnop";
    } else if (platform == "discord") {
      body["access_token"] = fakes().url("discord") + "/api/webhooks/112233445566778899/good-webhook-token";
    } else if (platform == "devto") {
      body["access_token"] = "good-key";
    } else if (platform == "reddit") {
      body["handle"] = "lumenpottery";
      body["app_password"] = "good-password";
      body["instance"] = "good-secret";
      body["access_token"] = "good-client";
    }
    if (brand) body["brand_id"] = *brand;
    const std::string path = platform == "nostr" ? "/accounts/nostr/generate" : "/accounts";
    auto r = client().post_json(ws_path(u, path), body, u.token);
    EXPECT_TRUE(r.status == 201 || r.status == 200) << r.body;
    auto v = r.json();
    if (platform == "nostr" && v.is_object() && v.as_object().contains("account")) return v.at("account").at("id").as_int64();
    return v.is_object() && v.as_object().contains("id") ? v.at("id").as_int64() : 0;
  }

  // The redirect flow: oauth-url, the provider's page (approving at once), our callback. The id of
  // the account of that network it made.
  std::int64_t connect_oauth(const TestUser& u, const std::string& provider, const std::string& platform,
                             std::optional<std::int64_t> brand) {
    auto r = client().get(ws_path(u, "/accounts/" + provider + "/oauth-url" + (brand ? "?brand_id=" + std::to_string(*brand) : "")),
                          u.token);
    EXPECT_EQ(r.status, 200) << r.body;
    integrations::HttpClient http(integrations::testing::FakeServers::loopback_options());
    auto page = http.get(std::string(r.json().at("url").as_string()));
    EXPECT_TRUE(page.ok() && page->status == 302);
    if (!page.ok()) return 0;
    auto location = page->header("location").value_or("");
    auto back = client().get(location.substr(location.find("/api/oauth/")));
    EXPECT_EQ(back.status, 302) << back.body;
    const auto accounts = client().get(ws_path(u, "/accounts"), u.token).json();
    for (const auto& a : accounts.as_array()) {
      if (a.at("platform").as_string() == platform) return a.at("id").as_int64();
    }
    ADD_FAILURE() << "no " << platform << " account after the sign-in";
    return 0;
  }

  static json::object variant(const std::string& platform, const std::string& caption) {
    return {{"platform", platform}, {"caption", caption}, {"hashtags", json::array()}, {"images", json::array()}};
  }
  static json::object post(std::optional<std::int64_t> brand, json::array variants) {
    json::object p{{"concept", "Spring sale"}, {"source", "manual"}, {"variants", std::move(variants)}};
    p["brand_id"] = brand ? json::value(*brand) : json::value(nullptr);
    return p;
  }

  json::object get_post(const TestUser& u, std::int64_t id) {
    auto r = client().get(ws_path(u, "/posts/" + std::to_string(id)), u.token);
    EXPECT_EQ(r.status, 200) << r.body;
    auto v = r.json();
    return v.is_object() ? v.as_object() : json::object{};
  }

  static std::string iso(core::TimePoint t) { return core::iso_time(t); }

  std::shared_ptr<api::publishing::PublishEngine> engine() {
    return api::publishing::PublishEngine::of(service().services());
  }

  // Waits (bounded) until the store says `sql` counts at least `n`.
  bool wait_count(store::Store& store, const std::string& sql, std::int64_t n,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      if (store.scalar(sql) >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Statuses the fake Mastodon received, by text.
  std::map<std::string, int> mastodon_statuses() {
    std::map<std::string, int> out;
    for (const auto& r : fakes().requests("mastodon", "/api/v1/statuses")) {
      const auto& b = r.at("body");
      if (b.is_object() && b.as_object().contains("status")) ++out[std::string(b.at("status").as_string())];
    }
    return out;
  }
};

}  // namespace ztv::test
