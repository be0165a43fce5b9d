// Website crawler for brand profiles: fetches a site breadth first from its address, on the same
// host only, honouring robots.txt, with a page budget, per-page size and time limits and a time
// limit for the whole crawl, and gathers what a brand profile needs from the pages.
//   CrawlOptions o; o.max_pages = 8;
//   auto site = crawl_site(http, "https://example.org", o, [](const SiteCrawl& s) { return true; });
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_client.h"
#include "result.h"

namespace ztv::integrations {

// Rules of one robots.txt for one crawler name (group for that name, else "*").
class RobotsRules {
 public:
  [[nodiscard]] static RobotsRules parse(std::string_view text, std::string_view agent);
  // `path` with its query, e.g. "/shop?id=1". Longest matching rule wins; Allow wins ties.
  [[nodiscard]] bool allowed(std::string_view path) const;

 private:
  std::vector<std::pair<std::string, bool>> rules_;  // pattern, allow
};

struct CrawlOptions {
  int max_pages = 8;  // 0: no budget (still capped by hard_page_cap)
  int hard_page_cap = 200;
  std::chrono::milliseconds page_timeout{10000};
  std::size_t max_page_bytes = 2 * 1024 * 1024;
  std::chrono::milliseconds total_time{180000};
  std::string agent = "ZentrovaBot";  // the name robots.txt groups are matched against
  std::size_t max_text_chars = 60000;  // text kept for the AI, over all pages
  std::size_t preview_chars = 1500;
};

struct CrawledPage {
  std::string url;
  std::string title;
  bool is_home = false;
  int word_count = 0;
  std::optional<long> status_code;  // none when no answer came (time-out, refused, ...)
  std::string error;                // why it failed, in words
};

struct SiteCrawl {
  std::vector<CrawledPage> pages;
  int max_pages = 0;
  int total_words = 0;
  std::string site_title;
  std::string site_name;  // the brand name the site gives itself
  std::string meta_description;
  std::string source_url;
  std::string final_url;  // where the home page really is, after redirects on the same site
  std::string host;
  std::vector<std::string> tech;
  long long duration_ms = 0;
  std::string og_image;
  std::string favicon_url;
  std::string logo_url;
  std::string theme_color;
  std::vector<std::string> colors;
  std::map<std::string, std::string> social_links;
  std::vector<std::string> emails;
  std::vector<std::string> phones;
  std::vector<std::string> keywords;
  std::string text;  // what the AI reads, page by page
  std::string text_preview;
  bool finished = false;
};

// Called after each page; return false to stop the crawl early.
using CrawlProgress = std::function<bool(const SiteCrawl&)>;

// Normalises what a user typed ("example.org", "HTTPS://Example.org/x") into an http(s) address.
[[nodiscard]] Result<std::string> normalize_site_url(std::string_view input);

// Fails only when the home page cannot be fetched at all; every other page failure is recorded
// on its page.
[[nodiscard]] Result<SiteCrawl> crawl_site(const HttpClient& http, std::string_view url,
                                           const CrawlOptions& options, const CrawlProgress& progress = {});

}  // namespace ztv::integrations
