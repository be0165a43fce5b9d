#include "api/posts/networks.h"

#include "core/json_body.h"

namespace ztv::api::posts {

const std::vector<NetworkRules>& post_networks() {
  static const std::vector<NetworkRules> list = {
      {"bluesky", "Bluesky", 300, ""},
      {"mastodon", "Mastodon", 500, ""},
      {"nostr", "Nostr", 100000, ""},
      {"instagram", "Instagram", 2200, "an image or video"},
      {"facebook", "Facebook", 63206, ""},
      {"threads", "Threads", 500, ""},
      {"x", "X", 280, ""},
      {"linkedin", "LinkedIn", 3000, ""},
      {"discord", "Discord", 2000, ""},
      {"devto", "Dev.to", 100000, ""},
      {"reddit", "Reddit", 40000, ""},
      {"youtube", "YouTube", 5000, "a video"},
      {"pinterest", "Pinterest", 500, "an image"},
      {"google_business", "Google Business", 2200, ""},
  };
  return list;
}

const NetworkRules* find_network(std::string_view id) {
  for (const auto& n : post_networks()) {
    if (id == n.id) return &n;
  }
  return nullptr;
}

std::string network_label(std::string_view id) {
  const auto* n = find_network(id);
  return n ? n->label : std::string(id);
}

std::size_t caption_length(std::string_view text) { return core::utf8_length(text); }

}  // namespace ztv::api::posts
