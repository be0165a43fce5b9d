// Facebook Pages through the Graph API with the Page's token: text and links on /{page}/feed, one
// photo on /{page}/photos, several photos uploaded unpublished and attached to one feed post
// (their ids kept in the publish state), a video from its address on /{page}/videos.
#include <boost/json.hpp>

#include "networks/meta_graph.h"
#include "text.h"

namespace ztv::integrations::net {
namespace {

// Facebook Page adapter. verify is delegated to the shared Meta token check, and publish chooses
// among the videos, photos and feed endpoints by the variant's media.
class Facebook final : public NetworkAdapter {
 public:
  Facebook(const HttpClient& http, const NetworkEndpoints& e)
      : http_(http), graph_(http, e.graph, "Facebook"), web_(strip_slash(e.facebook_web)) {}
  std::string platform() const override { return "facebook"; }

  Result<AccountIdentity> verify(const Credentials& c) const override {
    return verify_meta_token(http_, "facebook", graph_.base(), c);
  }

  PublishStep publish(PublishCall& call) const override {
    const auto& c = call.credentials;
    const auto& v = call.variant;
    const std::string page = c.account_ref;
    const std::string& token = c.access_token;
    // Only the first media item decides the video path, and that branch sends only that one item.
    const bool video = !v.media.empty() && v.media.front().video;
    if (video) {
      // Each branch calls final_call() just before the request that creates the visible post.
      call.final_call();
      auto r = graph_.call("POST", "/" + page + "/videos", token, {{"file_url", v.media.front().url}, {"description", v.text}});
      if (!r) return PublishStep::failed(r.error());
      const std::string id = str(*r, "id");
      // The link is built as web_/{page}/videos/{id}.
      return PublishStep::done(PublishResult{id, web_ + "/" + page + "/videos/" + id, {}, {}});
    }
    if (v.media.size() == 1) {
      call.final_call();
      auto r = graph_.call("POST", "/" + page + "/photos", token, {{"url", v.media.front().url}, {"caption", with_link(v)}});
      if (!r) return PublishStep::failed(r.error());
      // Prefers post_id, which has the "{page}_{post}" form post_url splits, and falls back to the
      // photo's own id.
      const std::string id = str(*r, "post_id").empty() ? str(*r, "id") : str(*r, "post_id");
      return PublishStep::done(PublishResult{id, post_url(id), {}, {}});
    }
    // Text-only posts send the link as its own "link" field with the raw text. Posts with photos
    // append the link to the message instead.
    std::vector<std::pair<std::string, std::string>> fields{{"message", v.media.empty() ? v.text : with_link(v)}};
    if (v.media.empty() && !v.link.empty()) fields.emplace_back("link", v.link);
    if (!v.media.empty()) {
      // Several photos: each uploaded unpublished first; their ids survive a restart.
      auto& s = call.state;
      if (!s.contains("photos")) s["photos"] = json::array();
      // Marking the state resumable may add a key, which moves its values: look the list up anew.
      for (std::size_t i = s.at("photos").as_array().size(); i < v.media.size() && i < 10; ++i) {
        auto r = graph_.call("POST", "/" + page + "/photos", token, {{"url", v.media[i].url}, {"published", "false"}});
        if (!r) return PublishStep::failed(r.error());
        s.at("photos").as_array().emplace_back(str(*r, "id"));
        call.resumable();
      }
      const auto& photos = s.at("photos").as_array();
      for (std::size_t i = 0; i < photos.size(); ++i) {
        // Each entry is a JSON string, e.g. attached_media[0] = {"media_fbid":"555"}.
        fields.emplace_back("attached_media[" + std::to_string(i) + "]",
                            json::serialize(json::object{{"media_fbid", photos[i]}}));
      }
    }
    call.final_call();
    auto r = graph_.call("POST", "/" + page + "/feed", token, fields);
    if (!r) return PublishStep::failed(r.error());
    return PublishStep::done(PublishResult{str(*r, "id"), post_url(str(*r, "id")), {}, {}});
  }

  Result<PublishResult> comment(const Credentials& c, const PublishResult& parent, const std::string& text) const override {
    // The parent's external id is used directly as the Graph object to comment on.
    auto r = graph_.call("POST", "/" + parent.external_id + "/comments", c.access_token, {{"message", text}});
    if (!r) return r.error();
    return PublishResult{str(*r, "id"), parent.url, {}, {}};
  }

  Status remove(const Credentials& c, const PublishResult& published) const override {
    auto r = graph_.call("DELETE", "/" + published.external_id, c.access_token);
    // A 404 means the post is already gone, so it counts as done.
    if (!r && r.error().status != 404) return r.error();
    return Done{};
  }

 private:
  static std::string with_link(const PublishVariant& v) {
    // Appends a blank line and the link unless the link is empty or already in the text.
    return v.link.empty() || v.text.find(v.link) != std::string::npos ? v.text : v.text + "\n\n" + v.link;
  }
  // Graph post ids are "{page}_{post}".
  std::string post_url(const std::string& id) const {
    // Splits at the first underscore: "123_456" gives web_/123/posts/456, and "789" gives
    // web_/789.
    auto u = id.find('_');
    return u == std::string::npos ? web_ + "/" + id : web_ + "/" + id.substr(0, u) + "/posts/" + id.substr(u + 1);
  }

  const HttpClient& http_;
  Graph graph_;
  std::string web_;
};

}  // namespace

std::unique_ptr<NetworkAdapter> make_facebook(const HttpClient& http, const NetworkEndpoints& e) {
  return std::make_unique<Facebook>(http, e);
}

}  // namespace ztv::integrations::net
