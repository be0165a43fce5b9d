/*
 * Parses version strings into a Version and orders two of them. parse_version strips an optional
 * "v", then checks and drops any build metadata after '+'. It splits off the pre-release after the
 * first '-' and requires exactly three numeric core parts. compare_versions compares major, minor
 * and patch, then the pre-release identifiers.
 */
#include "core/semver.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace ztv::core {
namespace {

bool numeric(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool parse_number(std::string_view s, std::uint64_t& out) {
  // Leading zeros are rejected ("0" passes, "01" fails). A number above the uint64 range makes
  // from_chars fail, so it is rejected too.
  if (!numeric(s) || (s.size() > 1 && s[0] == '0')) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

// Keeps empty pieces: "a..b" gives "a", "", "b", and "" gives one empty piece. The empty piece
// then fails valid_identifier.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    auto pos = s.find(sep, start);
    out.push_back(s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
    if (pos == std::string_view::npos) break;
    start = pos + 1;
  }
  return out;
}

bool valid_identifier(std::string_view s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  // '+' is handled before '-', so a hyphen inside build metadata never starts a pre-release. For
  // example, "v1.2.3-rc.1+exp-2" gives 1.2.3 with pre ["rc", "1"].
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto id : split(text.substr(plus + 1), '.')) {
      if (!valid_identifier(id)) return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  std::string_view pre;
  // Only the first '-' splits, so later hyphens stay inside the pre-release ("1.0.0-a-b" has pre
  // ["a-b"]). "1.0.0-" is rejected.
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    text = text.substr(0, dash);
    if (pre.empty()) return std::nullopt;
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  Version v;
  if (!parse_number(core[0], v.major) || !parse_number(core[1], v.minor) || !parse_number(core[2], v.patch))
    return std::nullopt;
  if (!pre.empty()) {
    for (auto id : split(pre, '.')) {
      // A numeric pre-release identifier may not have a leading zero ("01"). Identifiers like "0a"
      // are alphanumeric and pass.
      if (!valid_identifier(id) || (numeric(id) && id.size() > 1 && id[0] == '0')) return std::nullopt;
      v.pre.emplace_back(id);
    }
  }
  return v;
}

int compare_versions(const Version& a, const Version& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}}) {
    if (x != y) return x < y ? -1 : 1;
  }
  // A version without a pre-release ranks above the same version with one: 1.0.0-rc is below
  // 1.0.0.
  if (a.pre.empty() || b.pre.empty()) {
    if (a.pre.empty() && b.pre.empty()) return 0;
    return a.pre.empty() ? 1 : -1;
  }
  for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
    const auto &x = a.pre[i], &y = b.pre[i];
    if (x == y) continue;
    bool xn = numeric(x), yn = numeric(y);
    if (xn && yn) {
      // Parsing forbids leading zeros, so a longer numeric identifier is the larger one ("9" <
      // "10"). Same-length ones compare as strings. A numeric identifier ranks below an
      // alphanumeric one.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      return x < y ? -1 : 1;
    }
    if (xn != yn) return xn ? -1 : 1;
    return x < y ? -1 : 1;
  }
  // When every shared identifier is equal, the longer list ranks higher: "alpha" < "alpha.1".
  if (a.pre.size() == b.pre.size()) return 0;
  return a.pre.size() < b.pre.size() ? -1 : 1;
}

}  // namespace ztv::core
