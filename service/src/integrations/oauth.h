// OAuth 2.0 authorization-code connections to the redirect networks (X, LinkedIn, YouTube,
// Google Business, Google Drive, Pinterest, Facebook login, Instagram login, Threads), with PKCE
// where the provider uses it, plus the sealed `state` that carries who started the flow.
//   auto cfg = oauth_provider("linkedin");          // defaults; the service fills keys from settings
//   auto url = authorize_url(cfg, redirect_uri, sealed_state, verifier);
//   auto tok = exchange_code(http, cfg, code, redirect_uri, verifier);
//   auto ids = fetch_accounts(http, cfg, tok.value());
#pragma once

#include <boost/json/object.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_client.h"
#include "networks.h"
#include "result.h"

namespace ztv::integrations {

struct OAuthProviderConfig {
  std::string id;            // provider path: "twitter", "linkedin", "meta", ...
  std::string platform;      // network id of the accounts it connects
  std::string return_param;  // query key of the return address ("meta", "ig", ...); empty: none
  std::string not_configured;  // the sentence answered while no client keys are set
  std::string client_id;
  std::string client_secret;
  std::string authorize_url;
  std::string token_url;
  std::string api_base;  // where the profile endpoint lives
  std::string scopes;
  std::string extra_params;  // appended to the authorisation address, e.g. "access_type=offline"
  // Meta's long-lived tokens: where a short-lived token is traded (fb_exchange_token,
  // ig_exchange_token, th_exchange_token) and where a long-lived one is extended (ig_refresh_token,
  // th_refresh_token). Empty for providers that have refresh tokens instead.
  std::string exchange_url;
  std::string exchange_grant;
  std::string extend_url;
  std::string extend_grant;
  bool pkce = false;
  bool basic_auth = false;  // client credentials in an Authorization header instead of the form
  bool publishable = true;

  [[nodiscard]] bool configured() const { return !client_id.empty() && !client_secret.empty(); }
};

// Known providers with their public endpoints; nullopt for an unknown provider path.
[[nodiscard]] std::optional<OAuthProviderConfig> oauth_provider(std::string_view id);
[[nodiscard]] const std::vector<std::string>& oauth_provider_ids();
// Points every endpoint of a provider at one base address (the demo's and the tests' fake).
void use_oauth_base(OAuthProviderConfig& cfg, const std::string& base);

struct OAuthTokens {
  std::string access_token;
  std::string refresh_token;
  long long expires_in = 0;
  std::string scope;
};

// A fresh PKCE code verifier (43 characters, RFC 7636) and its S256 challenge.
[[nodiscard]] std::string pkce_verifier();
[[nodiscard]] std::string pkce_challenge(std::string_view verifier);

[[nodiscard]] std::string authorize_url(const OAuthProviderConfig& cfg, const std::string& redirect_uri,
                                        const std::string& state, const std::string& verifier);
[[nodiscard]] Result<OAuthTokens> exchange_code(const HttpClient& http, const OAuthProviderConfig& cfg,
                                                const std::string& code, const std::string& redirect_uri,
                                                const std::string& verifier);
// The accounts the tokens give access to (Facebook login may give several Pages and Instagram
// accounts); each identity's credentials hold the token to store.
[[nodiscard]] Result<std::vector<AccountIdentity>> fetch_accounts(const HttpClient& http, const OAuthProviderConfig& cfg,
                                                                  const OAuthTokens& tokens);

// Meta: trades the short-lived token of a sign-in for a long-lived one (about 60 days); other
// providers answer the tokens unchanged.
[[nodiscard]] Result<OAuthTokens> long_lived_tokens(const HttpClient& http, const OAuthProviderConfig& cfg,
                                                    const OAuthTokens& tokens);
// A new access token from the refresh token (X answers a new refresh token each time and refuses
// a used one; Google keeps the old one, so it is carried over). Meta instead extends the
// long-lived access token itself. Code "auth_expired" when the provider refused.
[[nodiscard]] Result<OAuthTokens> refresh_tokens(const HttpClient& http, const OAuthProviderConfig& cfg,
                                                 const std::string& access_token, const std::string& refresh_token);
// True when the provider can renew this account's sign-in without the user.
[[nodiscard]] bool can_refresh(const OAuthProviderConfig& cfg, const std::string& refresh_token);

// Google Business: the first account and its first location, found when the account connects.
struct BusinessLocation {
  std::string account;   // "accounts/123"
  std::string location;  // "locations/456"
  std::string title;
};
[[nodiscard]] Result<BusinessLocation> google_business_location(const HttpClient& http, const NetworkEndpoints& endpoints,
                                                                const std::string& access_token);

// Sealed state: the JSON object encrypted and authenticated with a key derived from the service
// secret, with an expiry. Nobody can read or change it on its way through the provider.
[[nodiscard]] std::string seal_state(const boost::json::object& payload, std::string_view service_secret,
                                     std::chrono::seconds lifetime = std::chrono::minutes(15));
[[nodiscard]] Result<boost::json::object> open_state(std::string_view sealed, std::string_view service_secret);

}  // namespace ztv::integrations
