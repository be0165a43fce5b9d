// Instagram professional accounts, through Facebook login (graph.facebook.com with the Page's
// token) or Instagram login (graph.instagram.com). Media go by address into containers: an image,
// a video as REELS, STORIES, or a CAROUSEL of up to 10 children; the container is published once
// Instagram reports it FINISHED. Instagram takes JPEG images only and lets no app delete a post.
#include <boost/json.hpp>

#include "networks/meta_graph.h"
#include "text.h"

namespace ztv::integrations::net {
namespace {

class Instagram final : public NetworkAdapter {
 public:
  Instagram(const HttpClient& http, const NetworkEndpoints& e)
      : http_(http), facebook_(http, e.graph, "Instagram"), instagram_(http, e.instagram_graph, "Instagram"),
        poll_(e.poll_every) {}
  std::string platform() const override { return "instagram"; }

  Result<AccountIdentity> verify(const Credentials& c) const override {
    return verify_meta_token(http_, "instagram", facebook_.base(), c);
  }

  PublishStep publish(PublishCall& call) const override {
    const auto& c = call.credentials;
    const auto& v = call.variant;
    const Graph& g = graph(c);
    if (v.media.empty()) {
      return PublishStep::failed(make_error("rejected", "Instagram needs a photo or video: it can't post text only."));
    }
    const std::string user = c.account_ref;
    auto create = [&]() -> Result<std::string> {
      std::vector<std::pair<std::string, std::string>> f;
      const bool story = v.post_type == "story";
      if (v.media.size() == 1 || story) {
        const auto& m = v.media.front();
        if (story) f.emplace_back("media_type", "STORIES");
        else if (m.video) f.emplace_back("media_type", "REELS");
        f.emplace_back(m.video ? "video_url" : "image_url", m.url);
        if (!story) f.emplace_back("caption", v.text);
        if (!m.video && !m.alt.empty()) f.emplace_back("alt_text", m.alt);
        auto r = g.call("POST", "/" + user + "/media", c.access_token, f);
        if (!r) return r.error();
        return str(*r, "id");
      }
      // A carousel: the children first (kept as they are made), then the parent.
      auto& s = call.state;
      if (!s.contains("children")) s["children"] = json::array();
      // Marking the state resumable may add a key, which moves its values: look the list up anew.
      for (std::size_t i = s.at("children").as_array().size(); i < v.media.size() && i < 10; ++i) {
        const auto& m = v.media[i];
        std::vector<std::pair<std::string, std::string>> k{{"is_carousel_item", "true"}};
        if (m.video) k.emplace_back("media_type", "VIDEO");
        k.emplace_back(m.video ? "video_url" : "image_url", m.url);
        if (!m.video && !m.alt.empty()) k.emplace_back("alt_text", m.alt);
        auto r = g.call("POST", "/" + user + "/media", c.access_token, k);
        if (!r) return r.error();
        s.at("children").as_array().emplace_back(str(*r, "id"));
        call.resumable();
      }
      std::string children;
      for (const auto& k : s.at("children").as_array()) children += (children.empty() ? "" : ",") + std::string(k.as_string());
      auto r = g.call("POST", "/" + user + "/media", c.access_token,
                      {{"media_type", "CAROUSEL"}, {"children", children}, {"caption", v.text}});
      if (!r) return r.error();
      return str(*r, "id");
    };
    return publish_container(g, call, {user, "media_publish", "status_code", poll_}, create);
  }

  PublishStep recover(PublishCall& call) const override {
    if (str(call.state, "container").empty()) return PublishStep::failed(make_error("unknown", ""));
    return publish(call);
  }

  Result<PublishResult> comment(const Credentials& c, const PublishResult& parent, const std::string& text) const override {
    auto r = graph(c).call("POST", "/" + parent.external_id + "/comments", c.access_token, {{"message", text}});
    if (!r) return r.error();
    return PublishResult{str(*r, "id"), parent.url, {}, {}};
  }

  Status remove(const Credentials&, const PublishResult&) const override {
    return make_error("unsupported", "Instagram doesn't let apps delete posts. Delete it in the Instagram app.");
  }

 private:
  // Accounts that signed in with Instagram itself use graph.instagram.com; the others come
  // through a Facebook Page.
  const Graph& graph(const Credentials& c) const {
    auto* login = c.extra.if_contains("login");
    return login && login->is_string() && login->as_string() == "instagram" ? instagram_ : facebook_;
  }

  const HttpClient& http_;
  Graph facebook_, instagram_;
  std::chrono::milliseconds poll_;
};

}  // namespace

std::unique_ptr<NetworkAdapter> make_instagram(const HttpClient& http, const NetworkEndpoints& e) {
  return std::make_unique<Instagram>(http, e);
}

}  // namespace ztv::integrations::net
