/*
 * Tests the crawler at two levels. Robots.txt parsing, site URL normalization and HTML extraction
 * run on fixed input. The CrawlLive tests crawl a fake site served by the FakeServers child
 * process, through a client allowed to reach loopback. They share one child for the whole suite
 * and depend on that site's pages, its robots rules, and its slow, redirecting, missing and
 * non-HTML paths.
 */
#include "crawler.h"

#include <gtest/gtest.h>

#include <set>

#include "fake_servers.h"
#include "html_extract.h"

namespace ztv::integrations {
namespace {

using testing::FakeServers;

TEST(Robots, GroupsAndLongestMatch) {
  const char* txt =
      "User-agent: *\nDisallow: /private/\nAllow: /private/open\nDisallow: /*.json$\n\n"
      "User-agent: ZentrovaBot\nUser-agent: other\nDisallow: /only-us/\n";
  // An agent named in no group falls back to the * rules, while the second group lists two agents
  // that share one rule set.
  auto star = RobotsRules::parse(txt, "SomeBot");
  auto us = RobotsRules::parse(txt, "ZentrovaBot");
  struct Case {
    const char* path;
    bool star_ok, us_ok;
  };
  // The named agent's group replaces * entirely, so /private/x is allowed for it. /private/open
  // wins over /private/ as the longer match. The $ anchors the end, so a query after .json escapes
  // that rule.
  const Case cases[] = {
      {"/", true, true},
      {"/private/x", false, true},
      {"/private/open/page", true, true},
      {"/data.json", false, true},
      {"/data.json?x=1", true, true},
      {"/only-us/a", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(star.allowed(c.path), c.star_ok) << c.path;
    EXPECT_EQ(us.allowed(c.path), c.us_ok) << c.path;
  }
  // An empty Disallow allows everything, and a bare / blocks everything.
  EXPECT_TRUE(RobotsRules::parse("User-agent: *\nDisallow:\n", "x").allowed("/a"));
  EXPECT_FALSE(RobotsRules::parse("User-agent: *\nDisallow: /\n", "x").allowed("/a"));
}

TEST(SiteUrl, NormalizesWhatPeopleType) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: refused
  };
  const Case cases[] = {
      {"example.org", "https://example.org/"},
      {"  HTTPS://Example.ORG/Shop?x=1#top ", "https://example.org/Shop?x=1"},
      {"http://example.org", "http://example.org/"},
      {"file:///etc/passwd", nullptr},
      {"ftp://example.org", nullptr},
      {"javascript:alert(1)", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto r = normalize_site_url(c.in);
    if (c.out == nullptr) {
      EXPECT_FALSE(r.ok()) << c.in;
    } else {
      ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().message;
      EXPECT_EQ(r.value(), c.out);
    }
  }
}

TEST(Extract, ReadsTheFieldsABrandNeeds) {
  const std::string html = R"HTML(<!doctype html><html><head>
<title>Acme &amp; Co | Tools</title>
<meta name="description" content="  Tools that   last. ">
<meta name="keywords" content="tools, hardware,tools , ">
<meta property="og:image" content="/og.png">
<meta name="theme-color" content="#ABC">
<link rel="icon" href="/fav.png">
<style>body{color:#112233} a{color:#112233} b{color:#445566}</style>
<script>document.write("hidden words")</script>
</head><body><img class="brand-logo" src="img/logo.png">
<p>Hello <b>world</b>, mail <a href="mailto:Sales@Acme.example?subject=hi">us</a>.</p>
<p>Call +1 555 010 9999 or info@acme.example.</p>
<a href="/about#team">About</a><a href="https://twitter.com/acme">tw</a>
<a href="https://twitter.com/intent/tweet?text=x">share</a><a href="https://facebook.com/sharer.php">s</a>
<a href="javascript:void(0)">j</a><a href="tel:+15550100000">tel</a>
</body></html>)HTML";
  // Relative URLs resolve against this base: /og.png goes to the site root and img/logo.png goes
  // under /shop/.
  PageFacts f = extract_page(html, "https://acme.example/shop/");
  EXPECT_EQ(f.title, "Acme & Co | Tools");
  // Spaces inside and around the description are collapsed and trimmed.
  EXPECT_EQ(f.meta_description, "Tools that last.");
  // Keywords are trimmed, and duplicates and empty entries are dropped.
  EXPECT_EQ(f.keywords, (std::vector<std::string>{"tools", "hardware"}));
  EXPECT_EQ(f.og_image, "https://acme.example/og.png");
  EXPECT_EQ(f.favicon, "https://acme.example/fav.png");
  EXPECT_EQ(f.logo, "https://acme.example/shop/img/logo.png");
  // The three-digit #ABC is expanded and lowercased, and the theme color comes first in colors,
  // ahead of the stylesheet's colors.
  EXPECT_EQ(f.theme_color, "#aabbcc");
  ASSERT_GE(f.colors.size(), 2u);
  EXPECT_EQ(f.colors[0], "#aabbcc");
  EXPECT_EQ(f.colors[1], "#112233");
  EXPECT_EQ(f.text.find("hidden words"), std::string::npos);
  EXPECT_NE(f.text.find("Hello world"), std::string::npos);
  // Addresses are lowercased and lose the mailto query, and the linked address comes before the
  // one found in plain text.
  EXPECT_EQ(f.emails, (std::vector<std::string>{"sales@acme.example", "info@acme.example"}));
  // The tel: link gives digits only and comes first, while the number in text keeps its spaces.
  EXPECT_EQ(f.phones, (std::vector<std::string>{"+15550100000", "+1 555 010 9999"}));
  // Share and intent links do not count as profiles, which leaves only the twitter.com/acme
  // profile under x.
  EXPECT_EQ(f.social_links.size(), 1u);
  EXPECT_EQ(f.social_links["x"], "https://twitter.com/acme");
  // Fragments are dropped from collected links.
  EXPECT_NE(std::find(f.links.begin(), f.links.end(), "https://acme.example/about"), f.links.end());
  // Numbers count as words, so this phrase has four.
  EXPECT_EQ(count_words("Hello, wide world 42"), 4);
}

TEST(Extract, SurvivesBrokenMarkup) {
  // Only requires that none of these crash; the string with \x00 is cut at that byte when
  // converted from const char*, so only the bytes before it reach extract_page.
  for (const char* html : {"", "<", "<html><body><p>unclosed <b>bold", "\xff\xfe<html>\x00garbage",
                           "<a href=\"http://[::1\">x</a>", "<meta name=keywords content=>"}) {
    PageFacts f = extract_page(html, "https://x.example/");
    (void)f;
  }
}

class CrawlLive : public ::testing::Test {
 protected:
  // Created once per suite, so one child process and one client serve every CrawlLive test;
  // teardown deletes them in reverse order.
  static void SetUpTestSuite() {
    fakes_ = new FakeServers();
    http_ = new HttpClient(FakeServers::loopback_options());
  }
  static void TearDownTestSuite() {
    delete http_;
    delete fakes_;
  }
  static FakeServers* fakes_;
  static HttpClient* http_;
};
FakeServers* CrawlLive::fakes_ = nullptr;
HttpClient* CrawlLive::http_ = nullptr;

TEST_F(CrawlLive, FixtureSiteWithBudgetTimeoutsFilesAndRedirects) {
  // Clears the site's request log so the robots and redirect checks below see only this test's
  // fetches.
  fakes_->clear("site");
  CrawlOptions o;
  o.max_pages = 8;
  o.page_timeout = std::chrono::milliseconds(600);
  std::vector<size_t> progress;
  // The callback runs after each page and returning true keeps the crawl going, so progress
  // records the page count after each step.
  auto r = crawl_site(*http_, fakes_->url("site"), o, [&](const SiteCrawl& s) {
    progress.push_back(s.pages.size());
    return true;
  });
  ASSERT_TRUE(r.ok()) << r.error().message;
  const SiteCrawl& s = r.value();
  // The budget of 8 pages caps the crawl.
  ASSERT_EQ(s.pages.size(), 8u);
  EXPECT_EQ(progress, (std::vector<size_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_TRUE(s.pages[0].is_home);
  EXPECT_EQ(s.site_title, "Lumen Pottery — Handmade ceramics");
  EXPECT_EQ(s.site_name, "Lumen Pottery");

  std::map<std::string, const CrawledPage*> by_path;
  // Keys are the paths after the base URL, so base/slow becomes /slow.
  for (const auto& p : s.pages) by_path[p.url.substr(fakes_->url("site").size())] = &p;
  ASSERT_TRUE(by_path.count("/slow"));
  EXPECT_FALSE(by_path["/slow"]->status_code.has_value());  // timed out: no answer
  ASSERT_TRUE(by_path.count("/away"));
  // The redirect is recorded with its 302 and is not followed off the host.
  EXPECT_EQ(by_path["/away"]->status_code.value_or(0), 302);
  ASSERT_TRUE(by_path.count("/missing"));
  EXPECT_EQ(by_path["/missing"]->status_code.value_or(0), 404);
  EXPECT_FALSE(by_path.count("/catalog"));  // not a web page
  EXPECT_FALSE(by_path.count("/brochure.pdf"));

  std::set<std::string> fetched;
  // The fake's own request log shows every fetch, including ones that never became a page.
  for (const auto& req : fakes_->requests("site")) fetched.insert(std::string(req.as_object().at("path").as_string()));
  EXPECT_FALSE(fetched.count("/private/wholesale")) << "robots.txt was ignored";
  EXPECT_FALSE(fetched.count("/elsewhere")) << "followed a redirect to another host";
  EXPECT_TRUE(fetched.count("/robots.txt"));

  EXPECT_EQ(s.meta_description, "Handmade ceramic mugs and bowls from a small studio in Porto.");
  EXPECT_EQ(s.keywords, (std::vector<std::string>{"ceramics", "handmade mugs", "pottery", "Porto studio"}));
  EXPECT_EQ(s.og_image, fakes_->url("site") + "/img/og-cover.jpg");
  EXPECT_EQ(s.favicon_url, fakes_->url("site") + "/favicon.ico");
  EXPECT_EQ(s.logo_url, fakes_->url("site") + "/img/logo.svg");
  EXPECT_EQ(s.theme_color, "#c2410c");
  for (const char* net : {"instagram", "facebook", "x", "linkedin", "youtube", "tiktok", "pinterest", "mastodon"}) {
    EXPECT_TRUE(s.social_links.count(net)) << net;
  }
  EXPECT_EQ(s.social_links.at("instagram"), "https://www.instagram.com/lumenpottery/");
  EXPECT_NE(std::find(s.emails.begin(), s.emails.end(), "hello@lumenpottery.example"), s.emails.end());
  EXPECT_NE(std::find(s.emails.begin(), s.emails.end(), "studio@lumenpottery.example"), s.emails.end());
  EXPECT_FALSE(s.phones.empty());
  EXPECT_NE(std::find(s.tech.begin(), s.tech.end(), "WordPress"), s.tech.end());
  EXPECT_GT(s.total_words, 50);
  EXPECT_EQ(s.text.find("script text"), std::string::npos);
  EXPECT_NE(s.text_preview.find("handmade ceramic mugs"), std::string::npos);
}

TEST_F(CrawlLive, NoBudgetCrawlsTheWholeSiteButStaysOnIt) {
  CrawlOptions o;
  // 0 means no page budget.
  o.max_pages = 0;
  o.page_timeout = std::chrono::milliseconds(300);
  auto r = crawl_site(*http_, fakes_->url("site"), o);
  ASSERT_TRUE(r.ok());
  // home, about, products(+2), blog(+24), contact, slow, away, missing
  EXPECT_EQ(r->pages.size(), 1u + 1 + 3 + 25 + 1 + 3);
  // Every page, 34 in all, must sit under the fake's base URL.
  for (const auto& p : r->pages) EXPECT_EQ(p.url.rfind(fakes_->url("site"), 0), 0u) << p.url;
}

TEST_F(CrawlLive, StopsWhenProgressSaysSo) {
  CrawlOptions o;
  o.max_pages = 0;
  // Returning false once three pages exist stops the crawl at that point.
  auto r = crawl_site(*http_, fakes_->url("site"), o, [](const SiteCrawl& s) { return s.pages.size() < 3; });
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->pages.size(), 3u);
}

TEST_F(CrawlLive, RefusesPrivateAddressesWithoutTheAllowList) {
  // A default client has no allow list, so loopback, localhost, private 10.x and link-local
  // addresses are all refused with blocked_address.
  HttpClient strict;
  for (const std::string& url : {fakes_->url("site"), "http://localhost:" + std::to_string(fakes_->port("site")),
                                 std::string("http://10.0.0.1/"), std::string("http://169.254.169.254/latest/meta-data/")}) {
    auto r = crawl_site(strict, url, CrawlOptions{});
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_EQ(r.error().code, "blocked_address") << url;
  }
  auto f = crawl_site(strict, "file:///etc/passwd", CrawlOptions{});
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error().code, "bad_scheme");
}

TEST_F(CrawlLive, HomePageFailuresAreErrors) {
  CrawlOptions o;
  o.page_timeout = std::chrono::milliseconds(300);
  // On the start page a failure fails the whole crawl instead of being recorded as a page: an
  // off-host redirect, a 404, a non-HTML document and a page slower than the 300 ms timeout.
  auto away = crawl_site(*http_, fakes_->url("site") + "/away", o);
  ASSERT_FALSE(away.ok());
  EXPECT_EQ(away.error().code, "offsite_redirect");
  auto missing = crawl_site(*http_, fakes_->url("site") + "/missing", o);
  ASSERT_FALSE(missing.ok());
  auto pdf = crawl_site(*http_, fakes_->url("site") + "/catalog", o);
  ASSERT_FALSE(pdf.ok());
  auto slow = crawl_site(*http_, fakes_->url("site") + "/slow", o);
  ASSERT_FALSE(slow.ok());
  EXPECT_EQ(slow.error().code, "timeout");
}

}  // namespace
}  // namespace ztv::integrations
