/*
 * Starts the service executable as a child process serving plain HTTP on a system-chosen port,
 * with store, data folder, private hosts and --set values copied from a Config. It waits until the
 * child's stderr names its port and then builds a Client on it. A reader thread drains stderr into
 * the shared Output for as long as the pipe stays open. stop() sends SIGTERM, reaps the child and
 * joins the reader once the pipe closes.
 */
#include "support/service_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace ztv::test {

struct ServiceProcess::Output {
  std::mutex mutex;
  std::condition_variable cv;
  std::string text;
  bool closed = false;
  std::thread reader;
};

ServiceProcess::ServiceProcess(const core::Config& like, const std::string& instance,
                               std::vector<std::string> extra_args)
    : output_(std::make_shared<Output>()) {
  // Port 0 lets the system choose, which is why the real port must be read from the log.
  std::vector<std::string> args = {ZTV_SERVICE_BINARY, "--plain-http", "--listen", "127.0.0.1:0", "--db", like.db_url(),
                                   "--data", like.data_dir, "--instance", instance, "--quiet"};
  if (!like.allow_private_hosts.empty()) args.insert(args.end(), {"--allow-private-hosts", like.allow_private_hosts});
  for (const auto& [k, v] : like.extra) args.insert(args.end(), {"--set", k + "=" + v});
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int err[2];
  if (::pipe(err) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child's stderr goes to the pipe's write end, and the read end is closed in the child. The
  // parent then closes its copy of the write end, so read sees end-of-file when the child exits.
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  posix_spawn_file_actions_addclose(&fa, err[0]);
  int rc = posix_spawn(&pid_, ZTV_SERVICE_BINARY, &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(err[1]);
  if (rc != 0) {
    ::close(err[0]);
    throw std::runtime_error("could not start " + std::string(ZTV_SERVICE_BINARY));
  }
  // Read all the time, so the child never blocks on a full pipe.
  output_->reader = std::thread([out = output_, fd = err[0]] {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) {
      std::lock_guard lock(out->mutex);
      out->text.append(buf, static_cast<std::size_t>(n));
      out->cv.notify_all();
    }
    ::close(fd);
    std::lock_guard lock(out->mutex);
    out->closed = true;
    out->cv.notify_all();
  });
  // Its port, from the line it logs once it serves: "… listening on http://localhost:PORT (…".
  const std::string marker = "listening on http://localhost:";
  std::string port;
  std::unique_lock lock(output_->mutex);
  // The port counts only once a non-digit follows it, so a half-written number is never taken. The
  // wait also ends when the pipe closes, or after 60 s.
  output_->cv.wait_for(lock, std::chrono::seconds(60), [&] {
    auto at = output_->text.find(marker);
    if (at != std::string::npos) {
      auto begin = at + marker.size();
      auto end = output_->text.find_first_not_of("0123456789", begin);
      if (end != std::string::npos && end > begin) port = output_->text.substr(begin, end - begin);
    }
    return !port.empty() || output_->closed;
  });
  if (port.empty()) {
    // The log is copied before unlocking because stop() joins the reader, which needs the mutex.
    std::string text = output_->text;
    lock.unlock();
    stop();
    throw std::runtime_error("the service process did not start:\n" + text);
  }
  lock.unlock();
  client_ = std::make_unique<Client>("http://127.0.0.1:" + port, "");
}

ServiceProcess::~ServiceProcess() { stop(); }

std::string ServiceProcess::log() const {
  std::lock_guard lock(output_->mutex);
  return output_->text;
}

int ServiceProcess::stop() {
  // pid_ is -1 after the first stop, so a later stop or the destructor returns -1 without
  // signalling.
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  if (output_->reader.joinable()) output_->reader.join();
  // Answers the exit code when the child exited normally, and -1 when a signal ended it.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace ztv::test
