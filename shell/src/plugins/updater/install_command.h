// The command lines that start a downloaded installer: pure functions from the install mode, the
// installer path and the program's own arguments, so each quoting rule is checked by a table.
//   LaunchCommand c = exe_command("C:\\T\\Z-installer.exe", InstallMode::passive, args, {});
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ztv::updater {

// How much of the installer's interface the user sees.
enum class InstallMode { passive, quiet, basic_ui };

// A program to start and what to give it. On Windows `arguments` are already quoted tokens that
// are joined with spaces into the parameter text of the "open" action; elsewhere they are argv.
struct LaunchCommand {
  std::string program;
  std::vector<std::string> arguments;

  [[nodiscard]] std::string parameters() const;  // the arguments joined with single spaces
  friend bool operator==(const LaunchCommand&, const LaunchCommand&) = default;
};

// Quotes one argument so that the Windows command-line parser gives it back unchanged.
[[nodiscard]] std::string quote_windows_argument(std::string_view arg);

// `.exe` (NSIS): mode switches, `/UPDATE`, `/ARGS` and the program's arguments, then extras.
[[nodiscard]] LaunchCommand exe_command(std::string_view installer, InstallMode mode,
                                        std::span<const std::string> program_args,
                                        std::span<const std::string> installer_args);

// `.msi`: msiexec from `<system_root>\System32` with `/i`, the package, the mode switch,
// `/promptrestart`, extras, `AUTOLAUNCHAPP=True` and `LAUNCHAPPARGS="…"`.
[[nodiscard]] LaunchCommand msi_command(std::string_view system_root, std::string_view package,
                                        InstallMode mode, std::span<const std::string> program_args,
                                        std::span<const std::string> installer_args);

// AppImage: the new release itself, started with the program's own arguments.
[[nodiscard]] LaunchCommand appimage_command(std::string_view image,
                                             std::span<const std::string> program_args);

}  // namespace ztv::updater
