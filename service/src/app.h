// App: the whole service, assembled. Owns the store, mail, hub, jobs and HTTP server, runs the
// migrations, registers every family's routes and serves. main() runs one; the API tests start
// one in-process on an ephemeral port.
//
//   core::Config config = …;
//   App app(config);
//   app.start();            // throws std::runtime_error when it cannot serve
//   … app.port() …
//   app.stop();
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/clock.h"
#include "core/config.h"
#include "core/services.h"
#include "http/router.h"
#include "store/migrations.h"

namespace ztv {

struct AppHooks {
  std::vector<store::MigrationSet> extra_migrations;                       // tests' own tables
  std::function<void(http::Router&, core::Services&)> extra_routes;       // tests' own routes
};

class App {
 public:
  explicit App(core::Config config, std::shared_ptr<core::Clock> clock = nullptr, AppHooks hooks = {});
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  void start();
  void stop();
  [[nodiscard]] std::uint16_t port() const;
  [[nodiscard]] core::Services& services();
  [[nodiscard]] const http::Router& router() const;
  [[nodiscard]] const core::Config& config() const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace ztv
