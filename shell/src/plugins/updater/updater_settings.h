// The updater's compiled-in settings (CMake cache values of the build): endpoint, release public
// key, install mode, running version, and the certificate a local build trusts for its service.
//   const CompiledSettings& s = compiled_settings();
#pragma once

#include <string_view>

namespace ztv::updater {

struct CompiledSettings {
  std::string_view endpoint;
  std::string_view public_key;
  std::string_view install_mode;  // "passive", "quiet" or "basic_ui"
  std::string_view app_version;
  std::string_view service_host;
  std::string_view trusted_cert_pem;  // empty: only the system's certificate store
};

[[nodiscard]] const CompiledSettings& compiled_settings();

}  // namespace ztv::updater
