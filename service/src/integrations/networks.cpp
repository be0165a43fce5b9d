#include "networks.h"

#include <boost/json.hpp>
#include <boost/url.hpp>
#include <cctype>
#include <chrono>
#include <ctime>
#include <cstring>
#include <algorithm>
#include <optional>
#include <sodium.h>
#include <thread>

#include "network_delete.h"
#include "nostr.h"
#include "text.h"

namespace ztv::integrations {
namespace {

namespace json = boost::json;

std::optional<json::object> parse_object(const std::string& body) {
  boost::system::error_code ec;
  auto v = json::parse(body, ec);
  if (ec || !v.is_object()) return std::nullopt;
  return v.as_object();
}

std::string str(const json::object& o, const char* key) {
  auto* v = o.if_contains(key);
  if (v == nullptr) return {};
  if (v->is_string()) return std::string(v->as_string());
  if (v->is_int64()) return std::to_string(v->as_int64());
  if (v->is_uint64()) return std::to_string(v->as_uint64());
  return {};
}

std::string iso_now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  char out[40];
  std::snprintf(out, sizeof out, "%s.%03lldZ", buf, static_cast<long long>(ms));
  return out;
}

std::string first_line(const std::string& text) {
  std::string line = trim(text.substr(0, text.find('\n')));
  if (line.size() > 250) line.resize(250);
  return line;
}

std::string rest_after_first_line(const std::string& text) {
  auto nl = text.find('\n');
  return nl == std::string::npos ? std::string() : trim(text.substr(nl + 1));
}

std::string random_key() {
  unsigned char b[16];
  randombytes_buf(b, sizeof b);
  static const char* d = "0123456789abcdef";
  std::string s;
  for (auto c : b) {
    s.push_back(d[c >> 4]);
    s.push_back(d[c & 15]);
  }
  return s;
}

// An id that goes into an address's path as it is (no '/', '?', '%' or the like).
bool plain_id(const std::string& id) {
  return !id.empty() && id.size() <= 100 && std::all_of(id.begin(), id.end(), [](char ch) {
    return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-';
  });
}

// Common words for failures that are the network's, not the user's.
Error network_failure(const std::string& label, const HttpResult& r) {
  if (!r.ok()) {
    if (r.error().code == "blocked_address") return r.error();
    return make_error("network_unreachable", "Couldn't reach " + label + ": " + r.error().message);
  }
  if (r->status == 429) return make_error("rate_limited", label + " is limiting requests right now. Try again later.", 429);
  if (r->status >= 500) return make_error("network_down", label + " had a problem answering. Try again later.", r->status);
  return make_error("rejected", label + " refused the request.", r->status);
}

// ---------------- Mastodon ----------------

class Mastodon final : public NetworkAdapter {
 public:
  explicit Mastodon(const HttpClient& http) : http_(http) {}
  std::string platform() const override { return "mastodon"; }

  Result<AccountIdentity> verify(const Credentials& c) const override {
    auto base = normalize_mastodon_instance(c.instance);
    if (!base) return base.error();
    if (trim(c.access_token).empty()) return make_error("invalid", "Enter the access token.");
    HttpRequest req;
    req.url = base.value() + "/api/v1/accounts/verify_credentials";
    req.headers = {{"Authorization", "Bearer " + trim(c.access_token)}, {"Accept", "application/json"}};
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
    const std::string host = check_web_url(base.value()).ok() ? check_web_url(base.value()).value() : "";
    id.handle = str(*o, "username") + "@" + host;
    id.display_name = str(*o, "display_name");
    id.avatar_url = str(*o, "avatar");
    id.inbox = true;
    id.dms = true;
    id.credentials = c;
    id.credentials.instance = base.value();
    id.credentials.access_token = trim(c.access_token);
    return id;
  }

  Result<PublishResult> publish(const Credentials& c, const PublishVariant& v) const override {
    const std::string base = strip_slash(c.instance);
    const std::pair<std::string, std::string> auth{"Authorization", "Bearer " + c.access_token};
    json::array media_ids;
    for (const auto& m : v.media) {
      HttpRequest up;
      up.method = "POST";
      up.url = base + "/api/v2/media";
      up.headers = {auth};
      up.multipart = {{"file", m.data, m.filename.empty() ? "upload" : m.filename, m.mime_type}};
      if (!m.alt.empty()) up.multipart.push_back({"description", m.alt, "", ""});
      up.timeout = std::chrono::seconds(120);
      up.max_response_bytes = 1 << 20;
      auto r = http_.send(up);
      if (auto e = mapped(r, "uploading an image")) return *e;
      auto o = parse_object(r->body);
      if (!o || str(*o, "id").empty()) return make_error("rejected", "Mastodon did not accept the image.");
      // 202: the instance is still processing; wait briefly until it has a URL.
      if (r->status == 202) {
        for (int i = 0; i < 10; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(500 * (i + 1)));
          HttpRequest poll;
          poll.url = base + "/api/v1/media/" + str(*o, "id");
          poll.headers = {auth};
          auto p = http_.send(poll);
          if (p.ok() && p->status == 200) break;
        }
      }
      media_ids.push_back(json::string(str(*o, "id")));
    }
    json::object body{{"status", v.link.empty() || v.text.find(v.link) != std::string::npos ? v.text : v.text + "\n\n" + v.link},
                      {"visibility", "public"}};
    if (!media_ids.empty()) body["media_ids"] = media_ids;
    HttpRequest req;
    req.method = "POST";
    req.url = base + "/api/v1/statuses";
    req.headers = {auth, {"Content-Type", "application/json"}, {"Idempotency-Key", random_key()}};
    req.body = json::serialize(body);
    auto r = http_.send(req);
    if (auto e = mapped(r, "posting")) return *e;
    auto o = parse_object(r->body);
    if (!o) return make_error("rejected", "Mastodon gave an answer that could not be read.");
    return PublishResult{str(*o, "id"), str(*o, "url")};
  }

  Status remove(const Credentials& c, const std::string& id) const {
    HttpRequest req;
    req.method = "DELETE";
    if (!plain_id(id)) return make_error("invalid", "Zentrova has no Mastodon id for this post.");
    req.url = strip_slash(c.instance) + "/api/v1/statuses/" + id;
    req.headers = {{"Authorization", "Bearer " + c.access_token}, {"Accept", "application/json"}};
    auto r = http_.send(req);
    if (r.ok() && r->status == 404) return Done{};  // already gone
    if (auto e = mapped(r, "deleting it")) return *e;
    return Done{};
  }

 private:
  std::optional<Error> mapped(const HttpResult& r, const std::string& doing) const {
    if (r.ok() && r->success()) return std::nullopt;
    if (r.ok() && (r->status == 401 || r->status == 403)) {
      return make_error("auth_expired", "Mastodon rejected the access token. Reconnect the account.", r->status);
    }
    if (r.ok() && r->status == 422) {
      auto o = parse_object(r->body);
      std::string why = o ? str(*o, "error") : std::string();
      if (why.rfind("Validation failed: ", 0) == 0) why = why.substr(19);
      return make_error("rejected", "Mastodon refused the post while " + doing + (why.empty() ? "." : ": " + why), 422);
    }
    return network_failure("Mastodon", r);
  }
  const HttpClient& http_;
};

// ---------------- Bluesky ----------------

class Bluesky final : public NetworkAdapter {
 public:
  Bluesky(const HttpClient& http, std::string base) : http_(http), base_(strip_slash(std::move(base))) {}
  std::string platform() const override { return "bluesky"; }

  Result<AccountIdentity> verify(const Credentials& c) const override {
    auto s = session(c);
    if (!s) return s.error();
    AccountIdentity id;
    id.external_id = s->did;
    id.handle = s->handle;
    HttpRequest req;
    req.url = s->pds + "/xrpc/app.bsky.actor.getProfile?actor=" + s->did;
    req.headers = {{"Authorization", "Bearer " + s->access}};
    auto r = http_.send(req);
    if (r.ok() && r->success()) {
      if (auto o = parse_object(r->body)) {
        id.display_name = str(*o, "displayName");
        id.avatar_url = str(*o, "avatar");
      }
    }
    id.inbox = true;
    id.credentials = c;
    id.credentials.handle = s->handle;
    id.credentials.app_password = trim(c.app_password);
    id.credentials.extra["did"] = s->did;
    return id;
  }

  Result<PublishResult> publish(const Credentials& c, const PublishVariant& v) const override {
    auto s = session(c);
    if (!s) {
      if (s.error().code == "rejected") {
        return make_error("auth_expired", "Bluesky rejected the app password. Reconnect the account.", s.error().status);
      }
      return s.error();
    }
    const std::pair<std::string, std::string> auth{"Authorization", "Bearer " + s->access};
    json::array images;
    for (const auto& m : v.media) {
      if (images.size() >= 4) break;
      HttpRequest up;
      up.method = "POST";
      up.url = s->pds + "/xrpc/com.atproto.repo.uploadBlob";
      up.headers = {auth, {"Content-Type", m.mime_type.empty() ? "application/octet-stream" : m.mime_type}};
      up.body = m.data;
      up.timeout = std::chrono::seconds(120);
      auto r = http_.send(up);
      if (auto e = mapped(r)) return *e;
      auto o = parse_object(r->body);
      if (!o || !o->if_contains("blob")) return make_error("rejected", "Bluesky did not accept the image.");
      images.push_back(json::object{{"alt", m.alt}, {"image", o->at("blob")}});
    }
    json::object record{{"$type", "app.bsky.feed.post"}, {"text", v.text}, {"createdAt", iso_now()}};
    if (!images.empty()) record["embed"] = json::object{{"$type", "app.bsky.embed.images"}, {"images", images}};
    json::object body{{"repo", s->did}, {"collection", "app.bsky.feed.post"}, {"record", record}};
    HttpRequest req;
    req.method = "POST";
    req.url = s->pds + "/xrpc/com.atproto.repo.createRecord";
    req.headers = {auth, {"Content-Type", "application/json"}};
    req.body = json::serialize(body);
    auto r = http_.send(req);
    if (auto e = mapped(r)) return *e;
    auto o = parse_object(r->body);
    if (!o) return make_error("rejected", "Bluesky gave an answer that could not be read.");
    const std::string uri = str(*o, "uri");
    const std::string rkey = uri.substr(uri.rfind('/') + 1);
    return PublishResult{uri, "https://bsky.app/profile/" + s->handle + "/post/" + rkey};
  }

  // Removes a record this account wrote; `uri` is the at:// address publishing returned.
  Status remove(const Credentials& c, const std::string& uri) const {
    auto s = session(c);
    if (!s) {
      if (s.error().code == "rejected") {
        return make_error("auth_expired", "Bluesky rejected the app password. Reconnect the account.", s.error().status);
      }
      return s.error();
    }
    const auto slash = uri.rfind('/');
    if (uri.rfind("at://", 0) != 0 || slash == std::string::npos || slash + 1 >= uri.size()) {
      return make_error("invalid", "Zentrova has no Bluesky address for this post.");
    }
    HttpRequest req;
    req.method = "POST";
    req.url = s->pds + "/xrpc/com.atproto.repo.deleteRecord";
    req.headers = {{"Authorization", "Bearer " + s->access}, {"Content-Type", "application/json"}};
    req.body = json::serialize(
        json::object{{"repo", s->did}, {"collection", "app.bsky.feed.post"}, {"rkey", uri.substr(slash + 1)}});
    auto r = http_.send(req);
    if (auto e = mapped(r)) return *e;
    return Done{};
  }

 private:
  struct Session {
    std::string did, handle, access, pds;
  };

  Result<Session> session(const Credentials& c) const {
    const std::string handle = normalize_bluesky_handle(c.handle);
    const std::string password = trim(c.app_password);
    if (handle.empty() || password.empty()) return make_error("invalid", "Enter the handle and the app password.");
    HttpRequest req;
    req.method = "POST";
    req.url = base_ + "/xrpc/com.atproto.server.createSession";
    req.headers = {{"Content-Type", "application/json"}};
    req.body = json::serialize(json::object{{"identifier", handle}, {"password", password}});
    auto r = http_.send(req);
    if (r.ok() && (r->status == 401 || r->status == 400)) {
      return make_error("rejected", "Bluesky didn't accept that handle and app password.", r->status);
    }
    if (!r.ok() || !r->success()) return network_failure("Bluesky", r);
    auto o = parse_object(r->body);
    if (!o || str(*o, "accessJwt").empty() || str(*o, "did").empty()) {
      return make_error("rejected", "Bluesky gave an answer that could not be read.");
    }
    Session s{str(*o, "did"), str(*o, "handle"), str(*o, "accessJwt"), base_};
    // A session may name the account's own data server; posts go there.
    if (auto* doc = o->if_contains("didDoc"); doc && doc->is_object()) {
      if (auto* svc = doc->as_object().if_contains("service"); svc && svc->is_array()) {
        for (const auto& e : svc->as_array()) {
          if (e.is_object() && str(e.as_object(), "id") == "#atproto_pds") {
            const std::string ep = str(e.as_object(), "serviceEndpoint");
            if (check_web_url(ep).ok()) s.pds = strip_slash(ep);
          }
        }
      }
    }
    return s;
  }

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
  std::string base_;
};

// ---------------- Discord webhooks ----------------

class Discord final : public NetworkAdapter {
 public:
  Discord(const HttpClient& http, std::vector<std::string> prefixes) : http_(http), prefixes_(std::move(prefixes)) {}
  std::string platform() const override { return "discord"; }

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
    id.handle = str(*o, "name").empty() ? "webhook-" + id.external_id : str(*o, "name");
    id.display_name = str(*o, "name");
    id.credentials = c;
    id.credentials.access_token = url.value();
    id.credentials.extra["channel_id"] = str(*o, "channel_id");
    return id;
  }

  Result<PublishResult> publish(const Credentials& c, const PublishVariant& v) const override {
    auto url = webhook(c.access_token);
    if (!url) return url.error();
    HttpRequest req;
    req.method = "POST";
    req.url = url.value() + "?wait=true";
    std::string content = v.text;
    if (!v.link.empty() && content.find(v.link) == std::string::npos) content += "\n" + v.link;
    json::object payload{{"content", content}};
    if (v.media.empty()) {
      req.headers = {{"Content-Type", "application/json"}};
      req.body = json::serialize(payload);
    } else {
      req.multipart.push_back({"payload_json", json::serialize(payload), "", "application/json"});
      for (size_t i = 0; i < v.media.size() && i < 10; ++i) {
        const auto& m = v.media[i];
        req.multipart.push_back({"files[" + std::to_string(i) + "]", m.data, m.filename.empty() ? "file" + std::to_string(i) : m.filename, m.mime_type});
      }
      req.timeout = std::chrono::seconds(120);
    }
    auto r = http_.send(req);
    if (r.ok() && (r->status == 401 || r->status == 404)) {
      return make_error("auth_expired", "The Discord webhook no longer exists. Reconnect with a new webhook.", r->status);
    }
    if (r.ok() && r->status == 400) {
      auto o = parse_object(r->body);
      return make_error("rejected", "Discord refused the message" + (o && !str(*o, "message").empty() ? ": " + str(*o, "message") : std::string(".")), 400);
    }
    if (!r.ok() || !r->success()) return network_failure("Discord", r);
    auto o = parse_object(r->body);
    return PublishResult{o ? str(*o, "id") : std::string(), ""};
  }

  Status remove(const Credentials& c, const std::string& message_id) const {
    auto url = webhook(c.access_token);
    if (!url) return url.error();
    HttpRequest req;
    req.method = "DELETE";
    if (!plain_id(message_id)) return make_error("invalid", "Zentrova has no Discord message id for this post.");
    req.url = url.value() + "/messages/" + message_id;
    auto r = http_.send(req);
    if (r.ok() && r->status == 404) {
      // 10008: the message is gone already; anything else means the webhook is.
      auto o = parse_object(r->body);
      if (o && str(*o, "code") == "10008") return Done{};
      return make_error("auth_expired", "The Discord webhook no longer exists. Reconnect with a new webhook.", 404);
    }
    if (r.ok() && r->status == 401) {
      return make_error("auth_expired", "The Discord webhook no longer exists. Reconnect with a new webhook.", 401);
    }
    if (!r.ok() || !r->success()) return network_failure("Discord", r);
    return Done{};
  }

 private:
  Result<std::string> webhook(const std::string& input) const {
    const std::string url = trim(input);
    auto parsed = boost::urls::parse_uri(url);
    bool prefix_ok = false;
    for (const auto& p : prefixes_) {
      if (lower(url).rfind(lower(p), 0) == 0) prefix_ok = true;
    }
    if (!parsed || !prefix_ok || parsed->has_query() || parsed->has_fragment()) {
      return make_error("invalid", "That is not a Discord webhook address (it starts with https://discord.com/api/webhooks/).");
    }
    // The rest must be {id}/{token}.
    std::string tail;
    for (const auto& p : prefixes_) {
      if (lower(url).rfind(lower(p), 0) == 0) tail = url.substr(p.size());
    }
    const auto slash = tail.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 >= tail.size() ||
        tail.find('/', slash + 1) != std::string::npos ||
        !std::all_of(tail.begin(), tail.begin() + static_cast<long>(slash), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); })) {
      return make_error("invalid", "That Discord webhook address is incomplete; copy it again from Discord.");
    }
    return url;
  }
  const HttpClient& http_;
  std::vector<std::string> prefixes_;
};

// ---------------- Dev.to ----------------

class DevTo final : public NetworkAdapter {
 public:
  DevTo(const HttpClient& http, std::string base) : http_(http), base_(strip_slash(std::move(base))) {}
  std::string platform() const override { return "devto"; }

  Result<AccountIdentity> verify(const Credentials& c) const override {
    const std::string key = trim(c.access_token);
    if (key.empty()) return make_error("invalid", "Enter the API key.");
    HttpRequest req;
    req.url = base_ + "/api/users/me";
    req.headers = {{"api-key", key}, {"Accept", "application/vnd.forem.api-v1+json"}};
    auto r = http_.send(req);
    if (r.ok() && (r->status == 401 || r->status == 403)) return make_error("rejected", "Dev.to rejected the API key.", r->status);
    if (!r.ok() || !r->success()) return network_failure("Dev.to", r);
    auto o = parse_object(r->body);
    if (!o || str(*o, "username").empty()) return make_error("rejected", "Dev.to gave an answer that could not be read.");
    AccountIdentity id;
    id.external_id = str(*o, "id");
    id.handle = str(*o, "username");
    id.display_name = str(*o, "name");
    id.avatar_url = str(*o, "profile_image");
    id.credentials = c;
    id.credentials.access_token = key;
    return id;
  }

  Result<PublishResult> publish(const Credentials& c, const PublishVariant& v) const override {
    const std::string title = v.title.empty() ? first_line(v.text) : v.title;
    const std::string body = v.title.empty() ? rest_after_first_line(v.text) : v.text;
    if (title.empty()) return make_error("rejected", "Dev.to articles need a title: write it on the caption's first line.");
    HttpRequest req;
    req.method = "POST";
    req.url = base_ + "/api/articles";
    req.headers = {{"api-key", c.access_token}, {"Content-Type", "application/json"},
                   {"Accept", "application/vnd.forem.api-v1+json"}};
    json::object article{{"title", title}, {"body_markdown", body.empty() ? title : body}, {"published", true}};
    if (!v.link.empty()) article["canonical_url"] = v.link;
    req.body = json::serialize(json::object{{"article", article}});
    auto r = http_.send(req);
    if (r.ok() && (r->status == 401 || r->status == 403)) return make_error("auth_expired", "Dev.to rejected the API key. Reconnect the account.", r->status);
    if (r.ok() && r->status == 422) {
      auto o = parse_object(r->body);
      return make_error("rejected", "Dev.to refused the article" + (o && !str(*o, "error").empty() ? ": " + str(*o, "error") : std::string(".")), 422);
    }
    if (!r.ok() || !r->success()) return network_failure("Dev.to", r);
    auto o = parse_object(r->body);
    return PublishResult{o ? str(*o, "id") : "", o ? str(*o, "url") : ""};
  }

 private:
  const HttpClient& http_;
  std::string base_;
};

// ---------------- Reddit (script app, password grant) ----------------

std::string form_escape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

std::string base64(const std::string& s) {
  std::string out(sodium_base64_encoded_len(s.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(s.data()), s.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

class Reddit final : public NetworkAdapter {
 public:
  Reddit(const HttpClient& http, std::string auth, std::string api)
      : http_(http), auth_(strip_slash(std::move(auth))), api_(strip_slash(std::move(api))) {}
  std::string platform() const override { return "reddit"; }

  Result<AccountIdentity> verify(const Credentials& c) const override {
    auto token = login(c);
    if (!token) return token.error();
    HttpRequest req;
    req.url = api_ + "/api/v1/me";
    req.headers = {{"Authorization", "Bearer " + token.value()}, {"User-Agent", agent(c)}};
    auto r = http_.send(req);
    if (!r.ok() || !r->success()) return network_failure("Reddit", r);
    auto o = parse_object(r->body);
    if (!o || str(*o, "name").empty()) return make_error("rejected", "Reddit gave an answer that could not be read.");
    AccountIdentity id;
    id.external_id = str(*o, "id");
    id.handle = str(*o, "name");
    id.display_name = "u/" + str(*o, "name");
    id.avatar_url = str(*o, "icon_img");
    id.credentials = c;
    for (auto* f : {&id.credentials.handle, &id.credentials.access_token, &id.credentials.instance, &id.credentials.account_ref}) {
      *f = trim(*f);
    }
    std::string sr = id.credentials.account_ref;
    if (lower(sr).rfind("/r/", 0) == 0) sr = sr.substr(3);
    if (lower(sr).rfind("r/", 0) == 0) sr = sr.substr(2);
    id.credentials.account_ref = sr;
    return id;
  }

  Result<PublishResult> publish(const Credentials& c, const PublishVariant& v) const override {
    auto token = login(c);
    if (!token) {
      if (token.error().code == "rejected") return make_error("auth_expired", "Reddit rejected the login. Reconnect the account.");
      return token.error();
    }
    const std::string title = v.title.empty() ? first_line(v.text) : v.title;
    if (title.empty()) return make_error("rejected", "Reddit posts need a title: write it on the caption's first line.");
    const std::string sr = c.account_ref.empty() ? "u_" + trim(c.handle) : c.account_ref;
    std::string form = "api_type=json&sr=" + form_escape(sr) + "&title=" + form_escape(title);
    if (!v.link.empty()) {
      form += "&kind=link&url=" + form_escape(v.link);
    } else {
      form += "&kind=self&text=" + form_escape(v.title.empty() ? rest_after_first_line(v.text) : v.text);
    }
    HttpRequest req;
    req.method = "POST";
    req.url = api_ + "/api/submit";
    req.headers = {{"Authorization", "Bearer " + token.value()}, {"User-Agent", agent(c)},
                   {"Content-Type", "application/x-www-form-urlencoded"}};
    req.body = form;
    auto r = http_.send(req);
    if (!r.ok() || !r->success()) return network_failure("Reddit", r);
    auto o = parse_object(r->body);
    if (!o || !o->if_contains("json") || !o->at("json").is_object()) return make_error("rejected", "Reddit gave an answer that could not be read.");
    const auto& j = o->at("json").as_object();
    if (auto* errs = j.if_contains("errors"); errs && errs->is_array() && !errs->as_array().empty()) {
      const auto& e = errs->as_array().at(0);
      std::string why = e.is_array() && e.as_array().size() > 1 && e.as_array()[1].is_string() ? std::string(e.as_array()[1].as_string()) : "";
      return make_error("rejected", "Reddit refused the post" + (why.empty() ? std::string(".") : ": " + why));
    }
    const auto* data = j.if_contains("data");
    if (data == nullptr || !data->is_object()) return PublishResult{};
    return PublishResult{str(data->as_object(), "name"), str(data->as_object(), "url")};
  }

  // `fullname` is the thing's "t3_…" name publishing returned.
  Status remove(const Credentials& c, const std::string& fullname) const {
    auto token = login(c);
    if (!token) {
      if (token.error().code == "rejected") return make_error("auth_expired", "Reddit rejected the login. Reconnect the account.");
      return token.error();
    }
    HttpRequest req;
    req.method = "POST";
    req.url = api_ + "/api/del";
    req.headers = {{"Authorization", "Bearer " + token.value()}, {"User-Agent", agent(c)},
                   {"Content-Type", "application/x-www-form-urlencoded"}};
    req.body = "id=" + form_escape(fullname);
    auto r = http_.send(req);
    if (!r.ok() || !r->success()) return network_failure("Reddit", r);
    return Done{};
  }

 private:
  static std::string agent(const Credentials& c) { return "server:zentrova:1.0 (by /u/" + trim(c.handle) + ")"; }

  Result<std::string> login(const Credentials& c) const {
    const std::string user = trim(c.handle), pass = c.app_password, id = trim(c.access_token), secret = trim(c.instance);
    if (user.empty() || pass.empty() || id.empty() || secret.empty()) {
      return make_error("invalid", "Enter the client id, client secret, user name and password.");
    }
    HttpRequest req;
    req.method = "POST";
    req.url = auth_ + "/api/v1/access_token";
    req.headers = {{"Authorization", "Basic " + base64(id + ":" + secret)}, {"User-Agent", agent(c)},
                   {"Content-Type", "application/x-www-form-urlencoded"}};
    req.body = "grant_type=password&username=" + form_escape(user) + "&password=" + form_escape(pass);
    auto r = http_.send(req);
    if (r.ok() && (r->status == 401 || r->status == 403)) {
      return make_error("rejected", "Reddit rejected the app's client id or secret.", r->status);
    }
    if (!r.ok() || !r->success()) return network_failure("Reddit", r);
    auto o = parse_object(r->body);
    if (!o) return make_error("rejected", "Reddit gave an answer that could not be read.");
    if (!str(*o, "error").empty() || str(*o, "access_token").empty()) {
      return make_error("rejected", "Reddit rejected the user name or password (two-factor sign-in must be off).");
    }
    return str(*o, "access_token");
  }

  const HttpClient& http_;
  std::string auth_, api_;
};

// ---------------- Nostr (pasted key) ----------------

class Nostr final : public NetworkAdapter {
 public:
  std::string platform() const override { return "nostr"; }
  Result<AccountIdentity> verify(const Credentials& c) const override {
    auto keys = nostr_from_secret(c.app_password);
    if (!keys) return keys.error();
    auto relays = nostr_parse_relays(c.account_ref);
    if (!relays) return relays.error();
    AccountIdentity id;
    id.external_id = keys->pubkey_hex;
    id.handle = keys->npub;
    id.credentials = c;
    id.credentials.app_password = keys->nsec;
    json::array rl;
    for (const auto& r : relays->empty() ? nostr_default_relays() : relays.value()) rl.push_back(json::string(r));
    id.credentials.extra["relays"] = rl;
    id.credentials.account_ref.clear();
    return id;
  }
};

// ---------------- Meta pasted tokens (Facebook Page, Instagram, Threads) ----------------

class MetaToken final : public NetworkAdapter {
 public:
  MetaToken(const HttpClient& http, std::string platform, std::string base)
      : http_(http), platform_(std::move(platform)), base_(strip_slash(std::move(base))) {}
  std::string platform() const override { return platform_; }

  Result<AccountIdentity> verify(const Credentials& c) const override {
    const std::string token = trim(c.access_token);
    std::string ref = trim(c.account_ref);
    if (token.empty()) return make_error("invalid", "Enter the access token.");
    if (ref.empty() && platform_ != "threads") return make_error("invalid", "Enter the ID.");
    if (ref.empty()) ref = "me";
    if (ref != "me" && !std::all_of(ref.begin(), ref.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); })) {
      return make_error("invalid", "The ID is a number.");
    }
    const char* fields = platform_ == "facebook" ? "id,name,picture" : platform_ == "instagram" ? "id,username,name,profile_picture_url"
                                                                                                  : "id,username,threads_profile_picture_url";
    HttpRequest req;
    req.url = base_ + "/" + ref + "?fields=" + fields;
    req.headers = {{"Authorization", "Bearer " + token}};
    auto r = http_.send(req);
    if (r.ok() && (r->status == 400 || r->status == 401 || r->status == 403)) {
      return make_error("rejected", "Meta rejected the token or the ID.", r->status);
    }
    if (!r.ok() || !r->success()) return network_failure("Meta", r);
    auto o = parse_object(r->body);
    if (!o || str(*o, "id").empty()) return make_error("rejected", "Meta gave an answer that could not be read.");
    AccountIdentity id;
    id.external_id = str(*o, "id");
    id.handle = !str(*o, "username").empty() ? str(*o, "username") : str(*o, "name");
    id.display_name = str(*o, "name");
    id.avatar_url = !str(*o, "profile_picture_url").empty() ? str(*o, "profile_picture_url") : str(*o, "threads_profile_picture_url");
    id.inbox = platform_ != "threads";
    id.dms = platform_ != "threads";
    id.credentials = c;
    id.credentials.access_token = token;
    id.credentials.account_ref = id.external_id;
    return id;
  }

 private:
  const HttpClient& http_;
  std::string platform_, base_;
};

}  // namespace

Result<PublishResult> NetworkAdapter::publish(const Credentials&, const PublishVariant&) const {
  return make_error("unsupported", "Publishing to this network is not available yet.");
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
  auto u = boost::urls::parse_uri(s);
  std::string out = lower(u->scheme()) + "://" + std::string(u->encoded_authority());
  if (out.find('@') != std::string::npos) return make_error("invalid", "That is not an instance address (for example mastodon.social).");
  return lower(out);
}

std::string normalize_bluesky_handle(std::string_view input) {
  std::string s = lower(trim(input));
  if (!s.empty() && s.front() == '@') s.erase(0, 1);
  if (s.rfind("did:", 0) == 0) return s;
  if (!s.empty() && s.find('.') == std::string::npos && s.find('@') == std::string::npos) s += ".bsky.social";
  return s;
}

bool can_delete_published(std::string_view platform) {
  return platform == "mastodon" || platform == "bluesky" || platform == "discord" || platform == "reddit";
}

Status delete_published(std::string_view platform, const HttpClient& http, const NetworkEndpoints& e,
                        const Credentials& credentials, const std::string& external_id) {
  if (external_id.empty()) return make_error("invalid", "Zentrova has no record of this post on the network.");
  if (platform == "mastodon") return Mastodon(http).remove(credentials, external_id);
  if (platform == "bluesky") return Bluesky(http, e.bluesky).remove(credentials, external_id);
  if (platform == "discord") return Discord(http, e.discord_webhook_prefixes).remove(credentials, external_id);
  if (platform == "reddit") return Reddit(http, e.reddit_auth, e.reddit_api).remove(credentials, external_id);
  return make_error("unsupported", "Deleting posts from this network is not available yet.");
}

std::unique_ptr<NetworkAdapter> make_network_adapter(std::string_view platform, const HttpClient& http,
                                                     const NetworkEndpoints& e) {
  if (platform == "mastodon") return std::make_unique<Mastodon>(http);
  if (platform == "bluesky") return std::make_unique<Bluesky>(http, e.bluesky);
  if (platform == "discord") return std::make_unique<Discord>(http, e.discord_webhook_prefixes);
  if (platform == "devto") return std::make_unique<DevTo>(http, e.devto);
  if (platform == "reddit") return std::make_unique<Reddit>(http, e.reddit_auth, e.reddit_api);
  if (platform == "nostr") return std::make_unique<Nostr>();
  if (platform == "facebook") return std::make_unique<MetaToken>(http, "facebook", e.graph);
  if (platform == "instagram") return std::make_unique<MetaToken>(http, "instagram", e.graph);
  if (platform == "threads") return std::make_unique<MetaToken>(http, "threads", e.threads_graph);
  return nullptr;
}

}  // namespace ztv::integrations
