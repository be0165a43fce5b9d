// The networks a post can go to, with what each allows: caption length, whether it needs media,
// and its display name for sentences ("Bluesky allows 300 characters").
//
//   auto* n = find_network("bluesky");   // nullptr for an unknown id
//   if (caption_length(text) > n->max_chars) …
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ztv::api::posts {

struct NetworkRules {
  const char* id;
  const char* label;
  std::size_t max_chars;
  const char* needs_media;  // "" when none; otherwise what it needs ("a video")
};

[[nodiscard]] const std::vector<NetworkRules>& post_networks();
[[nodiscard]] const NetworkRules* find_network(std::string_view id);
// The display name, or the id itself for a network not in the table.
[[nodiscard]] std::string network_label(std::string_view id);
// Characters as people count them here: Unicode code points.
[[nodiscard]] std::size_t caption_length(std::string_view text);
// A caption cut to `max_chars` at the last word boundary that fits, ending in "…", so a text an
// AI model left too long still goes out.
[[nodiscard]] std::string fit_caption(const std::string& text, std::size_t max_chars);

}  // namespace ztv::api::posts
