#include "core/robots.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace ztv::core {
namespace {

// Lower-case pieces of User-Agents that no person's browser sends. Words that in-app browsers of
// the networks do carry ("pinterest", "snapchat", "line/", "yabrowser", "duckduckgo/") stay out:
// those are people following a link. Headless Chromium stays out too; it is a browser.
constexpr std::string_view kRobotTokens[] = {
    // The generic words nearly every crawler and card fetcher uses.
    "bot", "crawl", "spider", "slurp", "preview", "fetcher", "scraper", "archiver",
    // Card fetchers of the networks and messengers without one of the words above.
    "facebookexternalhit", "facebookcatalog", "meta-external", "whatsapp", "slack", "vkshare", "embedly",
    "iframely", "microlink", "outbrain", "flipboardproxy", "nuzzel", "qwantify", "bitlybot", "cardyb",
    "bluesky", "tiktokspider", "google-inspectiontool", "googleother", "feedfetcher", "storebot",
    // Fediverse servers fetching a preview card for every post that carries the link.
    "mastodon", "pleroma", "akkoma", "misskey", "firefish", "sharkey", "iceshrimp", "friendica", "gotosocial",
    "pixelfed", "lemmy", "peertube", "hubzilla", "diaspora",
    // HTTP libraries and tools: a script, not a visitor.
    "http.rb", "python-", "python/", "aiohttp", "curl/", "wget/", "go-http-client", "java/", "okhttp",
    "libwww-perl", "node-fetch", "undici", "axios/", "guzzle", "httpclient", "scrapy", "phantomjs",
    // Assistants, archives, monitors and search engines' odd ones.
    "chatgpt", "anthropic", "claude-web", "perplexity", "ccbot", "cohere-ai", "lighthouse", "pingdom",
    "statuscake", "site24x7", "newrelic", "w3c_validator", "ia_archiver", "seznam"};

bool has_token(std::string_view lowered, std::string_view token) {
  return lowered.find(token) != std::string_view::npos;
}

}  // namespace

bool is_robot_agent(std::string_view user_agent) {
  while (!user_agent.empty() && (user_agent.front() == ' ' || user_agent.front() == '\t')) user_agent.remove_prefix(1);
  if (user_agent.empty()) return true;
  // Real User-Agents are a few hundred bytes; a longer one is not worth reading in full.
  std::string lowered(user_agent.substr(0, 512));
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return std::any_of(std::begin(kRobotTokens), std::end(kRobotTokens), [&](std::string_view t) { return has_token(lowered, t); });
}

bool is_prefetch(const http::Request& req) {
  auto says_prefetch = [](std::string_view v) {
    std::string s(v.substr(0, 64));
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s.find("prefetch") != std::string::npos || s.find("prerender") != std::string::npos ||
           s.find("preview") != std::string::npos;
  };
  for (auto name : {"sec-purpose", "purpose", "x-purpose", "x-moz"}) {
    if (auto v = req.header(name); !v.empty() && says_prefetch(v)) return true;
  }
  return false;
}

bool is_machine_visit(const http::Request& req) {
  return req.method == "HEAD" || is_prefetch(req) || is_robot_agent(req.header("user-agent"));
}

}  // namespace ztv::core
