// Discord: a channel webhook. Messages are sent with ?wait=true so Discord answers the message id,
// which the webhook can later delete. Webhooks cannot reply to a message, so no first comments.
#include <algorithm>
#include <boost/json.hpp>
#include <boost/url.hpp>

#include "networks/common.h"
#include "text.h"

namespace ztv::integrations::net {
namespace {

// Discord adapter whose credential is the webhook address itself. verify reads the webhook,
// publish posts to it and remove deletes a message through it. It overrides no comment method, so
// callers get whatever the base class does for replies.
class Discord final : public NetworkAdapter {
 public:
  Discord(const HttpClient& http, std::vector<std::string> prefixes) : http_(http), prefixes_(std::move(prefixes)) {}
  std::string platform() const override { return "discord"; }

  // The address is checked locally by webhook() before any request. 401 and 404 are tested before
  // the generic failure check so that a deleted webhook is reported as rejected rather than as
  // network trouble.
  Result<AccountIdentity> verify(const Credentials& c) const override {
    auto url = webhook(c.access_token);
    if (!url) return url.error();
    HttpRequest req;
    req.url = url.value();
    auto r = http_.send(req);
    if (r.ok() && (r->status == 401 || r->status == 404)) {
      return make_error("rejected", "Discord doesn't know that webhook; it may have been deleted.", r->status);
    }
    if (!r.ok() || !r->success()) return network_failure("Discord", r);
    auto o = parse_object(r->body);
    if (!o || str(*o, "id").empty()) return make_error("rejected", "Discord gave an answer that could not be read.");
    AccountIdentity id;
    id.external_id = str(*o, "id");
    // With an empty name the handle falls back to the id, e.g. id 123 gives "webhook-123" while
    // display_name stays empty.
    id.handle = str(*o, "name").empty() ? "webhook-" + id.external_id : str(*o, "name");
    id.display_name = str(*o, "name");
    id.credentials = c;
    // The trimmed, validated address replaces the raw input, and every later call passes it
    // through webhook() again.
    id.credentials.access_token = url.value();
    id.credentials.extra["channel_id"] = str(*o, "channel_id");
    return id;
  }

  PublishStep publish(PublishCall& call) const override {
    const auto& v = call.variant;
    auto url = webhook(call.credentials.access_token);
    if (!url) return PublishStep::failed(url.error());
    HttpRequest req;
    req.method = "POST";
    req.url = url.value() + "?wait=true";
    std::string content = v.text;
    // The link is appended only if the text lacks it, e.g. text "Read this" and link L give "Read
    // this\nL".
    if (!v.link.empty() && content.find(v.link) == std::string::npos) content += "\n" + v.link;
    json::object payload{{"content", content}};
    // Without media the body is plain JSON. With media it is multipart, with the JSON in a
    // payload_json part followed by files[0], files[1] and so on.
    if (v.media.empty()) {
      json_body(req, payload);
    } else {
      req.multipart.push_back({"payload_json", json::serialize(payload), "", "application/json"});
      // Only the first ten media items are sent. Any fetch failure aborts before the request, so
      // nothing is posted.
      for (std::size_t i = 0; i < v.media.size() && i < 10; ++i) {
        auto bytes = call.media.fetch(v.media[i]);
        if (!bytes) return PublishStep::failed(bytes.error());
        req.multipart.push_back({"files[" + std::to_string(i) + "]", std::move(bytes->data), bytes->filename, bytes->mime_type});
      }
      req.timeout = std::chrono::seconds(120);
    }
    auto r = http_.send(req);
    if (auto e = mapped(r)) return PublishStep::failed(*e);
    auto o = parse_object(r->body);
    // An unreadable body still counts as success but leaves the id empty, and remove then refuses
    // to delete.
    return PublishStep::done(PublishResult{o ? str(*o, "id") : std::string(), "", {}, {}});
  }

  Status remove(const Credentials& c, const PublishResult& published) const override {
    auto url = webhook(c.access_token);
    if (!url) return url.error();
    if (published.external_id.empty()) return make_error("unsupported", "Discord gave no message id for this post, so it can't be deleted from here.");
    HttpRequest req;
    req.method = "DELETE";
    req.url = url.value() + "/messages/" + published.external_id;
    auto r = http_.send(req);
    // A 404 is checked before mapped(), which would report it as a network failure, so deleting an
    // already-gone message succeeds.
    if (r.ok() && r->status == 404) return Done{};
    if (auto e = mapped(r)) return *e;
    return Done{};
  }

 private:
  // Returns nullopt on success, auth_expired on 401, and on 400 a rejection quoting Discord's
  // "message" when present. Transport failures and every other status become network_failure.
  std::optional<Error> mapped(const HttpResult& r) const {
    if (r.ok() && r->success()) return std::nullopt;
    if (r.ok() && r->status == 401) {
      return make_error("auth_expired", "The Discord webhook no longer exists. Reconnect with a new webhook.", r->status);
    }
    if (r.ok() && r->status == 400) {
      auto o = parse_object(r->body);
      return make_error("rejected", "Discord refused the message" + (o && !str(*o, "message").empty() ? ": " + str(*o, "message") : std::string(".")), 400);
    }
    return network_failure("Discord", r);
  }

  // Accepts the trimmed address only if it parses as a URI, starts (case-insensitively) with one
  // of prefixes_, has no query or fragment, and its tail is "{digits}/{token}". For a prefix P,
  // P+"123/abc" passes, while P+"abc/def", P+"123/" and P+"123/a/b" fail.
  Result<std::string> webhook(const std::string& input) const {
    const std::string url = trim(input);
    auto parsed = boost::urls::parse_uri(url);
    std::optional<std::string> tail;
    for (const auto& p : prefixes_) {
      // Each matching prefix overwrites tail, so the last match in the list decides. The cut uses
      // the prefix's length on the original-case string.
      if (lower(url).rfind(lower(p), 0) == 0) tail = url.substr(p.size());
    }
    if (!parsed || !tail || parsed->has_query() || parsed->has_fragment()) {
      return make_error("invalid", "That is not a Discord webhook address (it starts with https://discord.com/api/webhooks/).");
    }
    // The rest must be {id}/{token}.
    const auto slash = tail->find('/');
    // Fails when the slash is missing, the id or token is empty, a second slash follows, or the id
    // has a non-digit.
    if (slash == std::string::npos || slash == 0 || slash + 1 >= tail->size() ||
        tail->find('/', slash + 1) != std::string::npos ||
        !std::all_of(tail->begin(), tail->begin() + static_cast<long>(slash), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); })) {
      return make_error("invalid", "That Discord webhook address is incomplete; copy it again from Discord.");
    }
    return url;
  }

  // Held by reference: the client must outlive the adapter.
  const HttpClient& http_;
  std::vector<std::string> prefixes_;
};

}  // namespace

std::unique_ptr<NetworkAdapter> make_discord(const HttpClient& http, const NetworkEndpoints& e) {
  return std::make_unique<Discord>(http, e.discord_webhook_prefixes);
}

}  // namespace ztv::integrations::net
