// Starting the staged installer the way the platform opens a program: detached from the shell,
// which ends right after.
//   Status s = launch_detached(command);
#pragma once

#include <string>
#include <vector>

#include "install_command.h"
#include "result.h"

namespace ztv::updater {

// Windows: the shell's "open" verb with a visible window. Elsewhere: the program is executed in a
// new session, so it outlives the shell.
[[nodiscard]] Status launch_detached(const LaunchCommand& command);

// The arguments this program was started with, without the program name.
[[nodiscard]] std::vector<std::string> own_arguments();

}  // namespace ztv::updater
