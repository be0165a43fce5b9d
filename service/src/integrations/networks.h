// Social network adapters: one per network (networks/<name>.cpp), each speaking that network's own
// API. They verify the credentials a user enters (and say who the account is), publish a post
// variant, post a reply under it, and take it down again.
//   auto net = make_network_adapter("mastodon", http, endpoints);
//   auto who = net->verify(creds);                          // Result<AccountIdentity>
//   PublishCall call{creds, variant, media, state, save};
//   auto step = net->publish(call);                         // done, wait (come back later) or failed
//   auto reply = net->comment(creds, step.result, "👇");   // Result<PublishResult>
//   auto gone = net->remove(creds, step.result);            // Status
// Errors carry sentences a user can act on ("Mastodon rejected the access token. Reconnect the
// account."), never a secret or a raw answer. Code `auth_expired` means the sign-in no longer
// works (refresh it or reconnect); `rate_limited` carries the time to retry in its words.
#pragma once

#include <boost/json/object.hpp>
#include <chrono>
#include <functional>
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
  boost::json::object extra;  // what an adapter keeps beside (Bluesky's DID, relays, expires_at, …)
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

// A picture or video of a post. Networks that fetch media themselves get `url`; the others ask
// the MediaSource for the bytes.
struct MediaItem {
  std::string url;  // absolute address
  bool video = false;
  std::string alt;
};

struct MediaBytes {
  std::string data;
  std::string mime_type;
  std::string filename;
};

// Where adapters get media bytes; the service fetches them in one place (guarded client, its own
// origin for uploaded files).
class MediaSource {
 public:
  virtual ~MediaSource() = default;
  [[nodiscard]] virtual Result<MediaBytes> fetch(const MediaItem& item) const = 0;
};

struct PublishVariant {
  std::string text;
  std::string title;  // networks with titles (Dev.to, Reddit, YouTube, Pinterest); empty: from the text
  std::string link;
  std::string post_type = "feed";  // feed, story, reel
  std::vector<MediaItem> media;    // images, or one video
  boost::json::object options;     // the network's options (privacy, link, cta_type, cta_url)
};

struct PublishResult {
  std::string external_id;
  std::string url;
  boost::json::object ref;          // what replies and take-downs need beside the id (cid, relays, …)
  std::vector<std::string> notes;   // what the user should know although it worked
};

// Where a multi-step publish stands. The adapter keeps the network's ids (container, upload
// session, media) in `state` and calls `save()` once it has one, so a restarted service resumes
// with them instead of making a second copy. `resumable()` marks the state safe to run again;
// `final_call()` marks it unsafe just before the request that makes the post visible (the service
// then asks `recover` instead of repeating it).
struct PublishCall {
  const Credentials& credentials;
  const PublishVariant& variant;
  const MediaSource& media;
  boost::json::object& state;
  std::function<void()> save;

  void resumable() {
    state["safe"] = true;
    save();
  }
  void final_call() {
    state["safe"] = false;
    save();
  }
};

struct PublishStep {
  enum class Kind { done, wait, failed };
  Kind kind = Kind::failed;
  PublishResult result;                // done
  std::chrono::milliseconds wait{0};   // wait: call publish again after this long
  Error error;                         // failed

  static PublishStep done(PublishResult r) { return {Kind::done, std::move(r), {}, {}}; }
  static PublishStep later(std::chrono::milliseconds after) { return {Kind::wait, {}, after, {}}; }
  static PublishStep failed(Error e) { return {Kind::failed, {}, {}, std::move(e)}; }
};

// Base addresses of the networks (their APIs and their public web pages); tests and the demo
// point them at loopback fakes.
struct NetworkEndpoints {
  std::string bluesky = "https://bsky.social";
  std::string bluesky_web = "https://bsky.app";
  std::string devto = "https://dev.to";
  std::string reddit_auth = "https://www.reddit.com";
  std::string reddit_api = "https://oauth.reddit.com";
  std::vector<std::string> discord_webhook_prefixes = {"https://discord.com/api/webhooks/",
                                                       "https://discordapp.com/api/webhooks/",
                                                       "https://ptb.discord.com/api/webhooks/",
                                                       "https://canary.discord.com/api/webhooks/"};
  std::string graph = "https://graph.facebook.com/v19.0";
  std::string facebook_web = "https://www.facebook.com";
  std::string instagram_graph = "https://graph.instagram.com/v19.0";
  std::string threads_graph = "https://graph.threads.net/v1.0";
  std::string x_api = "https://api.x.com";
  std::string x_web = "https://x.com";
  std::string linkedin_api = "https://api.linkedin.com";
  std::string linkedin_web = "https://www.linkedin.com";
  std::string linkedin_version = "202406";
  std::string youtube_api = "https://www.googleapis.com";
  std::string youtube_web = "https://www.youtube.com";
  std::string google_business_api = "https://mybusiness.googleapis.com";
  std::string google_business_accounts = "https://mybusinessaccountmanagement.googleapis.com";
  std::string google_business_info = "https://mybusinessbusinessinformation.googleapis.com";
  std::string pinterest_api = "https://api.pinterest.com";
  std::string pinterest_web = "https://www.pinterest.com";
  std::string nostr_web = "https://njump.me";  // where a note's page is shown
  std::vector<std::string> nostr_relays;       // for keys given without relays; empty: the usual public ones
  std::chrono::milliseconds poll_every{2000};        // container and media processing checks
  std::chrono::milliseconds relay_timeout{10000};    // a Nostr relay's answer
  std::size_t upload_chunk = 8u << 20;               // chunked and resumable uploads
};

class NetworkAdapter {
 public:
  virtual ~NetworkAdapter() = default;
  [[nodiscard]] virtual std::string platform() const = 0;
  // Credential networks: checks what the user entered. Redirect networks connect through oauth.h.
  [[nodiscard]] virtual Result<AccountIdentity> verify(const Credentials& credentials) const;
  [[nodiscard]] virtual PublishStep publish(PublishCall& call) const;
  // After a restart found the final request of a publish in flight: done when the network has the
  // post, a step to continue with when it does not, failed with code "unknown" when it cannot say.
  [[nodiscard]] virtual PublishStep recover(PublishCall& call) const;
  // A reply under a published post (first comments, later the inbox's answers).
  [[nodiscard]] virtual Result<PublishResult> comment(const Credentials& credentials, const PublishResult& parent,
                                                      const std::string& text) const;
  // Takes a published post down; code "unsupported" where the network has no way to.
  [[nodiscard]] virtual Status remove(const Credentials& credentials, const PublishResult& published) const;
};

// nullptr for a network with no adapter.
[[nodiscard]] std::unique_ptr<NetworkAdapter> make_network_adapter(std::string_view platform, const HttpClient& http,
                                                                   const NetworkEndpoints& endpoints);

// "mastodon.social", "@me@mastodon.social", "https://mastodon.social/" -> "https://mastodon.social".
[[nodiscard]] Result<std::string> normalize_mastodon_instance(std::string_view input);
// "alice" -> "alice.bsky.social", "@Alice.example.com" -> "alice.example.com".
[[nodiscard]] std::string normalize_bluesky_handle(std::string_view input);

}  // namespace ztv::integrations
