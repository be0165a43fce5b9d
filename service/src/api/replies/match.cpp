/*
 * Picks the auto-reply rule that fits an incoming text. `words` splits text into lower-cased word
 * tokens, and `has_phrase` looks for a keyword as a run of whole words. `match_reply` orders the
 * rules by trigger, then brand-specific first, then id, and returns the first whose trigger fires.
 */
#include "api/replies/match.h"

#include <algorithm>
#include <cctype>

namespace ztv::api::replies {
namespace {

// Bytes of 0x80 and above count as word characters, so non-ASCII letters stay inside words. Only
// ASCII letters are lower-cased.
bool word_char(unsigned char c) { return std::isalnum(c) || c == '_' || c == '\'' || c >= 0x80; }

// Words of a text, lower-cased (ASCII), in order.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::string cur;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (word_char(c)) {
      cur.push_back(static_cast<char>(std::tolower(c)));
    } else if (!cur.empty()) {
      out.push_back(std::move(cur));
      cur.clear();
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  // "price's" and "prices'" still hold the word: a trailing apostrophe part is dropped.
  for (auto& w : out) {
    while (!w.empty() && w.back() == '\'') w.pop_back();
  }
  return out;
}

bool asks(std::string_view text) {
  return text.find('?') != std::string_view::npos || text.find("\xEF\xBC\x9F") != std::string_view::npos  // ？
         || text.find("\xD8\x9F") != std::string_view::npos;                                                // ؟
}

// Keyword rules rank before question rules, and both rank before "any". An unknown trigger sorts
// last and never matches.
int rank(const std::string& trigger) { return trigger == "keyword" ? 0 : trigger == "question" ? 1 : 2; }

}  // namespace

bool has_phrase(std::string_view text, std::string_view phrase) {
  auto want = words(phrase);
  if (want.empty()) return false;
  auto have = words(text);
  if (have.size() < want.size()) return false;
  // The phrase must appear as consecutive whole words. "low price" matches "a low price today" but
  // not "price low".
  for (std::size_t i = 0; i + want.size() <= have.size(); ++i) {
    if (std::equal(want.begin(), want.end(), have.begin() + static_cast<std::ptrdiff_t>(i))) return true;
  }
  // "price's" in the text against the keyword "price": the possessive counts as the word.
  for (const auto& w : have) {
    // This applies only to one-word phrases. The word must be longer than the keyword plus an
    // apostrophe, so a bare "price'" does not count, since its trailing apostrophe was already
    // stripped.
    if (want.size() == 1 && w.size() > want[0].size() + 1 && w.starts_with(want[0] + "'")) return true;
  }
  return false;
}

std::optional<ReplyRule> match_reply(const std::vector<ReplyRule>& rules, std::string_view text) {
  std::vector<const ReplyRule*> order;
  for (const auto& r : rules) order.push_back(&r);
  // Sorting pointers leaves the caller's vector unchanged. Among equal keys, the lower id wins.
  std::stable_sort(order.begin(), order.end(), [](const ReplyRule* a, const ReplyRule* b) {
    if (rank(a->trigger) != rank(b->trigger)) return rank(a->trigger) < rank(b->trigger);
    if (a->brand_specific != b->brand_specific) return a->brand_specific;
    return a->id < b->id;
  });
  for (const auto* r : order) {
    if (r->trigger == "keyword") {
      std::size_t start = 0;
      const std::string& k = r->keyword;
      // The keyword is split on commas, and any part that matches wins. An empty part yields no
      // words, so `has_phrase` returns false for it.
      while (start <= k.size()) {
        auto comma = k.find(',', start);
        auto part = k.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (has_phrase(text, part)) return *r;
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    } else if (r->trigger == "question") {
      if (asks(text)) return *r;
    } else if (r->trigger == "any") {
      if (!words(text).empty()) return *r;
    }
  }
  return std::nullopt;
}

}  // namespace ztv::api::replies
