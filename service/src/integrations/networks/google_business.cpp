// Google Business Profile local posts (My Business API v4) on the account and location found when
// the account was connected: summary, a photo by address, and the button from the post's options
// (CALL has no address). Local posts have no comments; a post is deleted by its name.
#include <boost/json.hpp>

#include "networks/common.h"
#include "text.h"

namespace ztv::integrations::net {
namespace {

// Google Business adapter. It posts local posts under the account and location stored in
// credentials.extra and deletes them by resource name; it overrides neither verify nor comment.
class GoogleBusiness final : public NetworkAdapter {
 public:
  GoogleBusiness(const HttpClient& http, const NetworkEndpoints& e) : http_(http), api_(strip_slash(e.google_business_api)) {}
  std::string platform() const override { return "google_business"; }

  PublishStep publish(PublishCall& call) const override {
    const auto& c = call.credentials;
    const auto& v = call.variant;
    const std::string account = str(c.extra, "account"), location = str(c.extra, "location");
    // A missing account or location fails before any request is made.
    if (account.empty() || location.empty()) {
      return PublishStep::failed(make_error("rejected", "No business location was found for this Google account when it was connected. "
                                                        "Add a location in Google Business Profile, then reconnect the account."));
    }
    // The language is fixed to "en" and the topic to STANDARD for every post.
    json::object post{{"languageCode", "en"}, {"summary", v.text}, {"topicType", "STANDARD"}};
    // Only a first item that is not a video is attached. Videos and any further items are not
    // sent.
    if (!v.media.empty() && !v.media.front().video) {
      post["media"] = json::array{json::object{{"mediaFormat", "PHOTO"}, {"sourceUrl", v.media.front().url}}};
    }
    const std::string cta = option(v, "cta_type");
    if (!cta.empty()) {
      json::object button{{"actionType", cta}};
      if (cta != "CALL") {
        // The cta_url option wins over the variant's link. For example, cta_type LEARN_MORE with
        // no cta_url and link L uses L, and with neither the publish fails.
        const std::string url = option(v, "cta_url").empty() ? v.link : option(v, "cta_url");
        if (url.empty()) {
          return PublishStep::failed(make_error("rejected", "The Google Business button needs a link (every button except “Call now”)."));
        }
        button["url"] = url;
      }
      post["callToAction"] = button;
    }
    call.final_call();
    auto req = bearer_request("POST", api_ + "/v4/" + account + "/" + location + "/localPosts", c.access_token);
    json_body(req, post);
    auto r = http_.send(req);
    if (auto e = mapped(r)) return PublishStep::failed(*e);
    auto o = parse_object(r->body);
    // The name is required because it becomes the external id that remove builds its path from.
    if (!o || str(*o, "name").empty()) return PublishStep::failed(make_error("rejected", "Google Business gave an answer that could not be read."));
    return PublishStep::done(PublishResult{str(*o, "name"), str(*o, "searchUrl"), {}, {}});
  }

  Status remove(const Credentials& c, const PublishResult& published) const override {
    // external_id is the full resource name returned by publish, so the path is api_/v4/{name}. A
    // 404 counts as already deleted.
    auto r = http_.send(bearer_request("DELETE", api_ + "/v4/" + published.external_id, c.access_token));
    if (r.ok() && r->status == 404) return Done{};
    if (auto e = mapped(r)) return *e;
    return Done{};
  }

 private:
  static std::string option(const PublishVariant& v, const char* key) {
    // Returns the trimmed string, or empty when the key is absent or not a string.
    auto* o = v.options.if_contains(key);
    return o && o->is_string() ? trim(o->as_string()) : std::string();
  }

  // Checks in order: transport failure, 401, 429, then 5xx. Anything else is a rejection quoting
  // error.message, e.g. a 403 with message M gives "Google Business refused the post: M".
  std::optional<Error> mapped(const HttpResult& r) const {
    if (r.ok() && r->success()) return std::nullopt;
    if (!r.ok()) return network_failure("Google Business", r);
    auto o = parse_object(r->body);
    const std::string msg = o ? str_at(*o, {"error", "message"}) : "";
    if (r->status == 401) return make_error("auth_expired", "Google Business's sign-in expired — reconnect the account.", 401);
    if (r->status == 429) return rate_limited("Google Business", r.value());
    if (r->status >= 500) return network_failure("Google Business", r);
    return make_error("rejected", "Google Business refused the post" + (msg.empty() ? std::string(".") : ": " + msg), r->status);
  }

  const HttpClient& http_;
  std::string api_;
};

}  // namespace

std::unique_ptr<NetworkAdapter> make_google_business(const HttpClient& http, const NetworkEndpoints& e) {
  return std::make_unique<GoogleBusiness>(http, e);
}

}  // namespace ztv::integrations::net
