// Threads through graph.threads.net: a container per post (TEXT, IMAGE, VIDEO, or a CAROUSEL of
// children), published once its status is FINISHED. A reply is a container with reply_to_id.
#include <boost/json.hpp>

#include "networks/meta_graph.h"
#include "text.h"

namespace ztv::integrations::net {
namespace {

class Threads final : public NetworkAdapter {
 public:
  Threads(const HttpClient& http, const NetworkEndpoints& e)
      : http_(http), graph_(http, e.threads_graph, "Threads"), poll_(e.poll_every) {}
  std::string platform() const override { return "threads"; }

  Result<AccountIdentity> verify(const Credentials& c) const override {
    return verify_meta_token(http_, "threads", graph_.base(), c);
  }

  PublishStep publish(PublishCall& call) const override {
    const auto& c = call.credentials;
    const auto& v = call.variant;
    // Without an account_ref, all calls address "me".
    const std::string user = c.account_ref.empty() ? "me" : c.account_ref;
    auto create = [&]() -> Result<std::string> {
      // Zero or one media item makes a single container: TEXT with no media, otherwise IMAGE or
      // VIDEO with its URL and alt text.
      if (v.media.size() <= 1) {
        std::vector<std::pair<std::string, std::string>> f{{"text", v.text}};
        if (v.media.empty()) {
          f.emplace_back("media_type", "TEXT");
        } else {
          const auto& m = v.media.front();
          f.emplace_back("media_type", m.video ? "VIDEO" : "IMAGE");
          f.emplace_back(m.video ? "video_url" : "image_url", m.url);
          if (!m.alt.empty()) f.emplace_back("alt_text", m.alt);
        }
        // A link attachment is added only to text posts.
        if (!v.link.empty() && v.media.empty()) f.emplace_back("link_attachment", v.link);
        auto r = graph_.call("POST", "/" + user + "/threads", c.access_token, f);
        if (!r) return r.error();
        return str(*r, "id");
      }
      // Several items make a carousel. Each child container's id is appended to state["children"]
      // and the call is marked resumable, so a retry continues from the first missing child
      // instead of creating them all again.
      auto& s = call.state;
      if (!s.contains("children")) s["children"] = json::array();
      // Marking the state resumable may add a key, which moves its values: look the list up anew.
      for (std::size_t i = s.at("children").as_array().size(); i < v.media.size() && i < 20; ++i) {
        const auto& m = v.media[i];
        std::vector<std::pair<std::string, std::string>> k{{"is_carousel_item", "true"}, {"media_type", m.video ? "VIDEO" : "IMAGE"},
                                                           {m.video ? "video_url" : "image_url", m.url}};
        if (!m.alt.empty()) k.emplace_back("alt_text", m.alt);
        auto r = graph_.call("POST", "/" + user + "/threads", c.access_token, k);
        if (!r) return r.error();
        s.at("children").as_array().emplace_back(str(*r, "id"));
        call.resumable();
      }
      std::string children;
      // The child ids are joined with commas for the CAROUSEL container, which is the one that
      // carries the text.
      for (const auto& k : s.at("children").as_array()) children += (children.empty() ? "" : ",") + std::string(k.as_string());
      auto r = graph_.call("POST", "/" + user + "/threads", c.access_token,
                           {{"media_type", "CAROUSEL"}, {"children", children}, {"text", v.text}});
      if (!r) return r.error();
      return str(*r, "id");
    };
    // publish_container runs create only while no container is stored, then polls
    // "status,error_message" and publishes through threads_publish.
    return publish_container(graph_, call, {user, "threads_publish", "status,error_message", poll_}, create);
  }

  PublishStep recover(PublishCall& call) const override {
    // Recovery only continues a call that already has a container; without one it fails with an
    // "unknown" error and an empty message.
    if (str(call.state, "container").empty()) return PublishStep::failed(make_error("unknown", ""));
    return publish(call);
  }

  // A text reply's container is ready at once, so it is published in the same call.
  Result<PublishResult> comment(const Credentials& c, const PublishResult& parent, const std::string& text) const override {
    // Unlike publish, the reply's container is published without any status check.
    const std::string user = c.account_ref.empty() ? "me" : c.account_ref;
    auto made = graph_.call("POST", "/" + user + "/threads", c.access_token,
                            {{"media_type", "TEXT"}, {"text", text}, {"reply_to_id", parent.external_id}});
    if (!made) return made.error();
    auto pub = graph_.call("POST", "/" + user + "/threads_publish", c.access_token, {{"creation_id", str(*made, "id")}});
    if (!pub) return pub.error();
    PublishResult out{str(*pub, "id"), "", {}, {}};
    // The permalink lookup is best effort; if it fails, the url stays empty.
    if (auto link = graph_.call("GET", "/" + out.external_id, c.access_token, {{"fields", "permalink"}})) out.url = str(*link, "permalink");
    return out;
  }

  Status remove(const Credentials& c, const PublishResult& published) const override {
    auto r = graph_.call("DELETE", "/" + published.external_id, c.access_token);
    // A 404 counts as removed, so deleting a post that is already gone succeeds.
    if (!r && r.error().status != 404) return r.error();
    return Done{};
  }

 private:
  const HttpClient& http_;
  Graph graph_;
  std::chrono::milliseconds poll_;
};

}  // namespace

std::unique_ptr<NetworkAdapter> make_threads(const HttpClient& http, const NetworkEndpoints& e) {
  return std::make_unique<Threads>(http, e);
}

}  // namespace ztv::integrations::net
