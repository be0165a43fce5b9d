// Social network adapters: one per network, each speaking that network's own API. They verify
// the credentials a user enters (and say who the account is) and publish a post variant.
//   auto net = make_network_adapter("mastodon", http, endpoints);
//   auto who = net->verify(creds);            // Result<AccountIdentity>
//   auto done = net->publish(creds, variant); // Result<PublishResult>
// Errors carry sentences a user can act on ("Mastodon rejected the access token. Reconnect the
// account."), never a secret or a raw answer.
#pragma once

#include <boost/json/object.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http_client.h"
#include "result.h"

namespace ztv::integrations {

// What a network needs to act for an account. Decrypted only while in use; never logged.
struct Credentials {
  std::string platform;
  std::string handle;
  std::string app_password;
  std::string instance;
  std::string access_token;
  std::string account_ref;
  std::string refresh_token;  // OAuth networks
  boost::json::object extra;  // what an adapter keeps beside (e.g. Bluesky's DID, relays)
};

struct AccountIdentity {
  std::string external_id;  // the network's id for the account
  std::string handle;
  std::string display_name;
  std::string avatar_url;
  bool publishable = true;
  bool inbox = false;
  bool dms = false;
  Credentials credentials;  // normalised (e.g. the instance as a full address) for storing
};

struct MediaItem {
  std::string data;  // bytes
  std::string mime_type;
  std::string filename;
  std::string alt;
};

struct PublishVariant {
  std::string text;
  std::string title;  // networks with titles (Dev.to, Reddit); empty: the text's first line
  std::string link;
  std::vector<MediaItem> media;
};

struct PublishResult {
  std::string external_id;
  std::string url;
};

// Base addresses of the networks; tests and the demo point them at loopback fakes.
struct NetworkEndpoints {
  std::string bluesky = "https://bsky.social";
  std::string devto = "https://dev.to";
  std::string reddit_auth = "https://www.reddit.com";
  std::string reddit_api = "https://oauth.reddit.com";
  std::vector<std::string> discord_webhook_prefixes = {"https://discord.com/api/webhooks/",
                                                       "https://discordapp.com/api/webhooks/",
                                                       "https://ptb.discord.com/api/webhooks/",
                                                       "https://canary.discord.com/api/webhooks/"};
  std::string graph = "https://graph.facebook.com/v19.0";
  std::string instagram_graph = "https://graph.instagram.com/v19.0";
  std::string threads_graph = "https://graph.threads.net/v1.0";
};

class NetworkAdapter {
 public:
  virtual ~NetworkAdapter() = default;
  [[nodiscard]] virtual std::string platform() const = 0;
  [[nodiscard]] virtual Result<AccountIdentity> verify(const Credentials& credentials) const = 0;
  [[nodiscard]] virtual Result<PublishResult> publish(const Credentials& credentials, const PublishVariant& variant) const;
};

// nullptr for a network with no credential adapter (OAuth-only networks use OAuthClient).
[[nodiscard]] std::unique_ptr<NetworkAdapter> make_network_adapter(std::string_view platform, const HttpClient& http,
                                                                   const NetworkEndpoints& endpoints);

// "mastodon.social", "@me@mastodon.social", "https://mastodon.social/" -> "https://mastodon.social".
[[nodiscard]] Result<std::string> normalize_mastodon_instance(std::string_view input);
// "alice" -> "alice.bsky.social", "@Alice.example.com" -> "alice.example.com".
[[nodiscard]] std::string normalize_bluesky_handle(std::string_view input);

}  // namespace ztv::integrations
