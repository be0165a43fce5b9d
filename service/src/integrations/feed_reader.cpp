// Fetching sources: conditional GET with redirects taken by hand (so a permanent move is seen and
// every hop passes the address guard), and the detection of what a site offers.
#include "feed_reader.h"

#include <curl/curl.h>

#include <algorithm>
#include <set>

#include "text.h"

namespace ztv::integrations {
namespace {

// Counts requests per fetch: four redirects are followed, and a fifth redirect answer fails as
// too_many_redirects.
constexpr int kMaxHops = 5;

// Reads a delay as whole seconds or as an HTTP date. More than nine digits is capped at one year,
// keeping stol in range; a past date gives zero, and an unparsable value gives nullopt.
std::optional<std::chrono::seconds> seconds_value(std::string_view text) {
  std::string s = trim(text);
  if (s.empty()) return std::nullopt;
  if (std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    if (s.size() > 9) return std::chrono::seconds(365L * 24 * 3600);
    return std::chrono::seconds(std::stol(s));
  }
  std::time_t when = curl_getdate(s.c_str(), nullptr);
  if (when <= 0) return std::nullopt;
  auto left = when - std::time(nullptr);
  return std::chrono::seconds(std::max<std::time_t>(0, left));
}

// max-age from Cache-Control; no-cache and no-store ask for no wait at all.
std::optional<std::chrono::seconds> max_age_of(const HttpResponse& r) {
  auto cc = r.header("cache-control");
  if (!cc) return std::nullopt;
  std::string v = lower(*cc);
  if (v.find("no-store") != std::string::npos || v.find("no-cache") != std::string::npos) return std::chrono::seconds(0);
  auto at = v.find("max-age=");
  if (at == std::string::npos) return std::nullopt;
  std::size_t end = at + 8;
  while (end < v.size() && std::isdigit(static_cast<unsigned char>(v[end]))) ++end;
  // Only the digits after "max-age=" are passed on, so "max-age=abc" yields an empty string and
  // therefore nullopt.
  return seconds_value(v.substr(at + 8, end - at - 8));
}

std::string status_sentence(long status) {
  if (status == 401 || status == 403) return "The source refused to be read (status " + std::to_string(status) + ").";
  if (status == 404) return "Nothing was found at this address (404).";
  if (status == 429 || status == 503) return "The source asked us to come back later.";
  if (status >= 500) return "The source's server had a problem (status " + std::to_string(status) + ").";
  return "The source answered with status " + std::to_string(status) + ".";
}

// One answer, following redirects by hand.
FeedFetch fetch_once(const HttpClient& http, const std::string& start, const Validators& v, const FeedLimits& limits) {
  FeedFetch out;
  std::string url = start;
  bool permanent_only = true;  // every hop so far was permanent: the source itself moved
  // out.url always ends as the last address requested, so callers see where content came from
  // after redirects.
  for (int hop = 0;; ++hop) {
    HttpRequest req;
    req.url = url;
    req.headers = {{"Accept",
                    "application/rss+xml, application/atom+xml, application/rdf+xml, application/xml;q=0.9, "
                    "text/xml;q=0.9, text/html;q=0.8, */*;q=0.5"}};
    // Validators are sent only when known, so a first fetch is a plain GET.
    if (!v.etag.empty()) req.headers.emplace_back("If-None-Match", v.etag);
    if (!v.last_modified.empty()) req.headers.emplace_back("If-Modified-Since", v.last_modified);
    req.redirects = RedirectPolicy::none;
    req.max_attempts = 1;  // a 429 or 503 is answered by waiting as asked, not by asking again now
    req.max_response_bytes = limits.max_bytes;
    req.timeout = limits.timeout;
    auto r = http.send(req);
    out.url = url;
    if (!r) {
      Error e = r.error();
      // Rewords the size error to match parse_feed's message.
      if (e.code == "too_large") {
        e.message = "This source is larger than " + std::to_string(limits.max_bytes / 1024) +
                    " KB, more than a feed or a page should be.";
      }
      out.error = e;
      return out;
    }
    const long s = r->status;
    if (s == 301 || s == 302 || s == 303 || s == 307 || s == 308) {
      auto location = r->header("location");
      std::string next = location ? resolve_url(url, *location) : std::string();
      // Each redirect target must pass check_web_url before it is requested.
      if (next.empty() || !check_web_url(next)) {
        out.error = make_error("bad_redirect", "The source redirects to an address that can't be read.", s);
        return out;
      }
      if (hop + 1 >= kMaxHops) {
        out.error = make_error("too_many_redirects", "The source redirected too many times.", s);
        return out;
      }
      // After a temporary redirect (302, 303, 307), later permanent ones no longer set moved_to:
      // 301 then 302 leaves moved_to at the 301's target.
      permanent_only = permanent_only && (s == 301 || s == 308);
      if (permanent_only) out.moved_to = next;
      url = next;
      continue;
    }
    // Keeps the old validators unless the answer sends new ones; no feed is set, and the caller
    // keeps what it has.
    if (s == 304) {
      out.not_modified = true;
      out.validators = v;
      if (auto e = r->header("etag")) out.validators.etag = *e;
      if (auto lm = r->header("last-modified")) out.validators.last_modified = *lm;
      out.max_age = max_age_of(r.value());
      return out;
    }
    if (s == 410) {
      out.gone = true;
      out.error = make_error("gone", "The source was removed for good (410). Remove it or add its new address.", s);
      return out;
    }
    if (s == 429 || s == 503) {
      // retry_after stays unset when the header is missing or unreadable.
      if (auto ra = r->header("retry-after")) out.retry_after = seconds_value(*ra);
      out.error = make_error("retry_later", status_sentence(s), s);
      return out;
    }
    if (!r->success()) {
      out.error = make_error("status", status_sentence(s), s);
      return out;
    }
    // On success, validators and max_age come only from this answer.
    if (auto e = r->header("etag")) out.validators.etag = *e;
    if (auto lm = r->header("last-modified")) out.validators.last_modified = *lm;
    out.max_age = max_age_of(r.value());
    auto parsed = parse_feed(r->body, r->content_type(), url, limits);
    if (!parsed) {
      out.error = parsed.error();
      return out;
    }
    out.feed = std::move(parsed.value());
    return out;
  }
}

// The children of a sitemap index, merged (each read once, without validators).
void follow_index(const HttpClient& http, FeedFetch& out, const FeedLimits& limits) {
  // Only for a sitemap index: reads up to limits.child_sitemaps children in order, skipping any
  // that fail or are not plain sitemaps, and appends their items until max_items, deduplicated by
  // key across all children. An index inside an index is not followed.
  if (!out.feed || out.feed->format != "sitemap_index") return;
  std::set<std::string> seen;
  int read = 0;
  for (const auto& child : out.feed->sitemaps) {
    if (read >= limits.child_sitemaps) break;
    ++read;
    // Children are fetched without validators, so each is read in full every time.
    auto got = fetch_once(http, child, {}, limits);
    if (!got.feed || got.feed->format != "sitemap") continue;
    for (auto& item : got.feed->items) {
      if (out.feed->items.size() >= limits.max_items) break;
      if (seen.insert(item.key).second) out.feed->items.push_back(std::move(item));
    }
  }
  auto& items = out.feed->items;
  // Same rule as order_items: newest first only when every merged item has a date.
  if (!items.empty() && std::all_of(items.begin(), items.end(), [](const FeedItem& i) { return !i.published.empty(); })) {
    std::stable_sort(items.begin(), items.end(), [](const FeedItem& a, const FeedItem& b) { return a.published > b.published; });
  }
}

// Returns the scheme and host part; a url with no path is returned whole, and one with no "://"
// gives an empty string.
std::string origin_of(const std::string& url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return {};
  auto path = url.find('/', scheme_end + 3);
  return path == std::string::npos ? url : url.substr(0, path);
}

// Codes meaning no answer came at all; only these trigger the plain-http retry.
bool unreachable(const Error& e) {
  return e.code == "connect_failed" || e.code == "tls" || e.code == "timeout" || e.code == "network";
}

}  // namespace

FeedFetch fetch_feed(const HttpClient& http, const std::string& url, const Validators& validators,
                     const FeedLimits& limits) {
  auto out = fetch_once(http, url, validators, limits);
  follow_index(http, out, limits);
  return out;
}

Result<std::vector<DetectedSource>> detect_sources(const HttpClient& http, const std::string& url,
                                                   const FeedLimits& limits) {
  auto first = fetch_feed(http, url, {}, limits);
  if (first.error && unreachable(*first.error) && lower(url).starts_with("https://")) {
    // Many small sites still answer only over plain http.
    auto plain = fetch_feed(http, "http://" + url.substr(8), {}, limits);
    if (!plain.error || !unreachable(*plain.error)) first = std::move(plain);
  }
  if (first.error) return *first.error;
  std::vector<DetectedSource> found;
  std::set<std::string> urls;
  auto add = [&](const std::string& u, const Feed& f) {
    if (urls.insert(u).second) found.push_back({u, f.kind, static_cast<int>(f.items.size()), f.title});
  };
  const Feed& page = *first.feed;
  const std::string here = first.url;
  // A direct feed or sitemap is the single result.
  if (page.kind != "page") {
    add(here, page);
    return found;
  }
  int tried = 0;
  for (const auto& alt : page.alternates) {
    // At most three alternates are fetched, each counted whether or not it succeeds.
    if (tried++ >= 3) break;
    auto got = fetch_feed(http, alt, {}, limits);
    if (got.feed && got.feed->kind == "rss") add(got.url, *got.feed);
  }
  // The page counts as a source only when its listing gave three or more items.
  if (page.items.size() >= 3) add(here, page);
  if (found.empty()) {
    // The sitemap at the site root is tried only when nothing else was found.
    const std::string sitemap = origin_of(here) + "/sitemap.xml";
    auto got = fetch_feed(http, sitemap, {}, limits);
    if (got.feed && got.feed->kind == "sitemap" && !got.feed->items.empty()) add(got.url, *got.feed);
  }
  return found;
}

}  // namespace ztv::integrations
