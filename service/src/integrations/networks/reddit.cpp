// Reddit: a script app signing in with the password grant; posts with /api/submit (a link post
// when the variant has a link, else a text post), replies with /api/comment, removal with /api/del.
#include <boost/json.hpp>

#include "networks/common.h"
#include "text.h"

namespace ztv::integrations::net {
namespace {

class Reddit final : public NetworkAdapter {
 public:
  Reddit(const HttpClient& http, std::string auth, std::string api)
      : http_(http), auth_(strip_slash(std::move(auth))), api_(strip_slash(std::move(api))) {}
  std::string platform() const override { return "reddit"; }

  Result<AccountIdentity> verify(const Credentials& c) const override {
    // Signs in first, then reads /api/v1/me with the token it got.
    auto token = login(c);
    if (!token) return token.error();
    auto r = http_.send(request(c, token.value(), "GET", "/api/v1/me"));
    if (!r.ok() || !r->success()) return network_failure("Reddit", r);
    auto o = parse_object(r->body);
    if (!o || str(*o, "name").empty()) return make_error("rejected", "Reddit gave an answer that could not be read.");
    AccountIdentity id;
    id.external_id = str(*o, "id");
    id.handle = str(*o, "name");
    id.display_name = "u/" + str(*o, "name");
    id.avatar_url = str(*o, "icon_img");
    id.credentials = c;
    // The stored fields are trimmed, except app_password, which keeps its exact value.
    for (auto* f : {&id.credentials.handle, &id.credentials.access_token, &id.credentials.instance, &id.credentials.account_ref}) {
      *f = trim(*f);
    }
    // A subreddit given as "/r/name" or "r/name", in any case, is kept as "name"; for example,
    // "/R/pics" becomes "pics".
    std::string sr = id.credentials.account_ref;
    if (lower(sr).rfind("/r/", 0) == 0) sr = sr.substr(3);
    if (lower(sr).rfind("r/", 0) == 0) sr = sr.substr(2);
    id.credentials.account_ref = sr;
    return id;
  }

  PublishStep publish(PublishCall& call) const override {
    const auto& c = call.credentials;
    const auto& v = call.variant;
    auto token = signed_in(c);
    if (!token) return PublishStep::failed(token.error());
    // Without a title, the caption's first line (capped at 300) becomes the title and the rest
    // becomes the body; with a title, the whole text is the body.
    const std::string title = v.title.empty() ? first_line(v.text, 300) : v.title;
    if (title.empty()) {
      return PublishStep::failed(make_error("rejected", "Reddit posts need a title: write it on the caption's first line."));
    }
    // An empty account_ref posts to the user's own profile, "u_" plus the user name.
    const std::string sr = c.account_ref.empty() ? "u_" + trim(c.handle) : c.account_ref;
    std::string body = "api_type=json&sr=" + form_escape(sr) + "&title=" + form_escape(title);
    // A link makes it a link post and the text is not sent; otherwise it is a self post.
    if (!v.link.empty()) {
      body += "&kind=link&url=" + form_escape(v.link);
    } else {
      body += "&kind=self&text=" + form_escape(v.title.empty() ? rest_after_first_line(v.text) : v.text);
    }
    auto j = call_json(c, token.value(), "/api/submit", body);
    if (!j) return PublishStep::failed(j.error());
    const auto* data = j->if_contains("data");
    // An answer without a data object still ends as done, with an empty result.
    if (data == nullptr || !data->is_object()) return PublishStep::done(PublishResult{});
    // The result's id is Reddit's "name" field, which comment and remove later send back as
    // thing_id and id.
    return PublishStep::done(PublishResult{str(data->as_object(), "name"), str(data->as_object(), "url"), {}, {}});
  }

  Result<PublishResult> comment(const Credentials& c, const PublishResult& parent, const std::string& text) const override {
    auto token = signed_in(c);
    if (!token) return token.error();
    auto j = call_json(c, token.value(), "/api/comment", form({{"api_type", "json"}, {"thing_id", parent.external_id}, {"text", text}}));
    if (!j) return j.error();
    // The answer lists the new comment under data.things[0].data.
    if (auto* d = j->if_contains("data"); d && d->is_object()) {
      if (auto* things = d->as_object().if_contains("things"); things && things->is_array() && !things->as_array().empty()) {
        const auto& t = things->as_array()[0];
        if (t.is_object() && t.as_object().contains("data") && t.at("data").is_object()) {
          const auto& td = t.at("data").as_object();
          return PublishResult{str(td, "name"), str(td, "permalink"), {}, {}};
        }
      }
    }
    return PublishResult{};
  }

  Status remove(const Credentials& c, const PublishResult& published) const override {
    auto token = signed_in(c);
    if (!token) return token.error();
    auto req = request(c, token.value(), "POST", "/api/del");
    form_body(req, form({{"id", published.external_id}}));
    auto r = http_.send(req);
    if (!r.ok() || !r->success()) return network_failure("Reddit", r);
    return Done{};
  }

 private:
  // Each request, login included, sends a user agent naming the signed-in user.
  static std::string agent(const Credentials& c) { return "server:zentrova:1.0 (by /u/" + trim(c.handle) + ")"; }

  HttpRequest request(const Credentials& c, const std::string& token, const char* method, const std::string& path) const {
    // bearer_request gives the token as a bearer header, and the Reddit user agent is added to it.
    auto req = bearer_request(method, api_ + path, token);
    req.headers.emplace_back("User-Agent", agent(c));
    return req;
  }

  // A form call answering Reddit's {"json": {"errors": [...], "data": {...}}}.
  Result<json::object> call_json(const Credentials& c, const std::string& token, const std::string& path, std::string body) const {
    auto req = request(c, token, "POST", path);
    form_body(req, std::move(body));
    auto r = http_.send(req);
    if (!r.ok() || !r->success()) return network_failure("Reddit", r);
    auto o = parse_object(r->body);
    // The body must hold a "json" object; anything else is reported as unreadable.
    if (!o || !o->if_contains("json") || !o->at("json").is_object()) {
      return make_error("rejected", "Reddit gave an answer that could not be read.");
    }
    const auto& j = o->at("json").as_object();
    // Only the first error is reported, using its second element as the reason. For example,
    // [["X","too long","title"]] gives "Reddit refused the post: too long".
    if (auto* errs = j.if_contains("errors"); errs && errs->is_array() && !errs->as_array().empty()) {
      const auto& e = errs->as_array().at(0);
      std::string why = e.is_array() && e.as_array().size() > 1 && e.as_array()[1].is_string() ? std::string(e.as_array()[1].as_string()) : "";
      return make_error("rejected", "Reddit refused the post" + (why.empty() ? std::string(".") : ": " + why));
    }
    // On success the inner json object is returned, so callers read "data" from it directly.
    return j;
  }

  // A rejected login becomes auth_expired so that a stored account prompts reconnecting; missing
  // fields (invalid) and network failures pass through unchanged.
  Result<std::string> signed_in(const Credentials& c) const {
    auto token = login(c);
    if (!token && token.error().code == "rejected") {
      return make_error("auth_expired", "Reddit rejected the login. Reconnect the account.");
    }
    return token;
  }

  Result<std::string> login(const Credentials& c) const {
    // Field mapping: handle holds the user name, app_password the password (untrimmed),
    // access_token the client id and instance the client secret.
    const std::string user = trim(c.handle), pass = c.app_password, id = trim(c.access_token), secret = trim(c.instance);
    if (user.empty() || pass.empty() || id.empty() || secret.empty()) {
      return make_error("invalid", "Enter the client id, client secret, user name and password.");
    }
    HttpRequest req;
    req.method = "POST";
    req.url = auth_ + "/api/v1/access_token";
    // The client id and secret go as HTTP Basic auth, and the user name and password go in the
    // form body.
    req.headers = {{"Authorization", "Basic " + base64(id + ":" + secret)}, {"User-Agent", agent(c)}};
    form_body(req, "grant_type=password&username=" + form_escape(user) + "&password=" + form_escape(pass));
    auto r = http_.send(req);
    // 401 or 403 here point at the app credentials; a wrong user name or password instead comes
    // back as an error field, or with no token, in a successful body.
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

}  // namespace

std::unique_ptr<NetworkAdapter> make_reddit(const HttpClient& http, const NetworkEndpoints& e) {
  return std::make_unique<Reddit>(http, e.reddit_auth, e.reddit_api);
}

}  // namespace ztv::integrations::net
