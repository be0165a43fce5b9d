// Settings of the outside-service adapters, read through the service's setting lookup
// (`--set name=value` or ZTV_NAME). One place names every setting, so the API families and the
// demo agree on them.
//   auto s = read_integration_settings([&](const std::string& n) { return config.setting(n); },
//                                      config.allow_private_hosts);
//   HttpClient http(s.http);  auto ai = make_ai_provider(s.ai, http);
//
// Settings (all optional):
//   ai-provider (openai|gemini), ai-base-url, ai-api-key, ai-model, ai-image-model
//   bluesky-base, devto-base, reddit-auth-base, reddit-api-base, discord-webhook-prefix,
//   graph-base, instagram-graph-base, threads-graph-base, x-api-base, linkedin-api-base,
//   youtube-api-base, google-business-base (all three of its APIs), pinterest-api-base
//   <network>-web-base: where a published post's page is (bluesky, facebook, x, linkedin,
//     youtube, pinterest, nostr); the demo points them at the fakes' own pages
//   network-poll-ms (2000): how often containers and media processing are asked about
//   relay-timeout-ms (10000), upload-chunk-bytes (8 MiB)
//   nostr-relays: relays (comma-separated) for Nostr keys that come without any
//   oauth-<provider>-client-id, oauth-<provider>-client-secret  (provider: twitter, linkedin,
//     youtube, google_business, google_drive, pinterest, meta, instagram, threads; '_' or '-')
//   oauth-base: one address for every provider's endpoints (the demo's fake), with
//     oauth-client-id / oauth-client-secret as keys for every provider
//   crawl-page-timeout-ms, crawl-max-page-bytes, crawl-total-seconds
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "ai_provider.h"
#include "crawler.h"
#include "http_client.h"
#include "networks.h"
#include "oauth.h"

namespace ztv::integrations {

struct IntegrationSettings {
  HttpClientOptions http;
  bool allow_list_ok = true;  // false when allow_private_hosts held a malformed range
  AiSettings ai;
  NetworkEndpoints networks;
  std::map<std::string, OAuthProviderConfig> oauth;  // every known provider, configured or not
  CrawlOptions crawl;
};

using SettingLookup = std::function<std::optional<std::string>(const std::string&)>;

[[nodiscard]] IntegrationSettings read_integration_settings(const SettingLookup& setting,
                                                            const std::string& allow_private_hosts);

}  // namespace ztv::integrations
