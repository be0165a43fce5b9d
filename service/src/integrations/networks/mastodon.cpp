// Mastodon: an instance's REST API with a user's access token. Media go up first (v2 media; a 202
// means the instance is still processing and is asked again later); the status carries an
// Idempotency-Key kept in the publish state, so a status sent again after a restart comes back as
// the one already made.
#include <boost/json.hpp>
#include <boost/url.hpp>

#include "networks/common.h"
#include "text.h"

namespace ztv::integrations::net {
namespace {

// Mastodon adapter. Its state moves through three phases: "media" (upload once), "pending" (poll
// processing), then the status sent with the stored "key".
class Mastodon final : public NetworkAdapter {
 public:
  Mastodon(const HttpClient& http, const NetworkEndpoints& e) : http_(http), poll_(e.poll_every) {}
  std::string platform() const override { return "mastodon"; }

  // Normalizes the instance and trims the token before calling verify_credentials. 401 and 403
  // count as a rejected token, and a body without a username means the address is not a Mastodon
  // instance.
  Result<AccountIdentity> verify(const Credentials& c) const override {
    auto base = normalize_mastodon_instance(c.instance);
    if (!base) return base.error();
    if (trim(c.access_token).empty()) return make_error("invalid", "Enter the access token.");
    auto req = bearer_request("GET", base.value() + "/api/v1/accounts/verify_credentials", trim(c.access_token));
    auto r = http_.send(req);
    if (r.ok() && (r->status == 401 || r->status == 403)) {
      return make_error("rejected", "Mastodon rejected the access token. Check the token and its scopes.", r->status);
    }
    if (!r.ok() || !r->success()) return network_failure("the Mastodon instance", r);
    auto o = parse_object(r->body);
    if (!o || str(*o, "username").empty()) {
      return make_error("rejected", "That address did not answer like a Mastodon instance.");
    }
    AccountIdentity id;
    id.external_id = str(*o, "id");
    auto host = check_web_url(base.value());
    // If check_web_url yields no host, the handle ends in a bare "@", e.g. "alice@".
    id.handle = str(*o, "username") + "@" + (host ? host.value() : std::string());
    id.display_name = str(*o, "display_name");
    id.avatar_url = str(*o, "avatar");
    // Marks the account as having an inbox and direct messages.
    id.inbox = true;
    id.dms = true;
    id.credentials = c;
    id.credentials.instance = base.value();
    id.credentials.access_token = trim(c.access_token);
    return id;
  }

  PublishStep publish(PublishCall& call) const override {
    const auto& c = call.credentials;
    const auto& v = call.variant;
    auto& s = call.state;
    // State is written only after every upload succeeds, so a failure partway re-uploads all media
    // on the next attempt.
    if (!s.contains("media")) {
      json::array ids, pending;
      for (const auto& m : v.media) {
        auto bytes = call.media.fetch(m);
        if (!bytes) return PublishStep::failed(bytes.error());
        auto up = request(c, "POST", "/api/v2/media");
        up.multipart = {{"file", bytes->data, bytes->filename, bytes->mime_type}};
        if (!m.alt.empty()) up.multipart.push_back({"description", m.alt, "", ""});
        up.timeout = std::chrono::seconds(120);
        // Caps the reply at 1 << 20 = 1048576 bytes.
        up.max_response_bytes = 1 << 20;
        auto r = http_.send(up);
        if (auto e = mapped(r, "uploading the media")) return PublishStep::failed(*e);
        auto o = parse_object(r->body);
        if (!o || str(*o, "id").empty()) return PublishStep::failed(make_error("rejected", "Mastodon did not accept the media."));
        ids.emplace_back(str(*o, "id"));
        // A 202 means the instance is still processing this item.
        if (r->status == 202) pending.emplace_back(str(*o, "id"));
      }
      s["media"] = ids;
      s["pending"] = pending;
      // The key is created once with the media and reused on every later attempt.
      s["key"] = random_key();
      call.resumable();
    }
    // Media the instance is still processing: ask again later rather than wait here.
    if (auto* p = s.if_contains("pending"); p && p->is_array() && !p->as_array().empty()) {
      json::array still;
      for (const auto& id : p->as_array()) {
        auto r = http_.send(request(c, "GET", "/api/v1/media/" + std::string(id.as_string())));
        if (auto e = mapped(r, "processing the media")) return PublishStep::failed(*e);
        // A 206 means the item is still processing. Any other success drops it from the list.
        if (r->status == 206) still.push_back(id);
      }
      s["pending"] = still;
      // The narrowed list is saved before returning later, so the next attempt polls only what
      // remains.
      call.save();
      // The next attempt skips uploading because "media" now exists.
      if (!still.empty()) return PublishStep::later(poll_);
    }
    std::string text = v.link.empty() || v.text.find(v.link) != std::string::npos ? v.text : v.text + "\n\n" + v.link;
    json::object body{{"status", text}, {"visibility", "public"}};
    // media_ids is sent only when there are media.
    if (!s.at("media").as_array().empty()) body["media_ids"] = s.at("media");
    return post_status(c, body, str(s, "key"));
  }

  // Sending the status again with the same Idempotency-Key returns the status the first request made.
  PublishStep recover(PublishCall& call) const override {
    // With no key the state was never saved, so no status can have been attempted.
    if (str(call.state, "key").empty()) return PublishStep::failed(make_error("unknown", ""));
    return publish(call);
  }

  Result<PublishResult> comment(const Credentials& c, const PublishResult& parent, const std::string& text) const override {
    // Each reply gets a fresh key, so a retried comment is not deduplicated.
    auto step = post_status(c, json::object{{"status", text}, {"visibility", "public"}, {"in_reply_to_id", parent.external_id}},
                            random_key());
    // Any step that is not done carries the error from post_status.
    if (step.kind != PublishStep::Kind::done) return step.error;
    return step.result;
  }

  Status remove(const Credentials& c, const PublishResult& published) const override {
    auto r = http_.send(request(c, "DELETE", "/api/v1/statuses/" + published.external_id));
    if (r.ok() && r->status == 404) return Done{};  // already gone
    if (auto e = mapped(r, "deleting")) return *e;
    return Done{};
  }

 private:
  HttpRequest request(const Credentials& c, const char* method, const std::string& path) const {
    // Uses the instance stored at connect time, without a trailing slash.
    return bearer_request(method, strip_slash(c.instance) + path, c.access_token);
  }

  PublishStep post_status(const Credentials& c, const json::object& body, const std::string& key) const {
    auto req = request(c, "POST", "/api/v1/statuses");
    req.headers.emplace_back("Idempotency-Key", key);
    json_body(req, body);
    auto r = http_.send(req);
    if (auto e = mapped(r, "posting")) return PublishStep::failed(*e);
    auto o = parse_object(r->body);
    if (!o) return PublishStep::failed(make_error("rejected", "Mastodon gave an answer that could not be read."));
    return PublishStep::done(PublishResult{str(*o, "id"), str(*o, "url"), {}, {}});
  }

  std::optional<Error> mapped(const HttpResult& r, const std::string& doing) const {
    if (r.ok() && r->success()) return std::nullopt;
    if (r.ok() && (r->status == 401 || r->status == 403)) {
      return make_error("auth_expired", "Mastodon rejected the access token. Reconnect the account.", r->status);
    }
    if (r.ok() && r->status == 422) {
      auto o = parse_object(r->body);
      std::string why = o ? str(*o, "error") : std::string();
      // Strips the 19-character prefix, e.g. "Validation failed: Text too long" while posting
      // gives "Mastodon refused the post while posting: Text too long".
      if (why.rfind("Validation failed: ", 0) == 0) why = why.substr(19);
      return make_error("rejected", "Mastodon refused the post while " + doing + (why.empty() ? "." : ": " + why), 422);
    }
    // Transport failures and all other statuses become network_failure.
    return network_failure("Mastodon", r);
  }

  const HttpClient& http_;
  std::chrono::milliseconds poll_;
};

}  // namespace

std::unique_ptr<NetworkAdapter> make_mastodon(const HttpClient& http, const NetworkEndpoints& e) {
  return std::make_unique<Mastodon>(http, e);
}

}  // namespace ztv::integrations::net
