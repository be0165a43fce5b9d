// Short links: creating and deleting them, the public redirect, and click counting (people only,
// once per visitor and minute, per day, exact across processes sharing one store).
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "api/shortlinks/shortlinks.h"
#include "store/store.h"
#include "support/test_service.h"

namespace ztv::test {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// A desktop browser User-Agent; requests sent with it count as people, unless the visitor and time
// rules below say otherwise.
const std::string kBrowser = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 Safari/537.36";

// Tests short links against a real service; creation is limited to six per minute so the pacing
// test stays short.
class ApiShortLinks : public ServiceTest {
 protected:
  ServiceOptions options() override {
    return {.configure = [](core::Config& c) { c.extra["shortlinks_per_minute"] = "6"; }};
  }

  HttpResult create(const TestUser& u, json::object body) { return client().post_json(ws_path(u, "/shortlinks"), body, u.token); }
  // Expects 201 and returns the link, or an empty object when the body is not one, so the caller's
  // at() throws instead of crashing.
  json::object created(const TestUser& u, json::object body) {
    auto r = create(u, std::move(body));
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json().is_object() ? r.json().as_object() : json::object{};
  }
  // The User-Agent header is added only when one is given, so passing "" sends a request with
  // none.
  static HttpResult open(const Client& c, const std::string& code, const std::string& user_agent = kBrowser,
                         const std::string& method = "GET", std::vector<std::string> headers = {}) {
    if (!user_agent.empty()) headers.push_back("User-Agent: " + user_agent);
    return c.request(method, "/s/" + code, {}, headers);
  }
  // Reads the stored total. Counts kept in memory reach it only after flush_clicks or a clean
  // stop, which is why the tests flush first.
  std::int64_t clicks(std::int64_t id) {
    return service().services().store.scalar("SELECT clicks FROM shortlinks WHERE id = ?", {id});
  }
  // Another service process on the same store and clock.
  std::unique_ptr<App> second_process() {
    // An aliasing shared_ptr with an empty owner: it points at the fixture's clock but never
    // deletes it, so the fixture must outlive the app.
    std::shared_ptr<core::Clock> clock(std::shared_ptr<void>(), &service().clock());
    // Same config, therefore the same store, and the same clock, so moving time in a test moves it
    // for both processes.
    auto app = std::make_unique<App>(service().app().config(), clock);
    app->start();
    return app;
  }
  Client client_of(App& app) {
    // Uses the same CA file, so the second process's certificate is accepted.
    return Client("https://localhost:" + std::to_string(app.port()), client().ca_file());
  }
};

// Vic is a viewer in Ann's workspace; Eve belongs to none of Ann's workspaces.
TEST_F(ApiShortLinks, MembersCreateListAndDeleteViewersAndOutsidersCannot) {
  auto ann = sign_up("Ann"), vic = sign_up("Vic"), eve = sign_up("Eve");
  add_member(ann, vic, "viewer");

  auto link = created(ann, {{"target_url", "shop.example.com/spring?utm=1"}, {"code", ""}});
  const auto& code = link.at("code").as_string();
  EXPECT_TRUE(code.size() == 7 && std::all_of(code.begin(), code.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
      << link;
  EXPECT_EQ(link.at("target_url"), "https://shop.example.com/spring?utm=1");
  EXPECT_EQ(link.at("clicks"), 0);
  auto id = link.at("id").as_int64();

  auto list = client().get(ws_path(ann, "/shortlinks"), vic.token);
  ASSERT_EQ(list.status, 200);
  ASSERT_EQ(list.json().as_array().size(), 1u);
  EXPECT_EQ(list.json().as_array()[0].at("code"), link.at("code"));

  // Refused with a detail that starts with the field name.
  EXPECT_EQ(create(ann, {{"target_url", "javascript:alert(1)"}}).detail().rfind("target_url", 0), 0u);
  // A target that points back at this service's own /s/ path is refused.
  EXPECT_EQ(create(ann, {{"target_url", client().base() + "/s/" + std::string(link.at("code").as_string())}}).status, 422)
      << "a short link to a short link of this service loops";
  EXPECT_EQ(client().post_json(ws_path(ann, "/shortlinks"), {{"target_url", "https://x.test"}}, vic.token).status, 403);
  EXPECT_EQ(client().request("DELETE", ws_path(ann, "/shortlinks/" + std::to_string(id)), {}, {}, vic.token).status, 403);
  EXPECT_EQ(client().get(ws_path(ann, "/shortlinks"), eve.token).status, 404);
  // Eve's own workspace path cannot reach Ann's link by id either.
  EXPECT_EQ(client().request("DELETE", ws_path(eve, "/shortlinks/" + std::to_string(id)), {}, {}, eve.token).status, 404);

  EXPECT_EQ(client().request("DELETE", ws_path(ann, "/shortlinks/" + std::to_string(id)), {}, {}, ann.token).status, 204);
  EXPECT_TRUE(client().get(ws_path(ann, "/shortlinks"), ann.token).json().as_array().empty());
}

// Aliases are unique across the whole service, ignoring case, but keep the case they were created
// with.
TEST_F(ApiShortLinks, AliasesAreOneNamespaceForTheWholeServiceWhateverTheCase) {
  auto ann = sign_up("Ann"), eve = sign_up("Eve");
  auto link = created(ann, {{"target_url", "https://ann.example/sale"}, {"code", "Spring-Sale"}});
  EXPECT_EQ(link.at("code"), "Spring-Sale");

  // Another workspace asking for the same alias in a different case is refused, and the refusal
  // does not name the holder.
  for (const auto* taken : {"spring-sale", "SPRING-SALE"}) {
    auto r = create(eve, {{"target_url", "https://eve.example/"}, {"code", taken}});
    EXPECT_EQ(r.status, 409) << taken;
    EXPECT_EQ(r.detail().find("Ann"), std::string::npos) << "the holder is not named";
  }
  // The same owner cannot take it again in another case.
  EXPECT_EQ(create(ann, {{"target_url", "https://ann.example/again"}, {"code", "spring-SALE"}}).status, 409);
  // Too short, a space, a slash and 51 characters are all refused with a detail that starts with
  // "code".
  for (const auto& bad : {std::string("ab"), std::string("has space"), std::string("a/b"), std::string(51, 'x')}) {
    auto r = create(ann, {{"target_url", "https://ann.example/"}, {"code", bad}});
    EXPECT_EQ(r.status, 422) << bad;
    EXPECT_EQ(r.detail().rfind("code", 0), 0u) << r.detail();
  }
  // Lookup ignores case, so this mixed-case code still redirects to Ann's target.
  auto r = open(client(), "SPRING-sale");
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(r.header("location"), "https://ann.example/sale");
}

// With the limit of six per minute, the seventh create is refused with a Retry-After; the limit is
// per workspace and opens again once the minute has passed.
TEST_F(ApiShortLinks, CreatingIsPacedPerWorkspace) {
  auto ann = sign_up("Ann"), eve = sign_up("Eve");
  for (int i = 0; i < 6; ++i) created(ann, {{"target_url", "https://ann.example/" + std::to_string(i)}});
  auto r = create(ann, {{"target_url", "https://ann.example/7"}});
  EXPECT_EQ(r.status, 429);
  EXPECT_FALSE(r.header("retry-after").empty());
  EXPECT_EQ(create(eve, {{"target_url", "https://eve.example/"}}).status, 201) << "other workspaces are not slowed";
  service().clock().advance(61s);
  EXPECT_EQ(create(ann, {{"target_url", "https://ann.example/7"}}).status, 201);
}

// The deleting process forgets the code at once; the other process, which had the code cached,
// stops redirecting within a few seconds.
TEST_F(ApiShortLinks, RedirectsKnownCodesAndStopsDeletedOnesOnEveryProcess) {
  auto ann = sign_up("Ann");
  auto link = created(ann, {{"target_url", "https://ann.example/a?b=c"}, {"code", "gone-soon"}});
  auto other = second_process();
  auto b = client_of(*other);

  // HEAD redirects too, and neither response may be cached.
  for (const auto* method : {"GET", "HEAD"}) {
    auto r = open(client(), "gone-soon", kBrowser, method);
    EXPECT_EQ(r.status, 302) << method;
    EXPECT_EQ(r.header("location"), "https://ann.example/a?b=c");
    EXPECT_EQ(r.header("cache-control"), "no-store");
  }
  EXPECT_EQ(open(b, "gone-soon").status, 302);  // now cached over there
  auto unknown = open(client(), "never-made");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_NE(unknown.body.find("doesn't exist"), std::string::npos);
  EXPECT_EQ(unknown.header("content-type"), "text/html; charset=utf-8");

  auto del = client().request("DELETE", ws_path(ann, "/shortlinks/" + std::to_string(link.at("id").as_int64())), {}, {},
                              ann.token);
  ASSERT_EQ(del.status, 204);
  EXPECT_EQ(open(client(), "gone-soon").status, 404) << "the deleting process drops it at once";
  service().clock().advance(6s);
  // Six seconds of the shared clock are enough for the second process to notice the deletion.
  EXPECT_EQ(open(b, "gone-soon").status, 404) << "the others within seconds";
}

// Only counted visits change the total, but every request still redirects. Times from the first
// visit: t=0 counted; t=10 same visitor, not counted; bots, HEAD, prefetch and no User-Agent never
// count; another browser counts; t=61 counts (over a minute since t=0); t=91 is within a minute of
// t=61, so three in all.
TEST_F(ApiShortLinks, PeopleCountOncePerMinuteAndPerDayMachinesNever) {
  auto ann = sign_up("Ann");
  auto id = created(ann, {{"target_url", "https://ann.example/"}, {"code", "count-me"}}).at("id").as_int64();
  const std::string other_browser = kBrowser + " Edg/124.0";
  struct Step {
    std::chrono::seconds wait;
    std::string user_agent;
    std::string method;
    std::vector<std::string> headers;
  } steps[] = {
      {0s, kBrowser, "GET", {}},                                    // counted
      {10s, kBrowser, "GET", {}},                                   // the same visitor again
      {0s, "facebookexternalhit/1.1", "GET", {}},                   // a card fetcher
      {0s, "http.rb/5.1.1 (Mastodon/4.2.8; +https://m.example/)", "GET", {}},
      {0s, other_browser, "HEAD", {}},
      {0s, other_browser, "GET", {"Sec-Purpose: prefetch"}},
      {0s, "", "GET", {}},                                          // no User-Agent
      {0s, other_browser, "GET", {}},                               // counted: someone else
      {51s, kBrowser, "GET", {}},                                   // counted: a minute after the first
      {30s, kBrowser, "GET", {}},                                   // within the minute of the last count
  };
  for (const auto& s : steps) {
    service().clock().advance(s.wait);
    EXPECT_EQ(open(client(), "count-me", s.user_agent, s.method, s.headers).status, 302) << s.user_agent;
  }
  ASSERT_TRUE(api::shortlinks::flush_clicks(service().services()));
  EXPECT_EQ(clicks(id), 3);

  // A day later one more visit counts, so the total becomes 4 and the per-day rows read 3 and 1.
  service().clock().advance(24h);
  open(client(), "count-me");
  ASSERT_TRUE(api::shortlinks::flush_clicks(service().services()));
  EXPECT_EQ(clicks(id), 4);
  auto days = service().services().store.query("SELECT clicks FROM shortlink_days WHERE link_id = ? ORDER BY day", {id});
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[0].integer(0), 3);
  EXPECT_EQ(days[1].integer(0), 1);
  auto listed = client().get(ws_path(ann, "/shortlinks"), ann.token).json().as_array();
  // The listing shows the total after the flush.
  EXPECT_EQ(listed[0].at("clicks"), 4);
}

// The second process counts five different visitors and is stopped cleanly; the counts must reach
// the store without any flush call from this test.
TEST_F(ApiShortLinks, ClicksAreKeptAcrossACleanStop) {
  auto ann = sign_up("Ann");
  auto id = created(ann, {{"target_url", "https://ann.example/"}, {"code", "kept"}}).at("id").as_int64();
  {
    auto other = second_process();
    auto b = client_of(*other);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(open(b, "kept", kBrowser + " v" + std::to_string(i)).status, 302);
    other->stop();
  }  // the process is gone; what it counted is in the store
  EXPECT_EQ(clicks(id), 5);
}

TEST_F(ApiShortLinks, TwoProcessesOnOneStoreCountEveryClickOnce) {
  auto ann = sign_up("Ann");
  auto id = created(ann, {{"target_url", "https://ann.example/"}, {"code", "shared"}}).at("id").as_int64();
  auto other = second_process();
  auto b = client_of(*other);
  // A const int with a constant value can be read inside the lambda without a capture.
  const int per_process = 60;
  auto visit = [](const Client& c, const std::string& who) {
    // Each visit has its own User-Agent, so none of the 120 visits is dropped as a repeat.
    for (int i = 0; i < per_process; ++i) open(c, "shared", kBrowser + " " + who + std::to_string(i));
  };
  // std::cref passes the clients to the threads by reference instead of copying them.
  std::thread on_a(visit, std::cref(client()), "a"), on_b(visit, std::cref(b), "b");
  on_a.join();
  on_b.join();
  // The second process is destroyed before the first flushes, and the link total and the daily
  // rows must both come to 120 exactly.
  other.reset();
  ASSERT_TRUE(api::shortlinks::flush_clicks(service().services()));
  EXPECT_EQ(clicks(id), 2 * per_process);
  EXPECT_EQ(service().services().store.scalar("SELECT SUM(clicks) FROM shortlink_days WHERE link_id = ?", {id}),
            2 * per_process);
}

}  // namespace
}  // namespace ztv::test
