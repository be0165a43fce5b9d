// The networks a post can go to, with what each takes: caption length (and how the network counts
// it), media kinds, counts and formats, first comments, take-downs and daily caps, and its display
// name for sentences ("Bluesky allows 300 characters"). The pre-publish check and the publishing
// engine both read this table, so they agree on what will be refused.
//
//   auto* n = find_network("bluesky");   // nullptr for an unknown id
//   if (network_length("x", text) > n->max_chars) …
//   auto why = media_problem(*n, content);  // empty when the media suit the network
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

namespace ztv::api::posts {

struct NetworkRules {
  const char* id;
  const char* label;
  std::size_t max_chars;
  const char* needs_media;   // "" when none; otherwise what it needs ("a video")
  std::size_t max_images;    // 0: takes no images
  bool video;                // takes a video
  bool jpeg_only;            // images must be JPEG
  std::size_t comment_chars; // 0: no first comments
  bool can_remove;           // a published post can be taken down from here
  int daily_cap;             // posts per account per 24 hours; 0: none known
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
// The text cut to at most `max_chars` code points.
[[nodiscard]] std::string cut_text(std::string_view text, std::size_t max_chars);
// Characters as the network counts them: X weighs a link as 23 and wide characters (CJK, emoji)
// as 2; the others count code points.
[[nodiscard]] std::size_t network_length(std::string_view platform, std::string_view text);

// What is wrong with the variant's media for this network, as a sentence naming the fix; empty
// when nothing is. `code` is set to the pre-publish check's code of the problem.
[[nodiscard]] std::string media_problem(const NetworkRules& rules, const boost::json::object& content, std::string& code);

}  // namespace ztv::api::posts
