// Which reply rule fires for a message: keyword rules first (any of their comma-separated words
// or phrases, as whole words, in any case), then question rules (the message asks something), then
// catch-all rules; among equals a brand's own rule before an all-brands rule, then the oldest.
//
//   auto hit = match_reply(rules, "How much does the mug cost?");   // the pricing rule, if any
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ztv::api::replies {

struct ReplyRule {
  std::int64_t id = 0;
  std::string name, trigger, keyword, response;
  bool brand_specific = false;
};

[[nodiscard]] std::optional<ReplyRule> match_reply(const std::vector<ReplyRule>& enabled_rules, std::string_view text);

// True when `text` holds `phrase` as whole words, ignoring case (letters beyond ASCII count as
// word characters and are compared as written).
[[nodiscard]] bool has_phrase(std::string_view text, std::string_view phrase);

}  // namespace ztv::api::replies
