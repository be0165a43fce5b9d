/*
 * Implements strict Semantic Versioning 2.0 parsing, printing and precedence for Version. parse
 * splits off build metadata at the first '+', then the pre-release at the first '-' of what
 * remains, then three dot-separated core numbers. parse_identifiers and parse_number check each
 * piece, and the first failure's text is returned. operator<=> compares the core numbers, then
 * whether a pre-release is present, then pre-release identifiers pairwise through
 * compare_identifier.
 */
#include "semver.h"

#include <algorithm>
#include <charconv>

namespace ztv::updater {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

// A numeric part: digits only, no leading zero, fits in 64 bits.
Result<std::uint64_t> parse_number(std::string_view s, std::string_view what) {
  // "0" passes and "01" fails, and any non-digit, sign or space fails before from_chars runs.
  if (s.empty() || !all_digits(s)) {
    return fail("invalid " + std::string(what) + " version number");
  }
  if (s.size() > 1 && s[0] == '0') {
    return fail("invalid leading zero in " + std::string(what) + " version number");
  }
  std::uint64_t n = 0;
  // Every character is already a digit, so the only failure left is result_out_of_range for values
  // above 18446744073709551615.
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || ptr != s.data() + s.size()) {
    return fail("value of " + std::string(what) + " version number exceeds u64::MAX");
  }
  return n;
}

// Splits on dots and refuses empty segments, so "rc..1", "rc." and a bare "-" or "+" fail; leading
// zeros are refused only in numeric pre-release identifiers, so build metadata "001" is accepted.
Result<std::vector<std::string>> parse_identifiers(std::string_view s, bool pre_release) {
  std::vector<std::string> out;
  const char* what = pre_release ? "pre-release" : "build metadata";
  if (s.empty()) return fail(std::string("empty identifier segment in ") + what);
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    std::string_view id = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    if (id.empty()) return fail(std::string("empty identifier segment in ") + what);
    if (!std::all_of(id.begin(), id.end(), is_ident_char)) {
      return fail(std::string("unexpected character in ") + what + " identifier");
    }
    if (pre_release && id.size() > 1 && id[0] == '0' && all_digits(id)) {
      return fail("invalid leading zero in pre-release identifier");
    }
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_num = all_digits(a);
  const bool b_num = all_digits(b);
  if (a_num && b_num) {
    // Leading zeros are refused by the parser, so longer means larger.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  // A numeric identifier ranks below an alphanumeric one: "1" < "alpha".
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

Result<Version> Version::parse(std::string_view text) {
  if (text.empty()) return fail("empty string, expected a semver version");
  Version v;
  std::string_view rest = text;
  // The '+' is cut first, so a '-' inside build metadata never starts a pre-release; a later '-'
  // in the pre-release stays in its identifier, so "1.0.0-a-b" has the single identifier "a-b".
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    auto build = parse_identifiers(rest.substr(plus + 1), false);
    if (!build) return build.take_error();
    // Build metadata is validated but kept as raw text, since it only matters for display.
    v.build = std::string(rest.substr(plus + 1));
    rest = rest.substr(0, plus);
  }
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    auto pre = parse_identifiers(rest.substr(dash + 1), true);
    if (!pre) return pre.take_error();
    v.pre_release = std::move(*pre);
    rest = rest.substr(0, dash);
  }
  std::string_view parts[3];
  for (int i = 0; i < 3; ++i) {
    auto dot = rest.find('.');
    if (i < 2 && dot == std::string_view::npos) {
      return fail("unexpected end of input while parsing " +
                  std::string(i == 0 ? "major" : "minor") + " version number");
    }
    parts[i] = rest.substr(0, i < 2 ? dot : rest.npos);
    rest = i < 2 ? rest.substr(dot + 1) : std::string_view{};
  }
  static constexpr const char* names[3] = {"major", "minor", "patch"};
  std::uint64_t* fields[3] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto n = parse_number(parts[i], names[i]);
    if (!n) return n.take_error();
    *fields[i] = *n;
  }
  return v;
}

std::string Version::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  // Rejoins identifiers with '-' before the first and '.' between the rest; parsed input
  // round-trips, because leading zeros were refused.
  for (std::size_t i = 0; i < pre_release.size(); ++i) s += (i == 0 ? "-" : ".") + pre_release[i];
  if (!build.empty()) s += "+" + build;
  return s;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release outranks its own pre-release: 1.2.2 > 1.2.2-rc.1.
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  const std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  }
  // When every shared identifier is equal, the longer list ranks higher: 1.0.0-alpha <
  // 1.0.0-alpha.1.
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace ztv::updater
