// Turning verified installer bytes into a file that can be started: recognising the installer
// from its bytes, unpacking ZIP archives without letting an entry escape, and writing it into a
// fresh temporary folder.
//   auto staged = stage_installer(bytes, HostPlatform::gnu_linux, "Zentrova", "1.3.0", temp_root);
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "result.h"

namespace ztv::updater {

// The platform whose installers are accepted. Windows runs NSIS executables and Windows
// Installer packages; Linux runs AppImages.
enum class HostPlatform { windows, gnu_linux };

// What the bytes are, judged from their content alone.
enum class PayloadKind { zip, nsis, msi, appimage, unknown };

// What is started once the installer sits on disk.
enum class InstallerType { exe, msi, appimage };

[[nodiscard]] PayloadKind sniff_payload(std::span<const std::uint8_t> bytes);

// An installer written to disk, ready to be started.
struct StagedInstaller {
  std::filesystem::path folder;     // the new temporary folder that holds it
  std::filesystem::path installer;  // the file to start
  InstallerType type = InstallerType::exe;
};

// The folder name prefix ("<product>-<version>-updater-") and installer file name
// ("<product>-<version>-installer.<ext>").
[[nodiscard]] std::string update_folder_prefix(std::string_view product, std::string_view version);
[[nodiscard]] std::string installer_file_name(std::string_view product, std::string_view version,
                                              InstallerType type);

// Makes "<prefix><random>" under `temp_root`, readable by the owner only.
[[nodiscard]] Result<std::filesystem::path> make_update_folder(const std::filesystem::path& temp_root,
                                                               std::string_view prefix);

// Whether a ZIP entry name is a plain relative path that stays inside the folder it is unpacked
// to; gives the path to use.
[[nodiscard]] bool safe_entry_path(std::string_view name, std::filesystem::path& out);

// Recognises the installer, makes the temporary folder and writes it there (a ZIP is unpacked
// whole and its first installer entry in archive order is taken). On failure nothing is left.
[[nodiscard]] Result<StagedInstaller> stage_installer(std::span<const std::uint8_t> bytes,
                                                      HostPlatform platform,
                                                      std::string_view product,
                                                      std::string_view version,
                                                      const std::filesystem::path& temp_root);

}  // namespace ztv::updater
