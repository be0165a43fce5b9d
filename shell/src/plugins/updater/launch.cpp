/*
 * Starts the staged installer detached from this process and recovers this process's own
 * arguments, with one implementation per platform chosen at compile time. On Windows the program
 * and its parameter string go to ShellExecuteW with the "open" verb, and the arguments come from
 * splitting the process command line with CommandLineToArgvW. Elsewhere the program runs through
 * posix_spawn in a new session, and the arguments are read from /proc/self/cmdline. Both versions
 * of own_arguments drop the program name.
 */
#include "launch.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "windows_text.h"
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace ztv::updater {

#ifdef _WIN32

Status launch_detached(const LaunchCommand& command) {
  const std::wstring file = widen(command.program);
  const std::wstring params = widen(command.parameters());
  auto rc = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", file.c_str(), params.c_str(), nullptr, SW_SHOW));
  // ShellExecuteW reports success with a value greater than 32; 32 or below is an error code.
  if (rc <= 32) return fail("failed to start the installer");
  return Done{};
}

std::vector<std::string> own_arguments() {
  int argc = 0;
  // Element 0 is the program itself, hence the loop from 1; a null result yields an empty list,
  // and the array must be released with LocalFree.
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> out;
  for (int i = 1; argv != nullptr && i < argc; ++i) out.push_back(narrow(argv[i]));
  if (argv != nullptr) LocalFree(argv);
  return out;
}

#else

Status launch_detached(const LaunchCommand& command) {
  std::vector<std::string> args;
  args.push_back(command.program);
  args.insert(args.end(), command.arguments.begin(), command.arguments.end());
  std::vector<char*> argv;
  // The pointers point into `args`, which must outlive the spawn call; the list ends with the
  // required null pointer.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A session of its own, so closing the shell's terminal or process group leaves it running.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so `program` must be a path; the child inherits this
  // process's environment, and the error comes back as the return value, not through errno.
  const int rc = posix_spawn(&pid, command.program.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    return fail("failed to start the installer: " +
                std::error_code(rc, std::generic_category()).message());
  }
  return Done{};
}

std::vector<std::string> own_arguments() {
  // The file holds the arguments separated by NUL bytes; "app\0--x\0y\0" (size 10) gives cuts at
  // 3, 7 and 9, skips "app" and yields {"--x", "y"}, with no empty entry for the final NUL. An
  // unreadable file leaves `all` empty and the result empty.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  std::size_t start = 0;
  bool first = true;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    if (!first) out.push_back(all.substr(start, end - start));
    first = false;
    start = end + 1;
  }
  return out;
}

#endif

}  // namespace ztv::updater
