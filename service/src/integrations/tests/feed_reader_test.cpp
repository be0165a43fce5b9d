#include "feed_reader.h"

#include <gtest/gtest.h>

#include "fake_servers.h"

namespace ztv::integrations {
namespace {

using testing::FakeServers;

// The items are listed oldest first, so the expected order in the table checks that the parser
// returns the newest first. The second item has no guid, a fragment in its link, a CDATA title and
// a description whose HTML is escaped twice.
const char* kRss = R"(<?xml version="1.0"?>
<rss version="2.0"><channel><title>Kiln</title>
<item><title>Older</title><link>/b/1</link><guid>g-1</guid><pubDate>Sat, 31 May 2025 09:00:00 GMT</pubDate></item>
<item><title><![CDATA[Newer &amp; <b>bold</b>]]></title><link>https://ex.org/b/2#frag</link>
<pubDate>Sun, 01 Jun 2025 09:00:00 +0200</pubDate><description>&lt;p&gt;Hi &amp;amp; bye&lt;/p&gt;</description></item>
</channel></rss>)";

const char* kAtom = R"(<feed xmlns="http://www.w3.org/2005/Atom"><title>A</title>
<entry><title>One</title><link rel="edit" href="/edit/1"/><link href="/a/1"/><id>urn:1</id><updated>2025-06-01T10:00:00+02:00</updated></entry>
</feed>)";

const char* kRdf = R"(<?xml version="1.0"?><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"
 xmlns="http://purl.org/rss/1.0/"><channel rdf:about="x"><title>R</title></channel>
<item rdf:about="https://ex.org/r/1"><title>Rdf one</title><link>https://ex.org/r/1</link></item></rdf:RDF>)";

const char* kIndex = R"(<sitemapindex xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">
<sitemap><loc>https://ex.org/s1.xml</loc></sitemap></sitemapindex>)";

const char* kSitemap = R"(<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">
<url><loc>https://ex.org/blog/spring-sale-2025</loc><lastmod>2025-05-01</lastmod></url></urlset>)";

// Only the first link in main is expected as an item. The nav link, the about link, the link to
// another host and the short "More" link are not. The alternate link in the head is reported
// separately.
const char* kListing = R"(<!doctype html><html><head><title>News</title>
<link rel="alternate" type="application/rss+xml" href="/feed.xml"></head><body>
<nav><a href="/blog/nav-only-story-link">A long navigation link text</a></nav>
<main><a href="/blog/first">Our first story of the spring</a><a href="/about">About us and the team</a>
<a href="https://other.example/x">Somewhere else entirely, far away</a><a href="/blog/short">More</a></main></body></html>)";

// Entity b expands to six copies of a, so 6 × 10 = 60 characters. The parser is expected to refuse
// declared entities with a message naming them, not to expand them.
const char* kBomb = R"(<?xml version="1.0"?><!DOCTYPE r [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;">]>
<rss version="2.0"><channel><title>&b;</title></channel></rss>)";

// A SYSTEM entity gets the same refusal as kBomb, with the word "entities" in the message.
const char* kExternal = R"(<?xml version="1.0"?><!DOCTYPE r [<!ENTITY x SYSTEM "file:///etc/passwd">]>
<rss version="2.0"><channel><title>&x;</title></channel></rss>)";

TEST(FeedParse, FixtureTable) {
  struct Case {
    const char* name;
    std::string body;
    const char* type;
    const char* kind;         // empty: an error is expected
    // When kind is empty, these strings must each appear somewhere in the error message.
    std::vector<std::string> titles;  // expected item titles in order, or the error's words
  };
  // The valid wrapper holds 70 × 1024 = 71,680 spaces, which is over the 65,536-byte limit set
  // below. This tests the size check on its own, apart from well-formedness.
  const std::string huge = "<rss version=\"2.0\"><channel>" + std::string(70 * 1024, ' ') + "</channel></rss>";
  // Atom and RSS 1.0 also report kind "rss". The sitemap title comes from the last path segment,
  // with hyphens turned to spaces and the first letter capitalised. The PDF case has an empty
  // content type, so it must be recognised from its leading bytes.
  const Case cases[] = {
      {"rss 2.0, newest first", kRss, "application/rss+xml", "rss", {"Newer & bold", "Older"}},
      {"atom", kAtom, "application/atom+xml", "rss", {"One"}},
      {"rss 1.0", kRdf, "application/rdf+xml", "rss", {"Rdf one"}},
      {"sitemap index", kIndex, "application/xml", "sitemap", {}},
      {"sitemap", kSitemap, "text/xml", "sitemap", {"Spring sale 2025"}},
      {"listing page", kListing, "text/html", "page", {"Our first story of the spring"}},
      {"malformed", "<rss><channel><item><title>x</item></channel></rss>", "text/xml", "", {"well-formed", "line 1"}},
      {"entity bomb", kBomb, "text/xml", "", {"entities"}},
      {"external entity", kExternal, "text/xml", "", {"entities"}},
      {"oversized", huge, "text/xml", "", {"larger than 64 KB"}},
      {"wrong type", "\x89PNG....", "image/png", "", {"an image"}},
      {"pdf by content", "%PDF-1.4 ...", "", "", {"a PDF file"}},
      {"other xml", "<note><to>x</to></note>", "text/xml", "", {"not an RSS or Atom feed"}},
  };
  FeedLimits limits;
  // Set explicitly so that the "64 KB" in the oversized message matches.
  limits.max_bytes = 64 * 1024;
  for (const auto& c : cases) {
    auto r = parse_feed(c.body, c.type, "https://ex.org/feed", limits);
    // kind is never null in the table; an empty kind marks a case that must fail.
    if (std::string(c.kind).empty()) {
      ASSERT_FALSE(r.ok()) << c.name;
      for (const auto& words : c.titles) EXPECT_NE(r.error().message.find(words), std::string::npos) << c.name << ": " << r.error().message;
      continue;
    }
    // gtest evaluates a streamed message only when the assertion fails, so r.error() is read only
    // after a failed parse.
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message;
    EXPECT_EQ(r->kind, c.kind) << c.name;
    std::vector<std::string> titles;
    for (const auto& i : r->items) titles.push_back(i.title);
    EXPECT_EQ(titles, c.titles) << c.name;
  }
}

TEST(FeedParse, IdentityLinksAndDates) {
  // The feed URL is the base for relative links.
  auto rss = parse_feed(kRss, "application/rss+xml", "https://ex.org/feed").value();
  ASSERT_EQ(rss.items.size(), 2u);
  // A guid is the identity; without one the absolute link without its fragment is.
  EXPECT_EQ(rss.items[1].key, "g-1");
  // The relative /b/1 is resolved against the scheme and host of the feed URL.
  EXPECT_EQ(rss.items[1].link, "https://ex.org/b/1");
  // The fragment is dropped from the key.
  EXPECT_EQ(rss.items[0].key, "https://ex.org/b/2");
  // 09:00 at +0200 becomes 07:00 UTC, written in ISO form with a Z.
  EXPECT_EQ(rss.items[0].published, "2025-06-01T07:00:00Z");
  // The description is decoded twice. XML parsing gives "<p>Hi &amp; bye</p>", then the tags are
  // stripped and the remaining entity decoded, giving "Hi & bye".
  EXPECT_EQ(rss.items[0].summary, "Hi & bye");

  // The content type is empty, so the format is recognised from the body.
  auto atom = parse_feed(kAtom, "", "https://ex.org/atom").value();
  EXPECT_EQ(atom.items[0].link, "https://ex.org/a/1");  // rel="edit" is not the entry's page
  EXPECT_EQ(atom.items[0].key, "urn:1");
  // Atom's updated time fills published: 10:00 at +02:00 becomes 08:00 UTC.
  EXPECT_EQ(atom.items[0].published, "2025-06-01T08:00:00Z");

  auto index = parse_feed(kIndex, "", "https://ex.org/sitemap.xml").value();
  // format tells an index from a plain sitemap, while kind is "sitemap" for both.
  EXPECT_EQ(index.format, "sitemap_index");
  // The child loc values are listed here; the index itself has no items.
  EXPECT_EQ(index.sitemaps, std::vector<std::string>{"https://ex.org/s1.xml"});

  auto page = parse_feed(kListing, "text/html", "https://ex.org/news").value();
  // The alternate href is resolved against the page URL.
  EXPECT_EQ(page.alternates, std::vector<std::string>{"https://ex.org/feed.xml"});
}

class FeedFetchTest : public ::testing::Test {
 protected:
  // One set of fake servers is started before the first test in the suite and deleted after the
  // last.
  static void SetUpTestSuite() { fakes_ = new FakeServers(); }
  static void TearDownTestSuite() {
    delete fakes_;
    fakes_ = nullptr;
  }
  static std::string site(const std::string& path) { return fakes_->url("site") + path; }
  // A function-local static built once, on first call, through an immediately called lambda whose
  // options admit the loopback range the fakes listen on. It lives until program exit, so it
  // outlives fakes_.
  static HttpClient& loopback() {
    static HttpClient http([] {
      HttpClientOptions o;
      (void)o.addresses.allow("127.0.0.0/8");
      return o;
    }());
    return http;
  }
  static inline FakeServers* fakes_ = nullptr;
};

TEST_F(FeedFetchTest, ConditionalGetMovesGoneAndBusy) {
  auto first = fetch_feed(loopback(), site("/feed.xml"));
  ASSERT_FALSE(first.error) << first.error->message;
  ASSERT_TRUE(first.feed);
  // The fake's feed has six items.
  EXPECT_EQ(first.feed->items.size(), 6u);
  EXPECT_EQ(first.validators.etag, "\"journal-v1\"");
  // The ETag and caching time are returned so the caller can condition and schedule the next
  // fetch.
  EXPECT_EQ(first.max_age, std::chrono::seconds(300));

  // The validators come back: a 304, with nothing parsed.
  auto again = fetch_feed(loopback(), site("/feed.xml"), first.validators);
  // A 304 sets only not_modified: neither feed nor error is present.
  EXPECT_TRUE(again.not_modified);
  EXPECT_FALSE(again.feed);
  EXPECT_FALSE(again.error);
  auto seen = fakes_->requests("site");
  ASSERT_FALSE(seen.empty());
  // The fake records header names in lower case; the last recorded request is the conditional one.
  EXPECT_EQ(seen.back().at("headers").at("if-none-match"), "\"journal-v1\"");

  auto moved = fetch_feed(loopback(), site("/old-feed.xml"));
  // The redirect is followed and its target is reported in moved_to, while the feed found at the
  // target is still parsed.
  EXPECT_EQ(moved.moved_to, site("/feed.xml"));
  EXPECT_TRUE(moved.feed);

  auto gone = fetch_feed(loopback(), site("/gone-feed.xml"));
  // gone sets both the flag and an error.
  EXPECT_TRUE(gone.gone);
  ASSERT_TRUE(gone.error);

  auto busy = fetch_feed(loopback(), site("/busy-feed.xml"));
  ASSERT_TRUE(busy.error);
  // retry_after is filled in alongside the error.
  EXPECT_EQ(busy.retry_after, std::chrono::seconds(120));

  // An index is followed into its children; a missing child is passed over.
  auto index = fetch_feed(loopback(), site("/sitemap.xml"));
  ASSERT_TRUE(index.feed);
  // Four items are gathered from the child sitemaps that answered.
  EXPECT_EQ(index.feed->items.size(), 4u);
  EXPECT_EQ(index.feed->items[0].title, "Spring sale 4");
}

TEST_F(FeedFetchTest, DetectPrefersTheFeedAPageNames) {
  auto found = detect_sources(loopback(), site("/"));
  ASSERT_TRUE(found.ok()) << found.error().message;
  ASSERT_FALSE(found->empty());
  // The root page names the feed, and detection puts it first with its kind and item count.
  EXPECT_EQ(found->front().url, site("/feed.xml"));
  EXPECT_EQ(found->front().kind, "rss");
  EXPECT_EQ(found->front().count, 6);

  auto listing = detect_sources(loopback(), site("/journal"));
  ASSERT_TRUE(listing.ok());
  ASSERT_FALSE(listing->empty());
  // The listing page itself comes last, counted as five links.
  EXPECT_EQ(listing->back().kind, "page");
  EXPECT_EQ(listing->back().count, 5);

  // https is tried first and the plain-http site answers instead.
  auto https = detect_sources(loopback(), "https://" + site("/atom.xml").substr(7));
  ASSERT_TRUE(https.ok()) << https.error().message;
  EXPECT_EQ(https->front().url, site("/atom.xml"));
}

TEST_F(FeedFetchTest, PrivateAndLocalTargetsAreRefused) {
  // Default options have no allow-list, so even the loopback fake is refused.
  HttpClient guarded{HttpClientOptions{}};
  // The targets are the loopback fake, a private address, IPv6 loopback, the link-local metadata
  // address and two non-web schemes. Each must end in an error with no feed.
  for (const std::string& url : {site("/feed.xml"), std::string("http://10.0.0.8/feed"), std::string("http://[::1]/x"),
                                std::string("http://169.254.169.254/latest/meta-data/"),
                                std::string("file:///etc/passwd"), std::string("gopher://ex.org/")}) {
    auto got = fetch_feed(guarded, url);
    ASSERT_TRUE(got.error) << url;
    EXPECT_FALSE(got.feed) << url;
  }
  // A public-looking redirect into the local network is stopped at the hop.
  auto hop = fetch_feed(loopback(), site("/go?to=http://10.1.2.3/feed"));
  ASSERT_TRUE(hop.error);
  EXPECT_EQ(hop.error->code, "blocked_address");
}

}  // namespace
}  // namespace ztv::integrations
