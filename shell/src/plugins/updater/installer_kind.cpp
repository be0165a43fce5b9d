#include "installer_kind.h"

#include <array>

namespace ztv::updater {

// The slot the packaging step rewrites.
extern "C" {
extern volatile const char ztv_installer_kind_mark[];
[[gnu::used]] volatile const char ztv_installer_kind_mark[] =
    "\x01ZTV-INSTALLER-KIND\x01\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0";
}

bool is_known_installer_kind(std::string_view kind) {
  static constexpr std::array<std::string_view, 6> kinds = {"appimage", "deb", "rpm",
                                                            "app",      "msi", "nsis"};
  for (auto k : kinds) {
    if (k == kind) return true;
  }
  return false;
}

static_assert(sizeof(ztv_installer_kind_mark) == kInstallerKindTagLength + kInstallerKindSlot);

std::string packaged_installer_kind() {
  // Read through volatile so the compiler cannot fold the unmarked value into the code.
  std::string kind;
  for (std::size_t i = 0; i < kInstallerKindSlot; ++i) {
    const char c = ztv_installer_kind_mark[kInstallerKindTagLength + i];
    if (c == '\0') break;
    kind += c;
  }
  return is_known_installer_kind(kind) ? kind : std::string();
}

}  // namespace ztv::updater
