/*
 * Runs the fakes script under node as a child process, with its stdin and stdout connected to
 * pipes. The constructor learns each fake's port from the first line the child prints, and the
 * destructor stops the child by closing its stdin and then waiting for it. The other methods reach
 * a fake's /__fake endpoints with a client allowed onto loopback.
 */
#include "fake_servers.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace ztv::integrations::testing {

FakeServers::FakeServers() {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // In the child, stdin reads from in and stdout writes to out, and the parent's ends are closed
  // there.
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, in[1]);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  const char* argv[] = {ZTV_NODE, ZTV_FAKES_JS, nullptr};
  const int rc = posix_spawn(&pid_, ZTV_NODE, &fa, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  // The parent keeps only the write end of the child's stdin; because the child's ends are closed
  // in the parent, closing this one later gives the child end of input.
  stdin_fd_ = in[1];
  if (rc != 0) throw std::runtime_error("could not start the fakes");
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  ::close(out[0]);
  // Reading stops at the first newline, so only that line is parsed, as a JSON object mapping each
  // fake's name to an integer port, such as {"site":41234}.
  auto v = boost::json::parse(line);
  for (const auto& [k, p] : v.as_object()) ports_[std::string(k)] = static_cast<int>(p.as_int64());
}

FakeServers::~FakeServers() {
  // Closes stdin before waiting, because the child exits only once its input ends.
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  if (pid_ > 0) {
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::string FakeServers::url(const std::string& name) const {
  // port() uses map::at, so an unknown name throws std::out_of_range.
  return "http://127.0.0.1:" + std::to_string(port(name));
}

HttpClientOptions FakeServers::loopback_options() {
  HttpClientOptions o;
  (void)o.addresses.allow("127.0.0.0/8");
  (void)o.addresses.allow("::1");
  // The results of both allow calls are ignored, and the short backoff keeps retries quick in
  // tests.
  o.base_backoff = std::chrono::milliseconds(10);
  return o;
}

boost::json::array FakeServers::requests(const std::string& name) const {
  HttpClient http(loopback_options());
  auto r = http.get(url(name) + "/__fake/requests");
  if (!r) throw std::runtime_error(r.error().message);
  // Throws if the request fails, and as_array throws if the body is not a JSON array.
  return boost::json::parse(r->body).as_array();
}

// The result is discarded, so a failed clear goes unnoticed, as does a failed configure below.
void FakeServers::clear(const std::string& name) const {
  HttpClient http(loopback_options());
  HttpRequest req;
  req.method = "DELETE";
  req.url = url(name) + "/__fake/requests";
  (void)http.send(req);
}

void FakeServers::configure(const std::string& name, const boost::json::object& settings) const {
  HttpClient http(loopback_options());
  HttpRequest req;
  req.method = "POST";
  req.url = url(name) + "/__fake/config";
  req.headers = {{"Content-Type", "application/json"}};
  req.body = boost::json::serialize(settings);
  (void)http.send(req);
}

}  // namespace ztv::integrations::testing
