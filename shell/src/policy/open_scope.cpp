/*
 * Checks links against the compiled-in open-scope pattern, compiled once on first use, and builds
 * the rejection text that quotes that pattern.
 */
#include "policy/open_scope.h"

#include <regex>

namespace ztv {

bool open_scope_allows(std::string_view link) {
  static const std::regex pattern(std::string(kOpenScopePattern), std::regex::ECMAScript);
  return std::regex_search(link.begin(), link.end(), pattern, std::regex_constants::match_continuous);
}

std::string open_scope_refusal() {
  return "Scoped command argument at position 0 was found, but failed regex validation " +
         std::string(kOpenScopePattern);
}

}  // namespace ztv
