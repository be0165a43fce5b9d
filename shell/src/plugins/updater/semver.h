// Semantic Versioning 2.0 versions: strict parsing and precedence comparison, used to decide
// whether a published release is newer than the running one.
//   auto v = Version::parse("1.3.0-beta.2"); if (v && *v > running) ...
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace ztv::updater {

// One parsed version. Build metadata is kept for display but never affects precedence.
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers after '-'
  std::string build;                     // text after '+', without the '+'

  [[nodiscard]] static Result<Version> parse(std::string_view text);
  [[nodiscard]] std::string to_string() const;

  // Precedence: core numbers, then a pre-release ranks below its release, then identifiers
  // pairwise (numeric < alphanumeric, numbers numerically, text in ASCII order, shorter first).
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  // Equal precedence, so "1.0.0+a" == "1.0.0+b".
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

}  // namespace ztv::updater
