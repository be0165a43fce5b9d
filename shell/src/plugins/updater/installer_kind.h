// The installer kind this executable was packaged as. The packaging step writes it into the
// built binary (tools/mark_installer_kind), so one build can be shipped in several installers.
//   std::string kind = packaged_installer_kind();  // "appimage", "nsis", … or "" when unknown
#pragma once

#include <string>
#include <string_view>

namespace ztv::updater {

// In the binary the kind's slot follows a 20-byte tag, "\x01ZTV-INSTALLER-KIND\x01", and holds up
// to 15 characters and a terminating zero. The tag's bytes are spelled only where they must
// exist (the slot itself and the marking tool), so the shell holds them exactly once.
inline constexpr std::size_t kInstallerKindTagLength = 20;
inline constexpr std::size_t kInstallerKindSlot = 16;

// Empty when the executable was never marked or the mark is not a known kind.
[[nodiscard]] std::string packaged_installer_kind();

// The kinds a packaging step may mark.
[[nodiscard]] bool is_known_installer_kind(std::string_view kind);

}  // namespace ztv::updater
