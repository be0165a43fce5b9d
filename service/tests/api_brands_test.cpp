// Brands over real HTTP against a real store: the scan job against the fixture website, the AI
// step against the fake AI provider, the address guard, roles and other workspaces, the report
// and its e-mail schedule.
#include <boost/json.hpp>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "api/brands/brands.h"
#include "api/brands/reports.h"
#include "fakes/fake_settings.h"
#include "support/fakes_test.h"
#include "support/test_service.h"

namespace ztv::test {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// Returns the string stored under key, or an empty string when the key is missing or holds a
// non-string, so an absent field compares equal to "" instead of throwing. It still throws through
// as_object when v is not an object.
std::string str(const json::value& v, const char* key) {
  const auto* p = v.as_object().if_contains(key);
  return p && p->is_string() ? std::string(p->as_string()) : std::string();
}

// Looks for an exact string match in a linear scan. Entries that are not strings are skipped, not
// converted, so the number 5 never matches "5".
bool contains(const json::array& list, std::string_view text) {
  for (const auto& v : list) {
    if (v.is_string() && v.as_string() == text) return true;
  }
  return false;
}

// Fixture for the brand routes. Subclasses change ai() or add settings through configure(). Both
// are read while the service is built, so an override takes effect before any test body runs.
class ApiBrands : public FakesTest {
 protected:
  // Whether the fake AI provider is wired in depends on the virtual ai(). ApiBrandsAi gets the
  // provider; the base fixture gets none, and the service reports that as "not configured".
  integrations::testing::FakeChoice fake_choice() override { return {.ai = ai()}; }
  void configure_service(core::Config& c) override {
    FakesTest::configure_service(c);
    // 800 ms per page is far under the 3000 ms delay the scan test puts on the site fake. That
    // page therefore times out and the crawl moves on instead of stalling.
    c.extra["crawl-page-timeout-ms"] = "800";
    // Runs after the base settings and the page limit, so a subclass can override either one.
    configure(c);
  }
  virtual bool ai() { return false; }
  virtual void configure(core::Config&) {}
  // The trailing slash makes this the home page URL, the first page the crawler records.
  std::string site() { return fakes().url("site") + "/"; }

  // max_pages is a json::value, not an int, so a caller can send a wrongly typed budget. It
  // defaults to 8.
  HttpResult add_brand(const TestUser& u, const std::string& url, json::value max_pages = 8) {
    return client().post_json(ws_path(u, "/brands"), json::object{{"url", url}, {"max_pages", max_pages}}, u.token);
  }
  json::value detail(const TestUser& u, std::int64_t id) {
    return client().get(ws_path(u, "/brands/" + std::to_string(id)), u.token).json();
  }
  // Polls the brand (as the page does) until `done` holds; the last detail seen.
  json::value poll(const TestUser& u, std::int64_t id, const std::function<bool(const json::value&)>& done,
                   std::chrono::milliseconds timeout = 30s) {
    // The deadline uses the real steady clock, because the crawl runs in real time whatever the
    // service's test clock says.
    auto until = std::chrono::steady_clock::now() + timeout;
    json::value d;
    while (std::chrono::steady_clock::now() < until) {
      d = detail(u, id);
      // A reply that is not an object, such as an error body, never satisfies done. It is simply
      // polled again until the deadline.
      if (d.is_object() && done(d)) return d;
      std::this_thread::sleep_for(50ms);
    }
    // On timeout the test is marked failed but goes on with the last detail seen, so the later
    // assertions show the state the brand got stuck in.
    ADD_FAILURE() << "brand " << id << " never got there: " << json::serialize(d);
    return d;
  }
  // The job is over once the brand is either ready or error. "scraping" means it is still running.
  static bool settled(const json::value& d) {
    auto s = str(d.at("brand"), "status");
    return s == "ready" || s == "error";
  }
  // Adds the fixture site, checks that it was accepted and waits for the scan to finish with
  // either outcome. Callers check which outcome it was themselves.
  std::int64_t scanned_brand(const TestUser& u, int max_pages = 3) {
    auto r = add_brand(u, site(), max_pages);
    EXPECT_EQ(r.status, 201) << r.body;
    auto id = r.json().at("brand").at("id").as_int64();
    poll(u, id, settled);
    return id;
  }
};

TEST_F(ApiBrands, ScanOfTheFixtureSiteShowsProgressAndEveryPageOutcome) {
  fakes().configure("site", {{"slow_ms", 3000}});  // longer than the page time limit
  auto ann = sign_up("Ann");
  // A budget of 10 pages, so the slow, redirecting and missing pages all fall inside it.
  auto created = add_brand(ann, site(), 10);
  ASSERT_EQ(created.status, 201) << created.body;
  auto id = created.json().at("brand").at("id").as_int64();
  // The POST answers at once with the brand still in "scraping", so the crawl runs after the
  // reply.
  EXPECT_EQ(str(created.json().at("brand"), "status"), "scraping");

  // While the crawler waits on the slow page, the brand already lists what it fetched.
  auto midway = poll(ann, id, [](const json::value& d) {
    // Five or more listed pages while the status is still "scraping" shows that pages are saved as
    // they are fetched, not only when the crawl ends.
    return str(d.at("brand"), "status") == "scraping" && d.at("scrape").at("pages").as_array().size() >= 5;
  });
  // finished_at is absent while the crawl runs and appears only once it is over, as checked at the
  // end of the scrape assertions.
  EXPECT_FALSE(midway.at("scrape").as_object().contains("finished_at"));
  EXPECT_EQ(str(midway.at("brand"), "status"), "scraping");

  auto done = poll(ann, id, settled);
  const auto& brand = done.at("brand");
  const auto& scrape = done.at("scrape");
  ASSERT_EQ(str(brand, "status"), "ready") << json::serialize(done);
  EXPECT_EQ(str(brand, "name"), "Lumen Pottery");
  // The domain is the loopback host of the fixture server. The scan can reach it only because this
  // fixture allows private hosts; the guard test clears that setting and sees the same host
  // refused.
  EXPECT_EQ(str(brand, "domain"), "127.0.0.1");
  EXPECT_EQ(str(brand, "description"), "Handmade ceramic mugs and bowls from a small studio in Porto.");
  EXPECT_EQ(str(brand, "accent_color"), "#c2410c");
  EXPECT_FALSE(str(brand, "logo_url").empty());
  // analyzed stays false and status_detail mentions "not configured" because this fixture has no
  // AI provider. The scan alone still ends in "ready".
  EXPECT_FALSE(brand.at("analyzed").as_bool());
  EXPECT_NE(str(brand, "status_detail").find("not configured"), std::string::npos);

  // The page budget, in breadth-first order: files are not pages, robots.txt is honoured.
  const auto& pages = scrape.at("pages").as_array();
  // Exactly 10 entries show that the budget stops the crawl and that timed-out, redirected and 404
  // pages each use a place in it.
  ASSERT_EQ(pages.size(), 10u);
  EXPECT_EQ(scrape.at("pages_crawled").as_int64(), 10);
  EXPECT_EQ(brand.at("pages_crawled").as_int64(), 10);
  EXPECT_EQ(scrape.at("max_pages").as_int64(), 10);
  EXPECT_TRUE(pages[0].at("is_home").as_bool());
  std::map<std::string, json::value> by_path;
  for (const auto& p : pages) {
    auto url = str(p, "url");
    by_path[url.substr(url.find('/', 8))] = p;
    // None of the pages ever recorded may lie under /private/, be a PDF, sit under /catalog or be
    // on another host.
    EXPECT_EQ(url.find("/private/"), std::string::npos);
    EXPECT_EQ(url.find(".pdf"), std::string::npos);
    EXPECT_EQ(url.find("/catalog"), std::string::npos);
    EXPECT_EQ(url.find("elsewhere"), std::string::npos);
  }
  // Asserted first so that the operator[] lookups below read real entries instead of inserting
  // empty ones.
  ASSERT_TRUE(by_path.contains("/slow") && by_path.contains("/away") && by_path.contains("/missing"));
  EXPECT_FALSE(by_path["/slow"].as_object().contains("status_code"));  // timed out: no answer
  EXPECT_EQ(by_path["/away"].at("status_code").as_int64(), 302);       // another host: not followed
  EXPECT_EQ(by_path["/missing"].at("status_code").as_int64(), 404);
  EXPECT_EQ(by_path["/about"].at("status_code").as_int64(), 200);
  EXPECT_GT(by_path["/about"].at("word_count").as_int64(), 5);

  // These site-wide facts are gathered over the crawled pages as a whole, not taken from a single
  // page.
  EXPECT_EQ(str(scrape, "site_title"), "Lumen Pottery — Handmade ceramics");
  EXPECT_TRUE(str(scrape, "og_image").ends_with("/img/og-cover.jpg"));
  EXPECT_TRUE(contains(scrape.at("keywords").as_array(), "handmade mugs"));
  EXPECT_TRUE(contains(scrape.at("emails").as_array(), "hello@lumenpottery.example"));
  EXPECT_FALSE(scrape.at("phones").as_array().empty());
  EXPECT_TRUE(scrape.at("social_links").as_object().contains("instagram"));
  EXPECT_FALSE(scrape.at("tech").as_array().empty());
  EXPECT_GT(scrape.at("total_words").as_int64(), 50);
  EXPECT_GT(scrape.at("text_length").as_int64(), 200);
  EXPECT_NE(str(scrape, "text_preview").find("handmade ceramic mugs"), std::string::npos);
  EXPECT_FALSE(str(scrape, "finished_at").empty());

  // Without a model the profile holds what the site says, and nothing invented.
  const auto& profile = done.at("profile");
  // Without a model, the profile is filled only from scraped facts. Fields the site never states,
  // such as industry, stay empty.
  EXPECT_EQ(str(profile, "brand_name"), "Lumen Pottery");
  EXPECT_TRUE(contains(profile.at("keywords").as_array(), "pottery"));
  EXPECT_EQ(str(profile, "industry"), "");
  EXPECT_TRUE(done.at("pillars").as_array().empty());

  // Generating pillars needs the model. The route answers 503, and its message names the missing
  // provider instead of failing silently.
  auto pillars = client().post_json(ws_path(ann, "/brands/" + std::to_string(id) + "/pillars/generate"), json::object{},
                                    ann.token);
  EXPECT_EQ(pillars.status, 503);
  EXPECT_NE(pillars.detail().find("AI provider is not configured"), std::string::npos);
}

TEST_F(ApiBrands, AddressesThatLeadInsideAreRefused) {
  // A second, separate service with the fakes wired in but allow_private_hosts emptied, so the
  // address guard is active only here.
  ServiceOptions o;
  o.configure = [this](core::Config& c) {
    integrations::testing::use_fakes(c, fakes());
    c.allow_private_hosts = "";
  };
  TestService guarded(o);
  auto ann = guarded.sign_up("Ann");
  const std::string port = std::to_string(fakes().port("site"));
  // Empties the site fake's request log, so the check at the end proves that no request from the
  // guarded service reached it.
  fakes().clear("site");
  // Covers non-HTTP schemes and literal loopback, private, link-local and unspecified addresses.
  // Each must be refused at submission with 422 and a detail beginning "url ".
  for (const std::string& url : std::vector<std::string>{"file:///etc/passwd", "ftp://example.org/", "gopher://example.org/", "javascript:alert(1)",
                                "http://127.0.0.1:" + port + "/", "http://10.1.2.3/", "http://[::1]:" + port + "/",
                                "http://169.254.169.254/latest/meta-data/", "http://0.0.0.0:" + port + "/"}) {
    auto r = guarded.client().post_json(ws_path(ann, "/brands"), json::object{{"url", url}, {"max_pages", 8}}, ann.token);
    EXPECT_EQ(r.status, 422) << url << " " << r.body;
    EXPECT_TRUE(r.detail().starts_with("url ")) << r.detail();
  }
  // A host name that resolves to loopback gets through the form but not through the guard.
  auto r = guarded.client().post_json(ws_path(ann, "/brands"),
                                      json::object{{"url", "http://localhost:" + port + "/"}, {"max_pages", 8}}, ann.token);
  // localhost is a name, not a literal address, so the form check accepts it. The refusal can only
  // come when the scan resolves the name.
  ASSERT_EQ(r.status, 201) << r.body;
  auto id = r.json().at("brand").at("id").as_int64();
  json::value d;
  // 600 polls at 50 ms give about 30 s, like poll's default. poll is not used because it talks to
  // the fixture's own service, not to the guarded one.
  for (int i = 0; i < 600; ++i) {
    d = guarded.client().get(ws_path(ann, "/brands/" + std::to_string(id)), ann.token).json();
    if (settled(d)) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(str(d.at("brand"), "status"), "error");
  EXPECT_NE(str(d.at("brand"), "status_detail").find("private or local"), std::string::npos);
  // Together with the error status, this shows the guard stopped the scan before any connection
  // was made.
  EXPECT_TRUE(fakes().requests("site").empty());
  // The brand refused by the guard is still stored and listed, in "error". The nine 422
  // submissions created nothing.
  EXPECT_EQ(guarded.client().get(ws_path(ann, "/brands"), ann.token).json().as_array().size(), 1u);
}

// Runs the same helpers with the fake AI provider wired in.
class ApiBrandsAi : public ApiBrands {
  bool ai() override { return true; }
};

TEST_F(ApiBrandsAi, TheAiWritesProfileAndPillars) {
  auto ann = sign_up("Ann");
  // With status 0 the fake answers normally, as the successful analysis below relies on. Clearing
  // the log lets asked[0] be the analysis request of this scan.
  fakes().configure("ai", {{"status", 0}});
  fakes().clear("ai");
  auto id = scanned_brand(ann);
  auto d = detail(ann, id);
  ASSERT_EQ(str(d.at("brand"), "status"), "ready") << json::serialize(d);
  EXPECT_TRUE(d.at("brand").at("analyzed").as_bool());
  EXPECT_EQ(str(d.at("profile"), "tone"), "warm, crafted, honest");
  EXPECT_FALSE(str(d.at("profile"), "audience").empty());
  EXPECT_EQ(d.at("pillars").as_array().size(), 3u);
  auto asked = fakes().requests("ai");
  ASSERT_FALSE(asked.empty());
  // The first model request carries text from the crawled pages, so the analysis is based on the
  // scrape.
  EXPECT_NE(json::serialize(asked[0].at("body")).find("handmade ceramic mugs"), std::string::npos);

  auto regen = client().post_json(ws_path(ann, "/brands/" + std::to_string(id) + "/pillars/generate"), json::object{},
                                   ann.token);
  EXPECT_EQ(regen.status, 200) << regen.body;
  auto voice = client().post_json("/api/ai/analyze-voice", json::object{{"workspace_id", ann.workspace_id}, {"brand_id", id}},
                                   ann.token);
  ASSERT_EQ(voice.status, 200) << voice.body;
  EXPECT_FALSE(str(voice.json(), "suggestion").empty());
  EXPECT_EQ(voice.json().at("analyzed").as_int64(), 0);

  // A failing provider leaves the brand in "error" with words, and the scrape in place.
  fakes().configure("ai", {{"status", 500}});
  // A rescan with a budget of 2 replaces the old one. The reply already shows "scraping" before
  // the failing model call runs.
  auto again = client().post_json(ws_path(ann, "/brands/" + std::to_string(id) + "/rescan"), json::object{{"max_pages", 2}},
                                   ann.token);
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(str(again.json().at("brand"), "status"), "scraping");
  auto failed = poll(ann, id, settled);
  // The fake is restored before the assertions so a failed check cannot leave it failing.
  fakes().configure("ai", {{"status", 0}});
  EXPECT_EQ(str(failed.at("brand"), "status"), "error");
  EXPECT_TRUE(str(failed.at("brand"), "status_detail").starts_with("The AI analysis failed")) << json::serialize(failed);
  // The new 2-page crawl is saved even though the analysis after it failed.
  EXPECT_EQ(failed.at("scrape").at("pages_crawled").as_int64(), 2);
  EXPECT_EQ(str(failed.at("profile"), "tone"), "warm, crafted, honest");  // the earlier analysis is kept
}

TEST_F(ApiBrands, SettingsFavouritesAndOrder) {
  auto ann = sign_up("Ann");
  // A budget of 1 keeps each scan short. a is created first, which matters for the default order
  // checked below.
  auto a = scanned_brand(ann, 1);
  auto b = scanned_brand(ann, 1);
  const auto path = [&](std::int64_t id, const std::string& rest = "") {
    return ws_path(ann, "/brands/" + std::to_string(id) + rest);
  };
  auto patch = [&](const json::object& body) { return client().patch_json(path(a), body, ann.token); };

  auto coloured = patch({{"accent_color", "#0EA5E9"}});
  ASSERT_EQ(coloured.status, 200);
  // The colour is accepted in any letter case and stored in lower case.
  EXPECT_EQ(str(coloured.json().at("brand"), "accent_color"), "#0ea5e9");
  auto utm = patch({{"utm", {{"on", true}, {"source", "zentrova"}, {"medium", "social"}, {"campaign", "spring_sale"}}}});
  EXPECT_EQ(str(utm.json().at("brand").at("utm"), "campaign"), "spring_sale");
  auto voice = patch({{"voice_instructions", "  Warm and plain.  "}});
  // Leading and trailing spaces are trimmed before storing.
  EXPECT_EQ(str(voice.json().at("profile"), "voice_instructions"), "Warm and plain.");
  // Each bad body comes with the field its 422 detail must start with. Errors inside utm are named
  // by a dotted path.
  struct Bad {
    json::object body;
    const char* field;
  };
  // The cases are a four-digit colour, a string where a boolean is needed, an unknown utm key, an
  // instruction of 2001 characters and status, which the route does not let clients set.
  for (const auto& bad : std::vector<Bad>{{{{"accent_color", "12ab"}}, "accent_color"},
                                          {{{"utm", {{"on", "yes"}}}}, "utm.on"},
                                          {{{"utm", {{"term", "x"}}}}, "utm.term"},
                                          {{{"voice_instructions", std::string(2001, 'a')}}, "voice_instructions"},
                                          {{{"status", "ready"}}, "status"}}) {
    auto r = patch(bad.body);
    EXPECT_EQ(r.status, 422) << json::serialize(bad.body);
    EXPECT_TRUE(r.detail().starts_with(bad.field)) << r.detail();
  }

  // The favourite route toggles: the first call sets the flag and the second, on the next line,
  // clears it again.
  auto fav = client().post_json(path(a, "/favorite"), json::object{}, ann.token);
  EXPECT_TRUE(fav.json().at("is_favorite").as_bool());
  EXPECT_FALSE(client().post_json(path(a, "/favorite"), json::object{}, ann.token).json().at("is_favorite").as_bool());

  auto order = [&] {
    std::vector<std::int64_t> ids;
    auto list = client().get(ws_path(ann, "/brands"), ann.token).json();
    for (const auto& x : list.as_array()) ids.push_back(x.at("id").as_int64());
    return ids;
  };
  EXPECT_EQ(order(), (std::vector<std::int64_t>{b, a}));  // newest first
  // Saving the full list of ids in the wanted order answers 204 and replaces the newest-first
  // order.
  EXPECT_EQ(client().put_json(ws_path(ann, "/brands/reorder"), json::object{{"ids", {a, b}}}, ann.token).status, 204);
  EXPECT_EQ(order(), (std::vector<std::int64_t>{a, b}));
  EXPECT_EQ(client().put_json(ws_path(ann, "/brands/reorder"), json::object{{"ids", {a, 999999}}}, ann.token).status, 422);
  EXPECT_EQ(client().put_json(ws_path(ann, "/brands/reorder"), json::object{{"ids", {a, a}}}, ann.token).status, 422);
  EXPECT_EQ(order(), (std::vector<std::int64_t>{a, b}));

  // An empty URL, a budget of 500 and a budget that is not a number are each refused before any
  // brand is created.
  for (const auto& body : {json::object{{"url", ""}}, json::object{{"url", site()}, {"max_pages", 500}},
                           json::object{{"url", site()}, {"max_pages", "all"}}}) {
    EXPECT_EQ(client().post_json(ws_path(ann, "/brands"), body, ann.token).status, 422) << json::serialize(body);
  }
}

TEST_F(ApiBrands, RolesAndOtherWorkspaces) {
  auto ann = sign_up("Ann");
  auto vic = sign_up("Vic");
  auto eve = sign_up("Eve");
  // Vic joins Ann's workspace as a viewer: he may read and download but not add, change or delete.
  add_member(ann, vic, "viewer");
  auto id = scanned_brand(ann, 1);
  const auto b = "/brands/" + std::to_string(id);

  EXPECT_EQ(client().get(ws_path(ann, "/brands"), vic.token).status, 200);
  EXPECT_EQ(client().get(ws_path(ann, b + "/report.pdf"), vic.token).status, 200);
  EXPECT_EQ(client().post_json(ws_path(ann, "/brands"), json::object{{"url", site()}}, vic.token).status, 403);
  EXPECT_EQ(client().patch_json(ws_path(ann, b), json::object{{"accent_color", "#000000"}}, vic.token).status, 403);
  EXPECT_EQ(client().request("DELETE", ws_path(ann, b), "", {}, vic.token).status, 403);

  struct Call {
    const char* method;
    std::string path;
  };
  // Eve is not a member of Ann's workspace. Every call, through Ann's workspace path or through
  // Eve's own workspace with Ann's brand id, must answer 404, the same as for a brand that does
  // not exist.
  const std::vector<Call> calls = {
      {"GET", ws_path(ann, "/brands")},
      {"GET", ws_path(ann, b)},
      {"PATCH", ws_path(ann, b)},
      {"DELETE", ws_path(ann, b)},
      {"POST", ws_path(ann, b + "/favorite")},
      {"POST", ws_path(ann, b + "/rescan")},
      {"GET", ws_path(ann, b + "/report.pdf")},
      {"GET", ws_path(ann, b + "/report-schedule")},
      {"PUT", ws_path(ann, b + "/report-schedule")},
      {"POST", ws_path(ann, b + "/approval-link")},
      {"GET", ws_path(eve, b)},  // her own workspace, Ann's brand
      {"DELETE", ws_path(eve, b)},
      {"POST", ws_path(eve, b + "/rescan")},
      {"GET", ws_path(eve, b + "/report.pdf")},
      {"POST", ws_path(eve, b + "/approval-link")},
  };
  for (const auto& c : calls) {
    // The same JSON body goes with every call, so PATCH and PUT are refused for access and not for
    // a missing body.
    auto r = client().request(c.method, c.path, "{\"accent_color\":\"#000000\",\"enabled\":false}",
                              {"Content-Type: application/json"}, eve.token);
    EXPECT_EQ(r.status, 404) << c.method << " " << c.path << " " << r.body;
  }
  auto voice = client().post_json("/api/ai/analyze-voice", json::object{{"workspace_id", ann.workspace_id}, {"brand_id", id}},
                                   eve.token);
  EXPECT_EQ(voice.status, 404);
  // After all those calls the brand is untouched: still ready, not favourited and still there to
  // read.
  EXPECT_EQ(str(detail(ann, id).at("brand"), "status"), "ready");
  EXPECT_FALSE(detail(ann, id).at("brand").at("is_favorite").as_bool());
}

class ApiBrandsLimit : public ApiBrands {
  // Lowers the plan's brand limit to 1 for this fixture only.
  void configure(core::Config& c) override { c.plan_limits["brands"] = 1; }
};

TEST_F(ApiBrandsLimit, BrandsLimitAnswers402) {
  auto ann = sign_up("Ann");
  EXPECT_EQ(add_brand(ann, site(), 1).status, 201);
  auto second = add_brand(ann, site(), 1);
  // The second brand is refused with 402 even though the first is still scanning, so the limit
  // counts stored brands.
  EXPECT_EQ(second.status, 402);
  EXPECT_FALSE(second.detail().empty());
  auto list = client().get("/api/workspaces", ann.token).json().as_array();
  // The workspace's count shows that only the accepted brand was stored.
  EXPECT_EQ(list[0].at("brand_count").as_int64(), 1);
}

TEST_F(ApiBrands, ReportAndItsSchedule) {
  auto ann = sign_up("Ann");
  auto id = scanned_brand(ann, 1);
  const auto b = ws_path(ann, "/brands/" + std::to_string(id));

  // The report covers the number of days given. A value of 0 is refused with 422 below.
  auto pdf = client().get(b + "/report.pdf?days=30", ann.token);
  ASSERT_EQ(pdf.status, 200) << pdf.body;
  EXPECT_EQ(pdf.header("content-type"), "application/pdf");
  EXPECT_TRUE(pdf.body.starts_with("%PDF-"));
  // The attachment name is built from the brand's domain.
  EXPECT_NE(pdf.header("content-disposition").find("127.0.0.1-report.pdf"), std::string::npos);
  EXPECT_EQ(client().get(b + "/report.pdf?days=0", ann.token).status, 422);

  auto schedule = client().get(b + "/report-schedule", ann.token).json();
  // A new brand's schedule starts switched off, with a weekly frequency.
  EXPECT_FALSE(schedule.at("enabled").as_bool());
  EXPECT_EQ(str(schedule, "frequency"), "weekly");

  auto put = [&](const json::object& body) { return client().put_json(b + "/report-schedule", body, ann.token); };
  // Turning the schedule on needs at least one recipient. A malformed address is refused, and so
  // is "daily".
  EXPECT_EQ(put({{"enabled", true}, {"frequency", "weekly"}, {"recipients", json::array{}}}).status, 422);
  EXPECT_EQ(put({{"enabled", true}, {"recipients", {"not an address"}}}).status, 422);
  EXPECT_EQ(put({{"enabled", true}, {"frequency", "daily"}, {"recipients", {"a@b.example"}}}).status, 422);
  // Recipients are trimmed, blanks are dropped and repeats are removed, keeping first-seen order.
  // This input gives ops then boss.
  auto saved = put({{"enabled", true}, {"frequency", "weekly"},
                    {"recipients", {" ops@lumen.example ", "", "boss@lumen.example", "ops@lumen.example"}}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(client().get(b + "/report-schedule", ann.token).json().at("recipients"),
            json::value(json::array{"ops@lumen.example", "boss@lumen.example"}));

  // Nothing is due until a week has passed; then each recipient gets the PDF once.
  auto& svc = service().services();
  auto mails_before = service().outbox().size();
  // The return value counts schedules sent, not mails: one schedule with two recipients gives 1
  // and two messages.
  EXPECT_EQ(api::send_due_brand_reports(svc), 0);
  // 24*7+1 is 169 hours, one hour past a week after saving. The call right after returns 0 because
  // the send moved last_sent_at forward.
  service().clock().advance(std::chrono::hours(24 * 7 + 1));
  EXPECT_EQ(api::send_due_brand_reports(svc), 1);
  EXPECT_EQ(api::send_due_brand_reports(svc), 0);
  auto mails = service().outbox();
  ASSERT_EQ(mails.size(), mails_before + 2);
  for (std::size_t i = mails_before; i < mails.size(); ++i) {
    // Each mail carries the PDF as an attachment named after the domain.
    EXPECT_NE(mails[i].text.find("application/pdf"), std::string::npos);
    EXPECT_NE(mails[i].text.find("127.0.0.1-report.pdf"), std::string::npos);
  }
  EXPECT_TRUE(service().last_mail_to("boss@lumen.example").has_value());
  EXPECT_FALSE(str(client().get(b + "/report-schedule", ann.token).json(), "last_sent_at").empty());

  // Switched off, it stays quiet.
  EXPECT_EQ(put({{"enabled", false}, {"frequency", "monthly"}, {"recipients", {"ops@lumen.example"}}}).status, 200);
  // 40 days is more than a month, yet a disabled schedule sends nothing.
  service().clock().advance(std::chrono::hours(24 * 40));
  EXPECT_EQ(api::send_due_brand_reports(svc), 0);
}

TEST_F(ApiBrands, ClientReviewLinkAndDelete) {
  auto ann = sign_up("Ann");
  auto id = scanned_brand(ann, 1);
  const auto b = ws_path(ann, "/brands/" + std::to_string(id));
  // The link comes back as a URL with a token after "/approve/". Asking again returns the same URL
  // rather than a new one.
  auto link = client().post_json(b + "/approval-link", json::object{}, ann.token);
  ASSERT_EQ(link.status, 200);
  auto url = str(link.json(), "url");
  ASSERT_NE(url.find("/approve/"), std::string::npos);
  EXPECT_EQ(str(client().post_json(b + "/approval-link", json::object{}, ann.token).json(), "url"), url);
  // 9 is the length of "/approve/", so the substring is the token alone.
  auto token = url.substr(url.find("/approve/") + 9);
  auto target = api::find_review_link(service().services().store, token);
  ASSERT_TRUE(target.has_value());
  EXPECT_EQ(target->brand_id, id);
  // A token with one extra character matches nothing, so lookup needs the exact token.
  EXPECT_FALSE(api::find_review_link(service().services().store, token + "x").has_value());

  // A schedule is created so the delete below can show that it goes away with the brand.
  ASSERT_EQ(client().put_json(b + "/report-schedule",
                              json::object{{"enabled", true}, {"recipients", {"ops@lumen.example"}}}, ann.token).status,
            200);
  EXPECT_EQ(client().request("DELETE", b, "", {}, ann.token).status, 204);
  EXPECT_EQ(client().get(b, ann.token).status, 404);
  // Deleting the brand also removes its review link and its report schedule, as this line and the
  // next check in the store.
  EXPECT_FALSE(api::find_review_link(service().services().store, token).has_value());
  EXPECT_EQ(service().services().store.scalar("SELECT COUNT(*) FROM brand_report_schedules"), 0);
}

}  // namespace
}  // namespace ztv::test
