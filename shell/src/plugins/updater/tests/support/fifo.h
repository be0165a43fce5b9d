// Waiting for a started program to report back through a named pipe, without sleeping.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace ztv::updater::testing {

// Makes the pipe; the test then hands its path to the program it starts.
inline bool make_fifo(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

// Everything a writer sends until it closes, waiting up to `timeout_ms` for each piece.
inline std::string read_fifo(const std::filesystem::path& fifo, int timeout_ms = 15000) {
  int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  std::string out;
  if (fd < 0) return out;
  pollfd p{fd, POLLIN, 0};
  bool seen_writer = false;
  while (::poll(&p, 1, timeout_ms) > 0) {
    char buf[512];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      seen_writer = true;
    } else if (n == 0 && seen_writer) {
      break;  // the writer closed
    } else if (n == 0) {
      // No writer yet (some kernels report hang-up before the first one): look again shortly.
      ::poll(nullptr, 0, 20);
    }
  }
  ::close(fd);
  return out;
}

}  // namespace ztv::updater::testing
