// Feed reader: content sources read into items. RSS 2.0, RSS 1.0 (RDF) and Atom feeds, XML
// sitemaps and sitemap indexes, and plain HTML listing pages, fetched through the guarded HTTP
// client with conditional GET. XML is parsed with the network off, no entity substitution and no
// DTD loading; a document that declares its own entities is refused, and answers are size-capped.
//
//   auto got = fetch_feed(http, source.url, {source.etag, source.last_modified});
//   if (got.error) store(got.error->message);
//   else if (got.not_modified) keep_items();          // 304: nothing was parsed
//   else for (auto& item : got.feed->items) store(item.key, item.title, item.link);
//
//   auto found = detect_sources(http, "https://example.org");   // [{url, kind, count}], feeds first
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_client.h"
#include "result.h"

namespace ztv::integrations {

struct FeedItem {
  std::string key;        // identity: guid / id, else the absolute link without its fragment
  std::string title;
  std::string link;       // absolute http(s) address, fragment removed
  std::string summary;    // plain text, at most 500 characters
  std::string published;  // ISO-8601 UTC ("2025-01-31T09:00:00Z"), empty when unknown
};

struct Feed {
  std::string kind;    // "rss" (RSS 2.0, RSS 1.0, Atom), "sitemap" (sitemap or index) or "page"
  std::string format;  // "rss2", "rdf", "atom", "sitemap", "sitemap_index" or "html"
  std::string title;
  std::vector<FeedItem> items;          // newest first when every item is dated, else as listed
  std::vector<std::string> sitemaps;    // the children of a sitemap index
  std::vector<std::string> alternates;  // feeds a page names with <link rel="alternate">
};

struct FeedLimits {
  std::size_t max_bytes = 5 * 1024 * 1024;
  std::size_t max_items = 200;
  std::chrono::milliseconds timeout{15000};
  int child_sitemaps = 3;  // children of an index read after it
};

// Parses one answer body. `content_type` is the media type the server sent (may be empty).
[[nodiscard]] Result<Feed> parse_feed(std::string_view body, std::string_view content_type, std::string_view url,
                                      const FeedLimits& limits = {});

// What a source answered the last time, sent back as If-None-Match / If-Modified-Since.
struct Validators {
  std::string etag;
  std::string last_modified;
};

struct FeedFetch {
  std::string url;            // where the answer came from, after redirects
  std::string moved_to;       // set when the source moved for good (301/308): its new address
  bool not_modified = false;  // 304: nothing was read or parsed
  bool gone = false;          // 410: the source was removed for good
  Validators validators;      // from this answer, for the next request
  std::optional<std::chrono::seconds> max_age;      // Cache-Control: no need to ask again before this
  std::optional<std::chrono::seconds> retry_after;  // 429/503: asked to wait this long
  std::optional<Feed> feed;
  std::optional<Error> error;  // why nothing could be read, in words a user can act on
};

// One conditional GET (redirects followed by hand, each hop through the address guard). A sitemap
// index is followed into its first few children, whose items are merged.
[[nodiscard]] FeedFetch fetch_feed(const HttpClient& http, const std::string& url, const Validators& validators = {},
                                   const FeedLimits& limits = {});

struct DetectedSource {
  std::string url;
  std::string kind;  // "rss", "sitemap" or "page"
  int count = 0;     // items found
  std::string title;
};

// What a site offers: the feeds its page names (they win), else the address itself (a feed, a
// sitemap, or a page listing at least three articles), else the site's /sitemap.xml. An https address that
// cannot be reached is tried over http. Fails only when nothing at the address could be read.
[[nodiscard]] Result<std::vector<DetectedSource>> detect_sources(const HttpClient& http, const std::string& url,
                                                                 const FeedLimits& limits = {});

// Item title from an address's last path segment ("/blog/spring-sale-2025" → "Spring sale 2025").
[[nodiscard]] std::string title_from_url(std::string_view url);

}  // namespace ztv::integrations
