// FakeServers: starts fakes.js (beside this file) as a child process for a test and knows each
// fake's port. The child stops when this object goes away (its stdin closes, and the fakes exit
// when it does), so a crashed test leaves nothing behind. Header-only, so the adapter tests and
// the service's API tests share it without a library of their own.
//   FakeServers fakes;  auto base = fakes.url("mastodon");  auto seen = fakes.requests("mastodon");
//
// The test target defines ZTV_FAKES_JS (the path of fakes.js) or ZTV_SOURCE_DIR (the service
// folder); `node` is taken from ZTV_NODE or else looked up on the PATH.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <map>
#include <stdexcept>
#include <string>

#include "integrations/http_client.h"

#ifndef ZTV_FAKES_JS
#define ZTV_FAKES_JS ZTV_SOURCE_DIR "/tests/fakes/fakes.js"
#endif
#ifndef ZTV_NODE
#define ZTV_NODE "node"
#endif

extern char** environ;

namespace ztv::integrations::testing {

class FakeServers {
 public:
  FakeServers() {
    int in[2], out[2];
    if (::pipe(in) != 0) throw std::runtime_error("pipe failed");
    if (::pipe(out) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    const char* argv[] = {ZTV_NODE, ZTV_FAKES_JS, nullptr};
    const int rc = posix_spawnp(&pid_, ZTV_NODE, &fa, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    stdin_fd_ = in[1];
    if (rc != 0) {
      ::close(out[0]);
      throw std::runtime_error("could not start the fakes (is node installed?)");
    }
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    boost::system::error_code ec;
    auto v = boost::json::parse(line, ec);
    if (ec || !v.is_object()) throw std::runtime_error("the fakes did not start: " + line);
    for (const auto& [k, p] : v.as_object()) ports_[std::string(k)] = static_cast<int>(p.as_int64());
  }

  ~FakeServers() {
    if (stdin_fd_ >= 0) ::close(stdin_fd_);
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  FakeServers(const FakeServers&) = delete;
  FakeServers& operator=(const FakeServers&) = delete;

  [[nodiscard]] int port(const std::string& name) const { return ports_.at(name); }
  // "http://127.0.0.1:<port>"
  [[nodiscard]] std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port(name)); }

  // What that fake has received so far (array of {method, path, query, headers, body}).
  [[nodiscard]] boost::json::array requests(const std::string& name) const {
    HttpClient http(loopback_options());
    auto r = http.get(url(name) + "/__fake/requests");
    if (!r) throw std::runtime_error(r.error().message);
    return boost::json::parse(r->body).as_array();
  }

  void clear(const std::string& name) const { send(name, "DELETE", "/__fake/requests", ""); }

  // Merges settings into the fake's configuration (e.g. {"deny": true}).
  void configure(const std::string& name, const boost::json::object& settings) const {
    send(name, "POST", "/__fake/config", boost::json::serialize(settings));
  }

  // A client that may reach the loopback fakes.
  [[nodiscard]] static HttpClientOptions loopback_options() {
    HttpClientOptions o;
    (void)o.addresses.allow("127.0.0.0/8");
    (void)o.addresses.allow("::1");
    o.base_backoff = std::chrono::milliseconds(10);
    return o;
  }

 private:
  void send(const std::string& name, const char* method, const char* path, const std::string& body) const {
    HttpClient http(loopback_options());
    HttpRequest req;
    req.method = method;
    req.url = url(name) + path;
    req.headers = {{"Content-Type", "application/json"}};
    req.body = body;
    auto r = http.send(req);
    if (!r || !r->success()) throw std::runtime_error("the fake " + name + " did not take " + path);
  }

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  std::map<std::string, int> ports_;
};

}  // namespace ztv::integrations::testing
