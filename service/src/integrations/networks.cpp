/*
 * Supplies NetworkAdapter's default answers, input normalisers for Mastodon instances and Bluesky
 * handles, and the factory that maps a platform id to its adapter. The defaults for verify,
 * publish, comment and remove return an "unsupported" error, so an adapter overrides only what its
 * network offers. The factory returns nullptr for an id it does not know.
 */
#include "networks.h"

#include <boost/url.hpp>

#include "networks/common.h"
#include "text.h"

namespace ztv::integrations {

Result<AccountIdentity> NetworkAdapter::verify(const Credentials&) const {
  return make_error("unsupported", "This network connects through its sign-in page.");
}

PublishStep NetworkAdapter::publish(PublishCall&) const {
  return PublishStep::failed(make_error("unsupported", "Publishing to this network is not available yet."));
}

// Reports failure with code "unknown" and an empty message.
PublishStep NetworkAdapter::recover(PublishCall&) const { return PublishStep::failed(make_error("unknown", "")); }

Result<PublishResult> NetworkAdapter::comment(const Credentials&, const PublishResult&, const std::string&) const {
  return make_error("unsupported", "This network doesn't take comments from Zentrova.");
}

Status NetworkAdapter::remove(const Credentials&, const PublishResult&) const {
  return make_error("unsupported", "This network doesn't let apps delete posts.");
}

Result<std::string> normalize_mastodon_instance(std::string_view input) {
  std::string s = trim(input);
  if (s.empty()) return make_error("invalid", "Enter your instance address.");
  // A whole handle "@user@host" or "user@host" names the instance after the last '@'.
  if (s.find("://") == std::string::npos) {
    if (auto at = s.rfind('@'); at != std::string::npos) s = s.substr(at + 1);
    s = "https://" + s;
  }
  auto host = check_web_url(s);
  if (!host) return make_error("invalid", "That is not an instance address (for example mastodon.social).");
  // Dereferenced without a check, because check_web_url has just parsed the same text
  // successfully.
  auto u = boost::urls::parse_uri(s);
  std::string out = lower(u->scheme()) + "://" + std::string(u->encoded_authority());
  if (out.find('@') != std::string::npos) return make_error("invalid", "That is not an instance address (for example mastodon.social).");
  return lower(out);
}

// Lower-cases the input, drops one leading '@', leaves DIDs unchanged and appends ".bsky.social"
// to a bare name: "@Alice" becomes "alice.bsky.social", while "alice.example" stays as it is.
std::string normalize_bluesky_handle(std::string_view input) {
  std::string s = lower(trim(input));
  if (!s.empty() && s.front() == '@') s.erase(0, 1);
  if (s.rfind("did:", 0) == 0) return s;
  if (!s.empty() && s.find('.') == std::string::npos && s.find('@') == std::string::npos) s += ".bsky.social";
  return s;
}

// "twitter" is accepted as another name for "x"; any other unknown id yields nullptr, so callers
// have to test the result before use.
std::unique_ptr<NetworkAdapter> make_network_adapter(std::string_view platform, const HttpClient& http,
                                                     const NetworkEndpoints& e) {
  if (platform == "mastodon") return net::make_mastodon(http, e);
  if (platform == "bluesky") return net::make_bluesky(http, e);
  if (platform == "discord") return net::make_discord(http, e);
  if (platform == "devto") return net::make_devto(http, e);
  if (platform == "reddit") return net::make_reddit(http, e);
  if (platform == "nostr") return net::make_nostr(http, e);
  if (platform == "facebook") return net::make_facebook(http, e);
  if (platform == "instagram") return net::make_instagram(http, e);
  if (platform == "threads") return net::make_threads(http, e);
  if (platform == "x" || platform == "twitter") return net::make_x(http, e);
  if (platform == "linkedin") return net::make_linkedin(http, e);
  if (platform == "youtube") return net::make_youtube(http, e);
  if (platform == "google_business") return net::make_google_business(http, e);
  if (platform == "pinterest") return net::make_pinterest(http, e);
  return nullptr;
}

}  // namespace ztv::integrations
