// The host bridge injected into every frame before the page's own scripts: the global
// `__MOLVEN_INTERNALS__` with invoke, transformCallback, unregisterCallback and convertFileSrc.
#pragma once

#include <string>
#include <string_view>

namespace ztv {

// `transport` is a script expression, evaluated once at injection, that yields a function taking
// the request text and returning a promise of the reply text (the backend's message channel).
// `key` is the frame key the host expects in requests from frames it trusts ("" for others).
std::string make_bridge_script(std::string_view transport, std::string_view key);

}  // namespace ztv
