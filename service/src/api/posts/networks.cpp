#include "api/posts/networks.h"

#include <algorithm>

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

std::string fit_caption(const std::string& text, std::size_t max_chars) {
  if (caption_length(text) <= max_chars) return text;
  std::size_t bytes = 0, chars = 0;
  while (bytes < text.size() && chars < max_chars - 1) {
    auto c = static_cast<unsigned char>(text[bytes]);
    bytes += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++chars;
  }
  std::string cut = text.substr(0, std::min(bytes, text.size()));
  auto space = cut.find_last_of(" \n");
  if (space != std::string::npos && space > cut.size() / 2) cut.resize(space);
  while (!cut.empty() && (cut.back() == ' ' || cut.back() == '\n' || cut.back() == ',')) cut.pop_back();
  return cut + "…";
}

}  // namespace ztv::api::posts
