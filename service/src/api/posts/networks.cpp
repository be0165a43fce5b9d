/*
 * Describes the networks posts can go to and measures and shapes text for them. post_networks is
 * one static table built on first use, and find_network hands out pointers into it that stay valid
 * for the rest of the run. The length helpers decode UTF-8 themselves. The `x` platform is counted
 * with x_length, which weighs links, wide characters and emoji sequences, while every other
 * platform counts code points. media_problem checks a variant's images and video against a
 * network's row of the table.
 */
#include "api/posts/networks.h"

#include <algorithm>

#include "core/json_body.h"

namespace ztv::api::posts {
namespace {

// A code point and its length in bytes at `i` (invalid bytes count as one).
char32_t decode(std::string_view s, std::size_t i, std::size_t& len) {
  const auto c = static_cast<unsigned char>(s[i]);
  len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  // A sequence cut off by the end of the text counts as a single byte whose value is the lead
  // byte. Continuation bytes are not checked.
  if (i + len > s.size()) {
    len = 1;
    return c;
  }
  if (len == 1) return c;
  // The lead byte keeps 5, 4 or 3 payload bits. Each continuation byte adds 6 more: C3 A9 gives
  // (0x03 << 6) | 0x29 = 0xE9.
  char32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

// X's light ranges: Latin and most scripts up to U+10FF, and general punctuation.
bool light(char32_t cp) {
  // Code points outside these ranges count as 2.
  return cp <= 0x10FF || (cp >= 0x2000 && cp <= 0x200D) || (cp >= 0x2010 && cp <= 0x201F) || (cp >= 0x2032 && cp <= 0x2037);
}

bool joins_previous(char32_t cp) {
  // These are the zero-width joiner, the two variation selectors, the five skin-tone modifiers and
  // the tag characters; each adds nothing to the one before it.
  return cp == 0x200D || cp == 0xFE0E || cp == 0xFE0F || (cp >= 0x1F3FB && cp <= 0x1F3FF) || (cp >= 0xE0020 && cp <= 0xE007F);
}

std::size_t x_length(std::string_view text) {
  std::size_t total = 0;
  std::size_t i = 0;
  bool after_zwj = false;
  while (i < text.size()) {
    // A web address counts as 23 whatever its length.
    if (text.substr(i, 7) == "http://" || text.substr(i, 8) == "https://") {
      std::size_t end = i;
      while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
      total += 23;
      i = end;
      after_zwj = false;
      continue;
    }
    std::size_t len = 1;
    const char32_t cp = decode(text, i, len);
    i += len;
    // In an emoji family such as man, joiner, woman, the man counts 2, the joiner 0 and the woman
    // 0, so the whole sequence counts 2.
    if (after_zwj) {  // the next part of an emoji sequence adds nothing
      after_zwj = false;
      continue;
    }
    // A joiner is checked before joins_previous, so one at the very start also swallows the
    // character after it.
    if (cp == 0x200D) {
      after_zwj = true;
      continue;
    }
    // A modifier counts only when it is the first thing in the text. For "hi 👍🏽" the total is
    // 1+1+1+2 for the thumb and 0 for the skin tone, which is 5.
    if (joins_previous(cp) && total > 0) continue;
    total += light(cp) ? 1 : 2;
  }
  return total;
}

std::string lower_path(std::string_view url) {
  // Query and fragment are cut off and the rest lowercased, so ".../a.JPG?w=1" ends in ".jpg".
  std::string path(url.substr(0, url.find_first_of("?#")));
  for (auto& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return path;
}

bool ends_with(const std::string& s, const char* tail) {
  const std::string t(tail);
  return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

}  // namespace

const std::vector<NetworkRules>& post_networks() {
  // id, label, characters, needs, images, video, JPEG only, comment characters, take-down, daily cap
  static const std::vector<NetworkRules> list = {
      {"bluesky", "Bluesky", 300, "", 4, false, false, 300, true, 0},
      {"mastodon", "Mastodon", 500, "", 4, true, false, 500, true, 0},
      {"nostr", "Nostr", 100000, "", 10, true, false, 100000, true, 0},
      {"instagram", "Instagram", 2200, "an image or video", 10, true, true, 2200, false, 100},
      {"facebook", "Facebook", 63206, "", 10, true, false, 8000, true, 0},
      {"threads", "Threads", 500, "", 20, true, false, 500, true, 250},
      {"x", "X", 280, "", 4, true, false, 280, true, 0},
      {"linkedin", "LinkedIn", 3000, "", 20, false, false, 1250, true, 0},
      {"discord", "Discord", 2000, "", 10, false, false, 0, true, 0},
      {"devto", "Dev.to", 100000, "", 1, false, false, 0, true, 0},
      {"reddit", "Reddit", 40000, "", 0, false, false, 10000, true, 0},
      {"youtube", "YouTube", 5000, "a video", 0, true, false, 10000, true, 0},
      {"pinterest", "Pinterest", 500, "an image", 1, false, false, 0, true, 0},
      // Google Business takes 1,500 characters in a local post's summary.
      {"google_business", "Google Business", 1500, "", 1, false, false, 0, true, 0},
  };
  return list;
}

// Matches the id exactly, case included. Callers lowercase first, as read_post does.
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
  // One code point is kept back for the "…". With max 10, "hello wonderful world" is cut to "hello
  // won", then back to the space at byte 5, giving "hello…".
  while (bytes < text.size() && chars < max_chars - 1) {
    auto c = static_cast<unsigned char>(text[bytes]);
    bytes += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++chars;
  }
  std::string cut = text.substr(0, std::min(bytes, text.size()));
  auto space = cut.find_last_of(" \n");
  // The cut only goes back to a space or line break in the second half of the text, so one long
  // word is not cut down to almost nothing.
  if (space != std::string::npos && space > cut.size() / 2) cut.resize(space);
  while (!cut.empty() && (cut.back() == ' ' || cut.back() == '\n' || cut.back() == ',')) cut.pop_back();
  return cut + "…";
}

std::string cut_text(std::string_view text, std::size_t max_chars) {
  std::size_t i = 0, chars = 0;
  while (i < text.size() && chars < max_chars) {
    std::size_t len = 1;
    (void)decode(text, i, len);
    i += len;
    ++chars;
  }
  // The min() clamps the cut when the last sequence in the text is incomplete.
  return std::string(text.substr(0, std::min(i, text.size())));
}

std::size_t network_length(std::string_view platform, std::string_view text) {
  return platform == "x" ? x_length(text) : caption_length(text);
}

std::string media_problem(const NetworkRules& n, const boost::json::object& c, std::string& code) {
  const std::string label = n.label;
  auto* video = c.if_contains("video_url");
  const bool has_video = video && video->is_string() && !video->as_string().empty();
  auto* images = c.if_contains("images");
  const std::size_t count = images && images->is_array() ? images->as_array().size() : 0;
  // The checks run in this order and the first problem found is returned. `code` is written only
  // when a problem is found.
  if (has_video && !n.video) {
    code = "video_unsupported";
    return label + " posts from Zentrova can carry images, not videos. Swap the video for an image, or remove " + label + ".";
  }
  if (count > 0 && n.max_images == 0) {
    code = "unsupported";
    return label + " posts from Zentrova can't carry images" + (n.video ? "; attach a video instead." : ".");
  }
  if (n.jpeg_only && count > 0) {
    for (const auto& i : images->as_array()) {
      // Non-text entries are skipped rather than counted as a wrong format.
      if (!i.is_string()) continue;
      auto path = lower_path(i.as_string());
      if (!ends_with(path, ".jpg") && !ends_with(path, ".jpeg")) {
        code = "image_format";
        return label + " takes JPEG images only; convert the other images to JPEG.";
      }
    }
  }
  return {};
}

}  // namespace ztv::api::posts
