// The scope of links the `shell` plugin's `open` command hands to the desktop.
#pragma once

#include <string>
#include <string_view>

namespace ztv {

inline constexpr std::string_view kOpenScopePattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

// True when the link matches the open scope from its first character.
bool open_scope_allows(std::string_view link);

// The rejection text for a link outside the scope.
std::string open_scope_refusal();

}  // namespace ztv
