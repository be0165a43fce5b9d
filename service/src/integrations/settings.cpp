/*
 * Builds IntegrationSettings from a name-to-value lookup. Every field starts at its struct default
 * and is replaced only when the lookup returns a non-empty value. Numbers must also pass a strict
 * digit check before they are used. OAuth providers are filled in a loop over every known id, and
 * setting oauth-base switches all of them to one shared endpoint address and shared keys.
 */
#include "settings.h"

#include <algorithm>

#include "nostr.h"

namespace ztv::integrations {
namespace {

// Missing and empty values both give the fallback, so setting a value to an empty string cannot
// clear a default.
std::string get(const SettingLookup& s, const std::string& name, const std::string& fallback = {}) {
  auto v = s(name);
  return v && !v->empty() ? *v : fallback;
}

long long number(const SettingLookup& s, const std::string& name, long long fallback) {
  auto v = s(name);
  // Only plain digits up to 12 long pass, which keeps stoll far from overflow; -5, 10s and 1e4 all
  // give the fallback, while 0 is accepted.
  if (!v || v->empty() || !std::all_of(v->begin(), v->end(), [](char c) { return c >= '0' && c <= '9'; }) || v->size() > 12) {
    return fallback;
  }
  return std::stoll(*v);
}

}  // namespace

IntegrationSettings read_integration_settings(const SettingLookup& s, const std::string& allow_private_hosts) {
  IntegrationSettings out;
  // A malformed range is recorded in allow_list_ok instead of stopping the read.
  out.allow_list_ok = out.http.addresses.allow_list(allow_private_hosts);

  out.ai.provider = get(s, "ai-provider", "openai");
  out.ai.base_url = get(s, "ai-base-url");
  out.ai.api_key = get(s, "ai-api-key");
  out.ai.model = get(s, "ai-model");
  out.ai.image_model = get(s, "ai-image-model");

  auto& n = out.networks;
  n.bluesky = get(s, "bluesky-base", n.bluesky);
  n.devto = get(s, "devto-base", n.devto);
  n.reddit_auth = get(s, "reddit-auth-base", n.reddit_auth);
  n.reddit_api = get(s, "reddit-api-base", n.reddit_api);
  // A given prefix replaces the whole default list with that single entry.
  if (auto d = get(s, "discord-webhook-prefix"); !d.empty()) n.discord_webhook_prefixes = {d};
  n.graph = get(s, "graph-base", n.graph);
  n.instagram_graph = get(s, "instagram-graph-base", n.instagram_graph);
  n.threads_graph = get(s, "threads-graph-base", n.threads_graph);
  n.x_api = get(s, "x-api-base", n.x_api);
  n.linkedin_api = get(s, "linkedin-api-base", n.linkedin_api);
  n.youtube_api = get(s, "youtube-api-base", n.youtube_api);
  if (auto gb = get(s, "google-business-base"); !gb.empty()) {
    // One value sets all three Google Business addresses.
    n.google_business_api = n.google_business_accounts = n.google_business_info = gb;
  }
  n.pinterest_api = get(s, "pinterest-api-base", n.pinterest_api);
  n.bluesky_web = get(s, "bluesky-web-base", n.bluesky_web);
  n.facebook_web = get(s, "facebook-web-base", n.facebook_web);
  n.x_web = get(s, "x-web-base", n.x_web);
  n.linkedin_web = get(s, "linkedin-web-base", n.linkedin_web);
  n.youtube_web = get(s, "youtube-web-base", n.youtube_web);
  n.pinterest_web = get(s, "pinterest-web-base", n.pinterest_web);
  n.nostr_web = get(s, "nostr-web-base", n.nostr_web);
  if (auto relays = get(s, "nostr-relays"); !relays.empty()) {
    std::replace(relays.begin(), relays.end(), ',', '\n');
    if (auto list = nostr_parse_relays(relays)) n.nostr_relays = list.value();
  }
  n.poll_every = std::chrono::milliseconds(number(s, "network-poll-ms", n.poll_every.count()));
  n.relay_timeout = std::chrono::milliseconds(number(s, "relay-timeout-ms", n.relay_timeout.count()));
  n.upload_chunk = static_cast<std::size_t>(number(s, "upload-chunk-bytes", static_cast<long long>(n.upload_chunk)));

  const std::string base = get(s, "oauth-base");
  for (const auto& id : oauth_provider_ids()) {
    auto cfg = *oauth_provider(id);
    std::string dashed = id;
    std::replace(dashed.begin(), dashed.end(), '_', '-');
    // For google_business the lookup is oauth-google-business-client-id. The shared
    // oauth-client-id is the fallback only when oauth-base is set; otherwise the fallback is
    // empty.
    cfg.client_id = get(s, "oauth-" + dashed + "-client-id", base.empty() ? "" : get(s, "oauth-client-id"));
    cfg.client_secret = get(s, "oauth-" + dashed + "-client-secret", base.empty() ? "" : get(s, "oauth-client-secret"));
    if (!base.empty()) use_oauth_base(cfg, base);
    out.oauth[id] = std::move(cfg);
  }

  out.crawl.page_timeout = std::chrono::milliseconds(number(s, "crawl-page-timeout-ms", out.crawl.page_timeout.count()));
  out.crawl.max_page_bytes = static_cast<std::size_t>(number(s, "crawl-max-page-bytes", static_cast<long long>(out.crawl.max_page_bytes)));
  // When the setting is unset this uses 180 seconds, not the default already held in CrawlOptions.
  out.crawl.total_time = std::chrono::seconds(number(s, "crawl-total-seconds", 180));
  return out;
}

}  // namespace ztv::integrations
