// Semantic Versioning 2.0: parsing and precedence (a pre-release ranks below its release; build
// metadata is ignored). A leading "v" is accepted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ztv::core {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // dot-separated pre-release identifiers
};

[[nodiscard]] std::optional<Version> parse_version(std::string_view text);
// <0, 0, >0 like strcmp.
[[nodiscard]] int compare_versions(const Version& a, const Version& b);

}  // namespace ztv::core
