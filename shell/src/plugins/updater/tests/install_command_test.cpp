/*
 * Tests for building installer launch commands: Windows argument quoting, .exe parameters for each
 * install mode, msiexec parameters, and AppImage arguments passed unchanged. Each table row gives
 * the inputs and the exact expected text, and parameters() is compared as one whole string.
 */
#include "install_command.h"

#include <gtest/gtest.h>

namespace ztv::updater {
namespace {

// Quotes are added only for empty text, spaces, tabs or quotes; backslashes are doubled only
// before a quote or before the closing quote, so a plain backslash path and non-ASCII text stay
// unchanged.
TEST(InstallCommand, QuotesWindowsArguments) {
  // Each row round-trips through the Windows command-line parser (CommandLineToArgvW rules).
  const std::pair<const char*, const char*> rows[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
      {"C:\\path\\file", "C:\\path\\file"},
      {"back\\\\\"quote", "\"back\\\\\\\\\\\"quote\""},
      {"--flag=a b", "\"--flag=a b\""},
      {"ünïcode", "ünïcode"},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(quote_windows_argument(in), out) << in;
}

TEST(InstallCommand, ExeCommandLines) {
  const std::vector<std::string> args = {"--minimized", "a b"};
  const std::vector<std::string> extra = {"/D=C:\\Zentrova"};
  struct Row {
    InstallMode mode;
    std::vector<std::string> program_args;
    std::vector<std::string> installer_args;
    const char* parameters;
  };
  // The mode picks the leading switches, and "/UPDATE /ARGS" is always present; program arguments
  // follow it with quoting, and installer arguments come last.
  const Row rows[] = {
      {InstallMode::passive, {}, {}, "/P /R /UPDATE /ARGS"},
      {InstallMode::quiet, {}, {}, "/S /R /UPDATE /ARGS"},
      {InstallMode::basic_ui, {}, {}, "/UPDATE /ARGS"},
      {InstallMode::passive, args, {}, "/P /R /UPDATE /ARGS --minimized \"a b\""},
      {InstallMode::passive, args, extra, "/P /R /UPDATE /ARGS --minimized \"a b\" /D=C:\\Zentrova"},
  };
  for (const auto& row : rows) {
    LaunchCommand cmd = exe_command("C:\\Temp\\Zentrova-1.3.0-installer.exe", row.mode,
                                    row.program_args, row.installer_args);
    EXPECT_EQ(cmd.program, "C:\\Temp\\Zentrova-1.3.0-installer.exe");
    EXPECT_EQ(cmd.parameters(), row.parameters);
  }
}

TEST(InstallCommand, MsiCommandLines) {
  struct Row {
    InstallMode mode;
    std::vector<std::string> program_args;
    std::vector<std::string> installer_args;
    const char* parameters;
  };
  // The package path has a space, so every expected line quotes it after /i.
  const char* package = "C:\\Users\\A B\\Temp\\Zentrova-1.3.0-installer.msi";
  const Row rows[] = {
      {InstallMode::passive, {}, {},
       "/i \"C:\\Users\\A B\\Temp\\Zentrova-1.3.0-installer.msi\" /passive /promptrestart "
       "AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\""},
      {InstallMode::quiet, {"--x"}, {},
       "/i \"C:\\Users\\A B\\Temp\\Zentrova-1.3.0-installer.msi\" /quiet /promptrestart "
       "AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"--x\""},
      {InstallMode::basic_ui, {"a b", "say \"hi\""}, {"REBOOT=ReallySuppress"},
       "/i \"C:\\Users\\A B\\Temp\\Zentrova-1.3.0-installer.msi\" /qb+ /promptrestart "
       "REBOOT=ReallySuppress AUTOLAUNCHAPP=True "
       "LAUNCHAPPARGS=\"\"\"a b\"\" \"\"say \\\"\"hi\\\"\"\"\"\""},
  };
  for (const auto& row : rows) {
    LaunchCommand cmd = msi_command("C:\\Windows\\", package, row.mode, row.program_args,
                                    row.installer_args);
    // msiexec's path is built from the given Windows folder, which carries a trailing backslash.
    EXPECT_EQ(cmd.program, "C:\\Windows\\System32\\msiexec.exe");
    EXPECT_EQ(cmd.parameters(), row.parameters);
  }
}

TEST(InstallCommand, AppImageKeepsArgumentsVerbatim) {
  LaunchCommand cmd = appimage_command("/tmp/Z/Zentrova-1.3.0-installer.AppImage",
                                       std::vector<std::string>{"a b", "\"q\""});
  // AppImage arguments stay a list and are compared verbatim, quotes included.
  EXPECT_EQ(cmd, (LaunchCommand{"/tmp/Z/Zentrova-1.3.0-installer.AppImage", {"a b", "\"q\""}}));
}

}  // namespace
}  // namespace ztv::updater
