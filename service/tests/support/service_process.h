// ServiceProcess: the real service executable started as a child process on the store (and data
// folder, hence the secret key) of a running test service: the second process of a cluster. It
// serves plain HTTP on a free port; its log is collected for assertions.
//
//   ServiceProcess b(service().app().config(), "cluster-b");
//   auto r = b.client().get("/api/workspaces", token);
//   b.stop();   // SIGTERM; answers the exit status
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "support/test_service.h"

namespace ztv::test {

class ServiceProcess {
 public:
  // Settings are taken from `like`: store, data folder, private hosts and `--set` values.
  ServiceProcess(const core::Config& like, const std::string& instance, std::vector<std::string> extra_args = {});
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  [[nodiscard]] const Client& client() const { return *client_; }
  [[nodiscard]] std::string log() const;
  // SIGTERM, then the exit status (or -1 when it did not exit normally).
  int stop();

 private:
  struct Output;
  int pid_ = -1;
  std::shared_ptr<Output> output_;
  std::unique_ptr<Client> client_;
};

}  // namespace ztv::test
