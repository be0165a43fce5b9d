// Bluesky: XRPC on the account's server with an app password (createSession, uploadBlob,
// createRecord, deleteRecord). A post keeps its record's uri and cid: a reply names both.
#include <boost/json.hpp>

#include "networks/common.h"
#include "text.h"

namespace ztv::integrations::net {
namespace {

// Each of publish, comment and remove signs in again through signed_in, so one call costs a
// createSession request before the real one.
class Bluesky final : public NetworkAdapter {
 public:
  // Both bases go through strip_slash because every path appended later begins with '/'.
  Bluesky(const HttpClient& http, const NetworkEndpoints& e)
      : http_(http), base_(strip_slash(e.bluesky)), web_(strip_slash(e.bluesky_web)) {}
  std::string platform() const override { return "bluesky"; }

  // Uses session directly rather than signed_in, so a wrong app password reads as "rejected" here
  // and not as auth_expired.
  Result<AccountIdentity> verify(const Credentials& c) const override {
    auto s = session(c);
    if (!s) return s.error();
    AccountIdentity id;
    id.external_id = s->did;
    id.handle = s->handle;
    // The profile is read from the account's own server (pds), which may differ from the sign-in
    // base.
    auto r = http_.send(bearer_request("GET", s->pds + "/xrpc/app.bsky.actor.getProfile?actor=" + s->did, s->access));
    // A failed or unreadable profile answer is tolerated; the display name and avatar simply stay
    // empty.
    if (r.ok() && r->success()) {
      if (auto o = parse_object(r->body)) {
        id.display_name = str(*o, "displayName");
        id.avatar_url = str(*o, "avatar");
      }
    }
    id.inbox = true;
    id.credentials = c;
    // The stored handle is the one the server reports, so a later sign-in uses its spelling rather
    // than what was typed.
    id.credentials.handle = s->handle;
    id.credentials.app_password = trim(c.app_password);
    id.credentials.extra["did"] = s->did;
    return id;
  }

  // Finishes in one call: it never returns a wait step and neither reads nor writes call.state.
  PublishStep publish(PublishCall& call) const override {
    const auto& v = call.variant;
    auto s = signed_in(call.credentials);
    if (!s) return PublishStep::failed(s.error());
    json::array images;
    for (const auto& m : v.media) {
      // Takes at most four items; with six, the last two are never fetched or uploaded.
      if (images.size() >= 4) break;
      auto bytes = call.media.fetch(m);
      if (!bytes) return PublishStep::failed(bytes.error());
      auto up = bearer_request("POST", s->pds + "/xrpc/com.atproto.repo.uploadBlob", s->access);
      // An empty mime type from the media source is sent as a generic octet-stream.
      up.headers.emplace_back("Content-Type", bytes->mime_type.empty() ? "application/octet-stream" : bytes->mime_type);
      up.body = std::move(bytes->data);
      // Uploads get a two-minute timeout.
      up.timeout = std::chrono::seconds(120);
      auto r = http_.send(up);
      if (auto e = mapped(r)) return PublishStep::failed(*e);
      auto o = parse_object(r->body);
      // The blob object from the answer is embedded exactly as returned, beside the item's alt
      // text.
      if (!o || !o->if_contains("blob")) return PublishStep::failed(make_error("rejected", "Bluesky did not accept the image."));
      images.push_back(json::object{{"alt", m.alt}, {"image", o->at("blob")}});
    }
    json::object record{{"$type", "app.bsky.feed.post"}, {"text", v.text}, {"createdAt", iso_now()}};
    if (!images.empty()) record["embed"] = json::object{{"$type", "app.bsky.embed.images"}, {"images", images}};
    auto made = create(s.value(), record);
    if (!made) return PublishStep::failed(made.error());
    return PublishStep::done(std::move(made.value()));
  }

  // A reply must name both the thread root and the direct parent, each as uri plus cid. For post
  // P, a reply C1 gets root=P and parent=P and stores root=P in its ref. A reply under C1 then
  // gets root=P and parent=C1.
  Result<PublishResult> comment(const Credentials& c, const PublishResult& parent, const std::string& text) const override {
    auto s = signed_in(c);
    if (!s) return s.error();
    json::object ref{{"uri", parent.external_id}, {"cid", str(parent.ref, "cid")}};
    json::object root = ref;
    if (auto* r = parent.ref.if_contains("root"); r && r->is_object()) root = r->as_object();
    json::object record{{"$type", "app.bsky.feed.post"},
                        {"text", text},
                        {"createdAt", iso_now()},
                        {"reply", json::object{{"root", root}, {"parent", ref}}}};
    auto made = create(s.value(), record);
    // Records the root so that replies to this reply still point at the first post of the thread.
    if (made) made->ref["root"] = root;
    return made;
  }

  // The record key is the last path segment of the stored uri. With no '/', rfind gives npos, and
  // npos+1 wraps to 0, so the whole id is sent.
  Status remove(const Credentials& c, const PublishResult& published) const override {
    auto s = signed_in(c);
    if (!s) return s.error();
    const std::string& uri = published.external_id;
    auto req = bearer_request("POST", s->pds + "/xrpc/com.atproto.repo.deleteRecord", s->access);
    json_body(req, json::object{{"repo", s->did}, {"collection", "app.bsky.feed.post"}, {"rkey", uri.substr(uri.rfind('/') + 1)}});
    auto r = http_.send(req);
    if (auto e = mapped(r)) return *e;
    return Done{};
  }

 private:
  struct Session {
    std::string did, handle, access, pds;
  };

  // Writes a post record and builds its public page address. A uri ending
  // ".../app.bsky.feed.post/xyz" gives "<web>/profile/<handle>/post/xyz". The cid goes into ref
  // for later replies.
  Result<PublishResult> create(const Session& s, const json::object& record) const {
    auto req = bearer_request("POST", s.pds + "/xrpc/com.atproto.repo.createRecord", s.access);
    json_body(req, json::object{{"repo", s.did}, {"collection", "app.bsky.feed.post"}, {"record", record}});
    auto r = http_.send(req);
    if (auto e = mapped(r)) return *e;
    auto o = parse_object(r->body);
    if (!o) return make_error("rejected", "Bluesky gave an answer that could not be read.");
    const std::string uri = str(*o, "uri");
    const std::string rkey = uri.substr(uri.rfind('/') + 1);
    PublishResult out{uri, web_ + "/profile/" + s.handle + "/post/" + rkey, {}, {}};
    out.ref["cid"] = str(*o, "cid");
    return out;
  }

  // A stored app password that no longer works means the user must reconnect, so "rejected"
  // becomes auth_expired. Other codes, such as "invalid", pass through unchanged.
  Result<Session> signed_in(const Credentials& c) const {
    auto s = session(c);
    if (!s && s.error().code == "rejected") {
      return make_error("auth_expired", "Bluesky rejected the app password. Reconnect the account.", s.error().status);
    }
    return s;
  }

  // Signs in at the configured base (the entryway). A 400 or 401 means wrong credentials, any
  // other failure is the network's, and the answer must contain both a did and an accessJwt.
  Result<Session> session(const Credentials& c) const {
    const std::string handle = normalize_bluesky_handle(c.handle);
    const std::string password = trim(c.app_password);
    if (handle.empty() || password.empty()) return make_error("invalid", "Enter the handle and the app password.");
    HttpRequest req;
    req.method = "POST";
    req.url = base_ + "/xrpc/com.atproto.server.createSession";
    json_body(req, json::object{{"identifier", handle}, {"password", password}});
    auto r = http_.send(req);
    if (r.ok() && (r->status == 401 || r->status == 400)) {
      return make_error("rejected", "Bluesky didn't accept that handle and app password.", r->status);
    }
    if (!r.ok() || !r->success()) return network_failure("Bluesky", r);
    auto o = parse_object(r->body);
    if (!o || str(*o, "accessJwt").empty() || str(*o, "did").empty()) {
      return make_error("rejected", "Bluesky gave an answer that could not be read.");
    }
    // The pds starts as the entryway and is replaced only by the scan below.
    Session s{str(*o, "did"), str(*o, "handle"), str(*o, "accessJwt"), base_};
    // The account's own server, when the entryway names one.
    if (auto* doc = o->if_contains("didDoc"); doc && doc->is_object()) {
      // Looks for the service entry whose id is "#atproto_pds". Its endpoint is used only if
      // check_web_url accepts it, and a later matching entry overrides an earlier one.
      if (auto* svc = doc->as_object().if_contains("service"); svc && svc->is_array()) {
        for (const auto& e : svc->as_array()) {
          if (e.is_object() && str(e.as_object(), "id") == "#atproto_pds") {
            auto ep = str(e.as_object(), "serviceEndpoint");
            if (check_web_url(ep).ok()) s.pds = strip_slash(ep);
          }
        }
      }
    }
    return s;
  }

  // A 401 during use means the session token failed, so auth_expired. A 400 is read for Bluesky's
  // error code and message to give a specific sentence. Everything else gets the common failure
  // words.
  std::optional<Error> mapped(const HttpResult& r) const {
    if (r.ok() && r->success()) return std::nullopt;
    if (r.ok() && r->status == 401) {
      return make_error("auth_expired", "Bluesky rejected the session. Reconnect the account.", 401);
    }
    if (r.ok() && r->status == 400) {
      auto o = parse_object(r->body);
      const std::string code = o ? str(*o, "error") : "";
      const std::string msg = o ? str(*o, "message") : "";
      if (code == "BlobTooLarge") return make_error("rejected", "An image is larger than Bluesky allows (about 1 MB).", 400);
      if (msg.find("graphemes") != std::string::npos || msg.find("too long") != std::string::npos) {
        return make_error("rejected", "The post is longer than Bluesky's 300 characters.", 400);
      }
      return make_error("rejected", "Bluesky refused the post" + (msg.empty() ? std::string(".") : ": " + msg), 400);
    }
    return network_failure("Bluesky", r);
  }

  const HttpClient& http_;
  std::string base_, web_;
};

}  // namespace

std::unique_ptr<NetworkAdapter> make_bluesky(const HttpClient& http, const NetworkEndpoints& e) {
  return std::make_unique<Bluesky>(http, e);
}

}  // namespace ztv::integrations::net
