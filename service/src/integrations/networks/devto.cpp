// Dev.to: the Forem API with a user's API key. A post is an article whose title is the caption's
// first line. The API has no comments; taking an article down unpublishes it.
#include <boost/json.hpp>

#include "networks/common.h"
#include "text.h"

namespace ztv::integrations::net {
namespace {

// Authenticates with the API key on every request; no session or publish state is kept.
class DevTo final : public NetworkAdapter {
 public:
  DevTo(const HttpClient& http, std::string base) : http_(http), base_(strip_slash(std::move(base))) {}
  std::string platform() const override { return "devto"; }

  // The key is trimmed before use and stored trimmed. A 401 or 403 here reads as "rejected"
  // because the key is being entered, not reconnected.
  Result<AccountIdentity> verify(const Credentials& c) const override {
    const std::string key = trim(c.access_token);
    if (key.empty()) return make_error("invalid", "Enter the API key.");
    auto r = http_.send(request("GET", "/api/users/me", key));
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

  // Without a title, the first line becomes the title and the rest the body. "Hello\nBody" gives
  // title "Hello" and body "Body". A one-line caption has an empty body, so the title doubles as
  // the body. An empty title fails before any request is sent.
  PublishStep publish(PublishCall& call) const override {
    const auto& v = call.variant;
    const std::string title = v.title.empty() ? first_line(v.text) : v.title;
    const std::string body = v.title.empty() ? rest_after_first_line(v.text) : v.text;
    if (title.empty()) {
      return PublishStep::failed(make_error("rejected", "Dev.to articles need a title: write it on the caption's first line."));
    }
    auto req = request("POST", "/api/articles", call.credentials.access_token);
    json::object article{{"title", title}, {"body_markdown", body.empty() ? title : body}, {"published", true}};
    if (!v.link.empty()) article["canonical_url"] = v.link;
    // Only the first media item is sent, and only if it is not a video; its url is passed for
    // Dev.to to fetch.
    if (!v.media.empty() && !v.media.front().video) article["main_image"] = v.media.front().url;
    json_body(req, json::object{{"article", article}});
    auto r = http_.send(req);
    if (auto e = mapped(r)) return PublishStep::failed(*e);
    auto o = parse_object(r->body);
    // An unreadable success answer still counts as done, with an empty id and url.
    return PublishStep::done(PublishResult{o ? str(*o, "id") : "", o ? str(*o, "url") : "", {}, {}});
  }

  // Takes an article down by setting published to false, not by deleting it.
  Status remove(const Credentials& c, const PublishResult& published) const override {
    auto req = request("PUT", "/api/articles/" + published.external_id, c.access_token);
    json_body(req, json::object{{"article", json::object{{"published", false}}}});
    auto r = http_.send(req);
    // Checked before mapped, which would otherwise report the 404 as refused; an article already
    // gone counts as taken down.
    if (r.ok() && r->status == 404) return Done{};
    if (auto e = mapped(r)) return *e;
    return Done{};
  }

 private:
  // Forem takes the key in an api-key header rather than as a bearer token; the Accept value
  // selects API version 1.
  HttpRequest request(const char* method, const std::string& path, const std::string& key) const {
    HttpRequest req;
    req.method = method;
    req.url = base_ + path;
    req.headers = {{"api-key", key}, {"Accept", "application/vnd.forem.api-v1+json"}};
    return req;
  }

  // During use, a 401 or 403 means the stored key stopped working, so auth_expired. A 422 carries
  // Dev.to's own error text when it gives one.
  std::optional<Error> mapped(const HttpResult& r) const {
    if (r.ok() && r->success()) return std::nullopt;
    if (r.ok() && (r->status == 401 || r->status == 403)) {
      return make_error("auth_expired", "Dev.to rejected the API key. Reconnect the account.", r->status);
    }
    if (r.ok() && r->status == 422) {
      auto o = parse_object(r->body);
      return make_error("rejected", "Dev.to refused the article" + (o && !str(*o, "error").empty() ? ": " + str(*o, "error") : std::string(".")), 422);
    }
    return network_failure("Dev.to", r);
  }

  const HttpClient& http_;
  std::string base_;
};

}  // namespace

std::unique_ptr<NetworkAdapter> make_devto(const HttpClient& http, const NetworkEndpoints& e) {
  return std::make_unique<DevTo>(http, e.devto);
}

}  // namespace ztv::integrations::net
