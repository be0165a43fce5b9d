// FakeServers: starts service/tests/fakes/fakes.js as a child process for a test and knows each
// fake's port. The child stops when this object goes away (its stdin closes).
//   FakeServers fakes;  auto base = fakes.url("mastodon");  auto seen = fakes.requests("mastodon");
#pragma once

#include <sys/types.h>

#include <boost/json.hpp>
#include <map>
#include <string>

#include "http_client.h"

namespace ztv::integrations::testing {

class FakeServers {
 public:
  FakeServers();
  ~FakeServers();
  FakeServers(const FakeServers&) = delete;
  FakeServers& operator=(const FakeServers&) = delete;

  [[nodiscard]] int port(const std::string& name) const { return ports_.at(name); }
  // "http://127.0.0.1:<port>"
  [[nodiscard]] std::string url(const std::string& name) const;
  // What that fake has received so far (array of {method, path, query, headers, body}).
  [[nodiscard]] boost::json::array requests(const std::string& name) const;
  void clear(const std::string& name) const;
  void configure(const std::string& name, const boost::json::object& settings) const;

  // A client that may reach the loopback fakes.
  [[nodiscard]] static HttpClientOptions loopback_options();

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  std::map<std::string, int> ports_;
};

}  // namespace ztv::integrations::testing
