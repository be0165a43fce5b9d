/*
 * Builds the program and the argument tokens that start a downloaded installer, without running
 * anything. exe_command and msi_command produce Windows tokens, which parameters() later joins
 * into one parameter string. Any text that may contain spaces or quotes passes through
 * quote_windows_argument. appimage_command passes its arguments through unchanged, as argv.
 */
#include "install_command.h"

namespace ztv::updater {

// Joins the tokens with single spaces and adds no quoting, so each token must already be quoted;
// no arguments give an empty string.
std::string LaunchCommand::parameters() const {
  std::string out;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i != 0) out += ' ';
    out += arguments[i];
  }
  return out;
}

std::string quote_windows_argument(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(arg);
  }
  // Backslashes are literal unless they precede a quote, so only those runs are doubled.
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // A run of backslashes before a quote is doubled and the quote itself is escaped, so two
      // backslashes followed by a quote become five backslashes followed by the quote.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  // A trailing run of backslashes is doubled so that it does not escape the closing quote.
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

LaunchCommand exe_command(std::string_view installer, InstallMode mode,
                          std::span<const std::string> program_args,
                          std::span<const std::string> installer_args) {
  LaunchCommand cmd{std::string(installer), {}};
  switch (mode) {
    case InstallMode::passive: cmd.arguments = {"/P", "/R"}; break;
    case InstallMode::quiet: cmd.arguments = {"/S", "/R"}; break;
    case InstallMode::basic_ui: break;
  }
  cmd.arguments.emplace_back("/UPDATE");
  cmd.arguments.emplace_back("/ARGS");
  // Program arguments are quoted here, while installer_args are appended as given, so they must
  // already be valid tokens.
  for (const auto& a : program_args) cmd.arguments.push_back(quote_windows_argument(a));
  for (const auto& a : installer_args) cmd.arguments.push_back(a);
  return cmd;
}

LaunchCommand msi_command(std::string_view system_root, std::string_view package, InstallMode mode,
                          std::span<const std::string> program_args,
                          std::span<const std::string> installer_args) {
  std::string root(system_root);
  while (!root.empty() && (root.back() == '\\' || root.back() == '/')) root.pop_back();
  LaunchCommand cmd{root + "\\System32\\msiexec.exe", {"/i", quote_windows_argument(package)}};
  switch (mode) {
    case InstallMode::passive: cmd.arguments.emplace_back("/passive"); break;
    case InstallMode::quiet: cmd.arguments.emplace_back("/quiet"); break;
    case InstallMode::basic_ui: cmd.arguments.emplace_back("/qb+"); break;
  }
  cmd.arguments.emplace_back("/promptrestart");
  for (const auto& a : installer_args) cmd.arguments.push_back(a);
  cmd.arguments.emplace_back("AUTOLAUNCHAPP=True");
  // The relaunched program parses the property value as its own command line; inside the quoted
  // property a literal quote is written twice.
  std::string launch_args;
  // Example: program arguments --x and a b give --x "a b", which the property turns into
  // LAUNCHAPPARGS="--x ""a b"""; with no arguments the result is LAUNCHAPPARGS="".
  for (std::size_t i = 0; i < program_args.size(); ++i) {
    if (i != 0) launch_args += ' ';
    launch_args += quote_windows_argument(program_args[i]);
  }
  std::string property = "LAUNCHAPPARGS=\"";
  for (char c : launch_args) {
    if (c == '"') property += '"';
    property += c;
  }
  property += '"';
  cmd.arguments.push_back(std::move(property));
  return cmd;
}

// No quoting is applied; here the arguments are handed over as argv.
LaunchCommand appimage_command(std::string_view image, std::span<const std::string> program_args) {
  return LaunchCommand{std::string(image), {program_args.begin(), program_args.end()}};
}

}  // namespace ztv::updater
