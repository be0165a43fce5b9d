// The updater's compiled-in settings (CMake cache values of the build): the release public key,
// the install mode and, when set, an endpoint other than the service origin's manifest.
//   const CompiledSettings& s = compiled_settings();
#pragma once

#include <string_view>

namespace ztv::updater {

struct CompiledSettings {
  std::string_view endpoint;      // empty: service origin + /downloads/latest.json
  std::string_view public_key;    // Base64 of the release key's minisign public-key file
  std::string_view install_mode;  // "passive", "quiet" or "basic_ui"
};

[[nodiscard]] const CompiledSettings& compiled_settings();

}  // namespace ztv::updater
