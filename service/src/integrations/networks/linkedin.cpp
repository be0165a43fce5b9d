// LinkedIn member posts through the versioned REST API (LinkedIn-Version and Rest.li 2.0.0
// headers): images registered with initializeUpload and PUT to the address LinkedIn gives (their
// urns kept in the publish state), one image or a multiImage of 2-20, the post's id read from the
// x-restli-id header. Commentary is "little text": its reserved characters are escaped, hashtags
// written as LinkedIn's hashtag template.
#include <boost/json.hpp>

#include "networks/common.h"
#include "text.h"

namespace ztv::integrations::net {
namespace {

// Reserved characters of LinkedIn's little text format.
constexpr std::string_view kReserved = "|{}@[]()<>#\\*_~";

}  // namespace

// Escapes every reserved character with a backslash and turns "#word" into LinkedIn's hashtag
// template. For example "Hi #ai_news (beta)" becomes "Hi {hashtag|\#|ai\_news} \(beta\)". A '#'
// not followed by a letter, digit or underscore is escaped as "\#".
std::string linkedin_commentary(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '#' && i + 1 < text.size() && (std::isalnum(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '_')) {
      std::size_t end = i + 1;
      while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
      std::string tag;
      for (std::size_t k = i + 1; k < end; ++k) {
        // Underscore is reserved, so it is escaped even inside the tag.
        if (kReserved.find(text[k]) != std::string_view::npos) tag += '\\';
        tag += text[k];
      }
      out += "{hashtag|\\#|" + tag + "}";
      // Setting i to the tag's last index lets the loop's ++i land on the first character after
      // the tag.
      i = end - 1;
      continue;
    }
    if (kReserved.find(ch) != std::string_view::npos) out += '\\';
    out += ch;
  }
  return out;
}

namespace {

// LinkedIn adapter. publish uploads images first, then creates the post, and comment and remove
// address posts by the urn taken from the x-restli-id header.
class LinkedIn final : public NetworkAdapter {
 public:
  LinkedIn(const HttpClient& http, const NetworkEndpoints& e)
      : http_(http), api_(strip_slash(e.linkedin_api)), web_(strip_slash(e.linkedin_web)), version_(e.linkedin_version) {}
  std::string platform() const override { return "linkedin"; }

  PublishStep publish(PublishCall& call) const override {
    const auto& c = call.credentials;
    const auto& v = call.variant;
    auto& s = call.state;
    // Only the first item is checked for a video.
    if (!v.media.empty() && v.media.front().video) {
      return PublishStep::failed(make_error("rejected", "LinkedIn posts from Zentrova can carry images, not videos. Swap the video for an image, then retry."));
    }
    if (!s.contains("images")) s["images"] = json::array();
    // Marking the state resumable may add a key, which moves its values: look the list up anew.
    for (std::size_t i = s.at("images").as_array().size(); i < v.media.size() && i < 20; ++i) {
      auto urn = upload(call, v.media[i]);
      if (!urn) return PublishStep::failed(urn.error());
      s.at("images").as_array().emplace_back(urn.value());
      call.resumable();
    }
    const auto& images = s.at("images").as_array();
    json::object post{{"author", author(c)},
                      {"commentary", linkedin_commentary(v.text)},
                      {"visibility", "PUBLIC"},
                      {"distribution", json::object{{"feedDistribution", "MAIN_FEED"},
                                                    {"targetEntities", json::array()},
                                                    {"thirdPartyDistributionChannels", json::array()}}},
                      {"lifecycleState", "PUBLISHED"},
                      {"isReshareDisabledByAuthor", false}};
    // An index past the current media list yields empty alt text.
    auto alt = [&](std::size_t i) { return i < v.media.size() ? v.media[i].alt : std::string(); };
    // One image becomes "media", two or more become "multiImage", and no images with a link
    // becomes an "article". Otherwise the post has no content block.
    if (images.size() == 1) {
      post["content"] = json::object{{"media", json::object{{"id", images[0]}, {"altText", alt(0)}}}};
    } else if (images.size() > 1) {
      json::array list;
      for (std::size_t i = 0; i < images.size(); ++i) list.push_back(json::object{{"id", images[i]}, {"altText", alt(i)}});
      post["content"] = json::object{{"multiImage", json::object{{"images", list}}}};
    } else if (!v.link.empty()) {
      post["content"] = json::object{{"article", json::object{{"source", v.link}, {"title", first_line(v.text, 200)}}}};
    }
    call.final_call();
    auto req = request(c, "POST", "/rest/posts");
    json_body(req, post);
    auto r = http_.send(req);
    if (auto e = mapped(r)) return PublishStep::failed(*e);
    // The post's urn comes from the response header, not the body. If the header is missing the
    // publish fails.
    const std::string urn = r->header("x-restli-id").value_or("");
    if (urn.empty()) return PublishStep::failed(make_error("rejected", "LinkedIn gave no id for the post."));
    // The link is built as web_/feed/update/{urn}.
    return PublishStep::done(PublishResult{urn, web_ + "/feed/update/" + urn, {}, {}});
  }

  Result<PublishResult> comment(const Credentials& c, const PublishResult& parent, const std::string& text) const override {
    // The parent urn is form-escaped in the path but sent unescaped as "object" in the body.
    auto req = request(c, "POST", "/rest/socialActions/" + form_escape(parent.external_id) + "/comments");
    json_body(req, json::object{{"actor", author(c)}, {"object", parent.external_id}, {"message", json::object{{"text", text}}}});
    auto r = http_.send(req);
    if (auto e = mapped(r)) return *e;
    // The comment id is empty when the header is missing.
    return PublishResult{r->header("x-restli-id").value_or(""), parent.url, {}, {}};
  }

  Status remove(const Credentials& c, const PublishResult& published) const override {
    // A 404 counts as already deleted.
    auto r = http_.send(request(c, "DELETE", "/rest/posts/" + form_escape(published.external_id)));
    if (r.ok() && r->status == 404) return Done{};
    if (auto e = mapped(r)) return *e;
    return Done{};
  }

 private:
  static std::string author(const Credentials& c) { return "urn:li:person:" + c.account_ref; }

  // Adds the version and Rest.li headers to every API call. The image PUT in upload is built
  // without them.
  HttpRequest request(const Credentials& c, const char* method, const std::string& path) const {
    auto req = bearer_request(method, api_ + path, c.access_token);
    req.headers.emplace_back("LinkedIn-Version", version_);
    req.headers.emplace_back("X-Restli-Protocol-Version", "2.0.0");
    return req;
  }

  // Fetches the bytes, asks initializeUpload for an upload address and image urn, then PUTs the
  // bytes there. The urn is returned only if the PUT succeeds.
  Result<std::string> upload(PublishCall& call, const MediaItem& m) const {
    auto bytes = call.media.fetch(m);
    if (!bytes) return bytes.error();
    auto init = request(call.credentials, "POST", "/rest/images?action=initializeUpload");
    json_body(init, json::object{{"initializeUploadRequest", json::object{{"owner", author(call.credentials)}}}});
    auto r = http_.send(init);
    if (auto e = mapped(r)) return *e;
    auto o = parse_object(r->body);
    const std::string url = o ? str_at(*o, {"value", "uploadUrl"}) : "";
    const std::string urn = o ? str_at(*o, {"value", "image"}) : "";
    // Either value missing, or an address that fails check_web_url, stops the upload before any
    // bytes are sent.
    if (url.empty() || urn.empty() || !check_web_url(url).ok()) return make_error("rejected", "LinkedIn did not offer an upload for the image.");
    auto put = bearer_request("PUT", url, call.credentials.access_token);
    put.headers.emplace_back("Content-Type", bytes->mime_type);
    put.body = std::move(bytes->data);
    put.timeout = std::chrono::seconds(120);
    auto p = http_.send(put);
    if (auto e = mapped(p)) return *e;
    return urn;
  }

  std::optional<Error> mapped(const HttpResult& r) const {
    if (r.ok() && r->success()) return std::nullopt;
    if (!r.ok()) return network_failure("LinkedIn", r);
    auto o = parse_object(r->body);
    const std::string msg = o ? str(*o, "message") : "";
    if (r->status == 401) return make_error("auth_expired", "LinkedIn's sign-in expired — reconnect the account.", 401);
    // Matching "uplicate" catches both "Duplicate" and "duplicate" in LinkedIn's message.
    if (r->status == 422 && msg.find("uplicate") != std::string::npos) {
      return make_error("rejected", "LinkedIn rejected this as a duplicate of a recent post.", 422);
    }
    // Rate limits and 5xx are tested only after the 401 and duplicate cases.
    if (r->status == 429) return rate_limited("LinkedIn", r.value());
    if (r->status >= 500) return network_failure("LinkedIn", r);
    return make_error("rejected", "LinkedIn refused the post" + (msg.empty() ? std::string(".") : ": " + msg), r->status);
  }

  const HttpClient& http_;
  std::string api_, web_, version_;
};

}  // namespace

std::unique_ptr<NetworkAdapter> make_linkedin(const HttpClient& http, const NetworkEndpoints& e) {
  return std::make_unique<LinkedIn>(http, e);
}

}  // namespace ztv::integrations::net
