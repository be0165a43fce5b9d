// Escaping text for HTML and other angle-bracket markup (e-mail bodies, image text layouts).
#pragma once

#include <string>
#include <string_view>

namespace ztv::core {

// The text with & < > " ' as entities.
[[nodiscard]] std::string escape_html(std::string_view text);

}  // namespace ztv::core
