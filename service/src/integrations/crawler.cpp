/*
 * Crawls one website breadth first and collects what the brand features need. `crawl_site`
 * normalizes the address, reads robots.txt into `RobotsRules`, then takes URLs from a queue,
 * fetches each under the same-site redirect policy and page and time budgets, and merges what
 * `extract_page` finds into one `SiteCrawl`. Home-page facts set the site-wide fields; later pages
 * fill gaps, add text up to a cap and queue same-site links not seen before. Errors on the home
 * page end the crawl with an error, while errors on later pages are recorded on that page.
 */
#include "crawler.h"

#include <algorithm>
#include <boost/url.hpp>
#include <cctype>
#include <deque>
#include <set>

#include "html_extract.h"
#include "text.h"

namespace ztv::integrations {
namespace {

// Robots patterns: '*' matches any run, a final '$' anchors the end.
bool robots_match(std::string_view pattern, std::string_view path) {
  const bool anchored = !pattern.empty() && pattern.back() == '$';
  if (anchored) pattern.remove_suffix(1);
  // Greedy-free wildcard match by dynamic programming over positions.
  std::vector<char> cur(path.size() + 1, 0), next;
  // cur[i] is nonzero when the pattern characters read so far can match path[0, i); before any is
  // read only the empty prefix matches.
  cur[0] = 1;
  for (char pc : pattern) {
    next.assign(path.size() + 1, 0);
    // A '*' makes every position from the first reachable one onward reachable.
    if (pc == '*') {
      char seen = 0;
      for (size_t i = 0; i <= path.size(); ++i) {
        seen |= cur[i];
        next[i] = seen;
      }
    } else {
      for (size_t i = 0; i < path.size(); ++i) {
        if (cur[i] && path[i] == pc) next[i + 1] = 1;
      }
    }
    cur.swap(next);
  }
  if (anchored) return cur[path.size()] != 0;
  return std::any_of(cur.begin(), cur.end(), [](char c) { return c != 0; });
}

// An address the parser rejects is treated as "/"; the query is kept because robots rules can
// match it.
std::string path_and_query(std::string_view url) {
  auto u = boost::urls::parse_uri(url);
  if (!u) return "/";
  std::string p(u->encoded_path());
  if (p.empty()) p = "/";
  if (u->has_query()) p += "?" + std::string(u->encoded_query());
  return p;
}

// Keeps the authority as written, port included, so robots.txt comes from the same server as the
// start page.
std::string origin_of(std::string_view url) {
  auto u = boost::urls::parse_uri(url);
  if (!u) return {};
  return std::string(u->scheme()) + "://" + std::string(u->encoded_authority());
}

// Empty when `check_web_url` rejects the address.
std::string host_of(std::string_view url) {
  auto h = check_web_url(url);
  return h ? h.value() : std::string();
}

std::string strip_fragment(std::string url) {
  if (auto hash = url.find('#'); hash != std::string::npos) url.resize(hash);
  return url;
}

// "https://a.example/" and "https://a.example" are one page.
std::string visit_key(std::string_view url) {
  // Addresses that don't parse are keyed as given; normalizing makes case and percent-encoding
  // variants of one address share a key.
  auto u = boost::urls::parse_uri(url);
  if (!u) return std::string(url);
  boost::urls::url v(*u);
  v.remove_fragment();
  v.normalize();
  if (v.encoded_path().empty()) v.set_encoded_path("/");
  return std::string(v.buffer());
}

// A declared type decides; only a response without a content type is sniffed, from its first 512
// bytes lowercased.
bool is_html(const HttpResponse& r) {
  const std::string t = r.content_type();
  if (t == "text/html" || t == "application/xhtml+xml") return true;
  if (!t.empty()) return false;
  const std::string head = lower(r.body.substr(0, 512));
  return head.find("<html") != std::string::npos || head.find("<!doctype html") != std::string::npos;
}

// For 'text/html; charset="UTF-8"' this gives "utf-8": lowercased, cut at the next ';' and
// stripped of quotes. No header or no charset gives empty.
std::string charset_of(const HttpResponse& r) {
  auto v = r.header("content-type");
  if (!v) return {};
  const std::string l = lower(*v);
  auto at = l.find("charset=");
  if (at == std::string::npos) return {};
  std::string cs = l.substr(at + 8);
  cs = cs.substr(0, cs.find(';'));
  cs.erase(std::remove(cs.begin(), cs.end(), '"'), cs.end());
  return trim(cs);
}

// A brand name from the page title: "Lumen Pottery — Handmade ceramics" -> "Lumen Pottery".
std::string name_from_title(const std::string& title) {
  // Separators are tried in this list order, not by position, so "A | B — C" gives "A | B"; a
  // separator at the very start is ignored.
  for (const char* sep : {" — ", " – ", " | ", " - ", " · ", ": "}) {
    if (auto at = title.find(sep); at != std::string::npos && at > 0) return trim(title.substr(0, at));
  }
  return trim(title);
}

// Stops once `into` holds `cap` entries; values already present are skipped.
void merge_unique(std::vector<std::string>& into, const std::vector<std::string>& from, size_t cap) {
  for (const auto& s : from) {
    if (into.size() >= cap) return;
    if (std::find(into.begin(), into.end(), s) == into.end()) into.push_back(s);
  }
}

// Cuts at a UTF-8 character boundary.
std::string utf8_prefix(const std::string& s, size_t max) {
  if (s.size() <= max) return s;
  // Steps back from the first excluded byte while it is a continuation byte, so the cut lands on a
  // character start.
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

}  // namespace

RobotsRules RobotsRules::parse(std::string_view text, std::string_view agent) {
  // Groups: one or more User-agent lines followed by rules.
  struct Group {
    std::vector<std::string> agents;
    std::vector<std::pair<std::string, bool>> rules;
  };
  // Consecutive User-agent lines share one group; any other key ends the run, so the next
  // User-agent opens a new group. Rules before the first group are dropped, text after '#' is
  // removed, and lines without a colon are ignored.
  std::vector<Group> groups;
  bool in_agents = false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string line(text.substr(start, nl - start));
    start = nl + 1;
    if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = lower(trim(line.substr(0, colon)));
    const std::string value = trim(line.substr(colon + 1));
    if (key == "user-agent") {
      if (!in_agents) groups.emplace_back();
      groups.back().agents.push_back(lower(value));
      in_agents = true;
    } else if (key == "allow" || key == "disallow") {
      in_agents = false;
      if (groups.empty()) continue;
      if (key == "disallow" && value.empty()) continue;  // "Disallow:" allows everything
      groups.back().rules.emplace_back(value, key == "allow");
    } else {
      in_agents = false;
    }
    // The last line may lack a newline; the loop ends here or when `start` passes the end.
    if (nl == text.size()) break;
  }
  const std::string me = lower(agent);
  RobotsRules out;
  const Group* star = nullptr;
  const Group* mine = nullptr;
  // A group whose token is a substring of the lowercased agent beats `*`, and among several the
  // first listed is used. With neither, no rules are kept and every path is allowed.
  for (const auto& g : groups) {
    for (const auto& a : g.agents) {
      if (a == "*") star = star ? star : &g;
      else if (!a.empty() && me.find(a) != std::string::npos) mine = mine ? mine : &g;
    }
  }
  if (const Group* g = mine ? mine : star) out.rules_ = g->rules;
  return out;
}

// The longest matching pattern decides and on equal length allow beats disallow; the length counts
// a trailing '$'. With no match the path is allowed. Example: Disallow /shop with Allow
// /shop/gifts allows /shop/gifts/a and refuses /shop/cart.
bool RobotsRules::allowed(std::string_view path) const {
  size_t best_len = 0;
  bool verdict = true;
  bool found = false;
  for (const auto& [pattern, allow] : rules_) {
    if (!robots_match(pattern, path)) continue;
    if (!found || pattern.size() > best_len || (pattern.size() == best_len && allow)) {
      best_len = pattern.size();
      verdict = allow;
      found = true;
    }
  }
  return verdict;
}

Result<std::string> normalize_site_url(std::string_view input) {
  std::string s = trim(input);
  if (s.empty()) return make_error("bad_url", "Enter the website address.");
  const std::string l = lower(s);
  if (l.find("://") == std::string::npos) {
    if (l.find(':') != std::string::npos && l.find(':') < l.find_first_of("/.")) {
      return make_error("bad_scheme", "Only http and https addresses can be crawled.");
    }
    s = "https://" + s;
  }
  auto host = check_web_url(s);
  if (!host) return host.error();
  auto u = boost::urls::parse_uri(s);
  // IPv6 hosts come back bare and are rebracketed; the scheme is lowercased, an empty path becomes
  // "/", and any fragment is dropped.
  const bool v6 = host.value().find(':') != std::string::npos;
  std::string out = lower(u->scheme()) + "://" + (v6 ? "[" + host.value() + "]" : host.value());
  if (u->has_port()) out += ":" + std::string(u->port());
  out += u->encoded_path().empty() ? std::string("/") : std::string(u->encoded_path());
  if (u->has_query()) out += "?" + std::string(u->encoded_query());
  return out;
}

Result<SiteCrawl> crawl_site(const HttpClient& http, std::string_view input, const CrawlOptions& options,
                             const CrawlProgress& progress) {
  const auto started = std::chrono::steady_clock::now();
  auto start_url = normalize_site_url(input);
  if (!start_url) return start_url.error();

  SiteCrawl site;
  site.source_url = start_url.value();
  site.host = host_of(site.source_url);
  site.max_pages = std::max(0, options.max_pages);
  // Example: max_pages 50 with hard_page_cap 20 gives 20; zero or negative max_pages means just
  // the hard cap.
  const int budget = site.max_pages > 0 ? std::min(site.max_pages, options.hard_page_cap) : options.hard_page_cap;
  auto elapsed = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  };

  // robots.txt: a missing file allows everything; an unreachable one (5xx) allows nothing.
  RobotsRules robots;
  {
    HttpRequest req;
    req.url = origin_of(site.source_url) + "/robots.txt";
    req.timeout = options.page_timeout;
    req.max_response_bytes = 512 * 1024;
    req.redirects = RedirectPolicy::same_site;
    req.max_attempts = 1;
    // Any other failed fetch, such as a 4xx or a network error, keeps the default rules; a blocked
    // address ends the crawl.
    auto r = http.send(req);
    if (r.ok() && r->status >= 200 && r->status < 300) {
      robots = RobotsRules::parse(r->body, options.agent);
    } else if (r.ok() && r->status >= 500) {
      robots = RobotsRules::parse("User-agent: *\nDisallow: /\n", options.agent);
    } else if (!r.ok() && r.error().code == "blocked_address") {
      return r.error();
    }
  }
  // The start page is checked here, which is why the loop skips the check for it.
  if (!robots.allowed(path_and_query(site.source_url))) {
    return make_error("robots", "This site's robots.txt does not allow crawling its pages.");
  }

  std::deque<std::string> queue{site.source_url};
  std::set<std::string> seen{visit_key(site.source_url)};
  bool first = true;

  // The budget counts recorded pages only; non-HTML responses below are skipped without a page and
  // don't use it up.
  while (!queue.empty() && static_cast<int>(site.pages.size()) < budget && elapsed() < options.total_time) {
    const std::string url = queue.front();
    queue.pop_front();
    if (!first && !robots.allowed(path_and_query(url))) continue;

    HttpRequest req;
    req.url = url;
    req.headers = {{"Accept", "text/html,application/xhtml+xml;q=0.9,*/*;q=0.5"}};
    // Each request gets no more than the remaining total time, and at least 1 ms so a nearly spent
    // budget still gives a positive timeout.
    req.timeout = std::min(options.page_timeout,
                           std::max(std::chrono::milliseconds(1), options.total_time - elapsed()));
    req.max_response_bytes = options.max_page_bytes;
    req.redirects = RedirectPolicy::same_site;
    req.max_attempts = 1;
    auto r = http.send(req);

    CrawledPage page;
    page.url = url;
    page.is_home = first;
    if (!r.ok()) {
      if (first) {
        return make_error(r.error().code, "Couldn't fetch " + site.host + ": " + r.error().message);
      }
      page.error = r.error().message;
    } else {
      const HttpResponse& resp = r.value();
      page.status_code = resp.status;
      // A 3xx reaching here was not followed by the client; on the home page the crawl stops and
      // names the resolved Location so that address can be added instead.
      if (resp.status >= 300 && resp.status < 400) {
        const std::string to = resolve_url(url, resp.header("location").value_or(""));
        if (first) {
          return make_error("offsite_redirect", "The site sends visitors to another address (" + to +
                                                    "). Add the brand with that address instead.");
        }
        page.error = "Redirects to another site; not followed.";
      } else if (!is_html(resp)) {
        if (first) return make_error("not_html", "That address is not a web page.");
        first = false;
        continue;  // files are not pages
      } else if (resp.status != 200) {
        if (first) {
          return make_error("http_status", "The site answered with an error (" + std::to_string(resp.status) + ").");
        }
        page.error = "The page answered with an error.";
      } else {
        // Marks the address the page finally came from as seen, so a link to it isn't fetched
        // again.
        seen.insert(visit_key(resp.final_url));
        PageFacts f = extract_page(resp.body, resp.final_url, charset_of(resp));
        page.title = f.title;
        page.word_count = count_words(f.text);
        site.total_words += page.word_count;
        // Site-wide fields come from the home page only; later pages just fill a missing image or
        // logo.
        if (first) {
          site.final_url = resp.final_url;
          site.site_title = f.title;
          site.site_name = !f.site_name.empty() ? name_from_title(f.site_name) : name_from_title(f.title);
          site.meta_description = f.meta_description;
          site.og_image = f.og_image;
          site.favicon_url = f.favicon;
          site.logo_url = f.logo;
          site.theme_color = f.theme_color;
          site.keywords = f.keywords;
        } else {
          if (site.og_image.empty()) site.og_image = f.og_image;
          if (site.logo_url.empty()) site.logo_url = f.logo;
        }
        merge_unique(site.tech, f.tech, 20);
        merge_unique(site.colors, f.colors, 8);
        merge_unique(site.emails, f.emails, 20);
        merge_unique(site.phones, f.phones, 20);
        for (const auto& [net, link] : f.social_links) site.social_links.emplace(net, link);
        // Each page adds a block headed by its title, or its URL, cut at a UTF-8 boundary to what
        // is left of `max_text_chars`; once full, later pages add no text.
        if (site.text.size() < options.max_text_chars && !f.text.empty()) {
          std::string block = "# " + (f.title.empty() ? url : f.title) + "\n" + f.text + "\n\n";
          site.text += utf8_prefix(block, options.max_text_chars - site.text.size());
        }
        // Only pages without nofollow contribute links, and only same-site ones; the seen set
        // keeps each page queued once, and the FIFO queue makes the crawl breadth first.
        if (!f.nofollow) {
          for (const auto& link : f.links) {
            if (!same_site(host_of(link), site.host)) continue;
            auto key = visit_key(link);
            if (seen.insert(key).second) queue.push_back(strip_fragment(link));
          }
        }
      }
    }
    first = false;
    site.pages.push_back(std::move(page));
    site.duration_ms = elapsed().count();
    // A false return from the progress callback stops the crawl; the partial result is still
    // returned and marked finished.
    if (progress && !progress(site)) break;
  }

  // Without a declared favicon, /favicon.ico at the final origin is used.
  if (site.favicon_url.empty()) site.favicon_url = origin_of(site.final_url.empty() ? site.source_url : site.final_url) + "/favicon.ico";
  // The preview is the start of the home page's text, which is what the AI reads first.
  {
    // Skips the first line, which is the "# title" heading of the first text block.
    auto body = site.text.find('\n');
    std::string start = body == std::string::npos ? site.text : site.text.substr(body + 1);
    site.text_preview = utf8_prefix(start, options.preview_chars);
  }
  site.duration_ms = elapsed().count();
  site.finished = true;
  return site;
}

}  // namespace ztv::integrations
