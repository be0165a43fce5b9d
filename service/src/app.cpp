/*
 * Assembles and runs the service. start builds each part in dependency order: the data folder, the
 * store and its migrations (the families' sets plus any from the hooks), the secret box, mailer,
 * event hub, limits, throttle and an optional Google verifier. Next come the Services bundle that
 * refers to all of them, the routes and the job runner, and last the HTTP server, whose handler
 * dispatches every request through the router. stop closes the hub, stops the server and jobs,
 * then replaces the router. All state lives in the Parts struct behind a pointer.
 */
#include "app.h"

#include <filesystem>

#include "api/families.h"
#include "core/crypto.h"
#include "core/event_hub.h"
#include "core/google_signin.h"
#include "core/jobs.h"
#include "core/limits.h"
#include "core/log.h"
#include "core/mail.h"
#include "core/throttle.h"
#include "http/net/server.h"
#include "store/store.h"

#if __has_include("google_identity.h")
#include "google_identity.h"
// The Google verifier is built only when this header is present at build time and a client id is
// configured; otherwise Services receives a null verifier.
#define ZTV_HAVE_GOOGLE_IDENTITY 1
#endif

namespace ztv {

// Services holds references into the members declared before it. Members are destroyed in reverse
// order, so services goes before the things it refers to.
struct App::Parts {
  core::Config config;
  std::shared_ptr<core::Clock> clock;
  AppHooks hooks;
  std::unique_ptr<store::Store> store;
  std::optional<core::SecretBox> secrets;
  std::unique_ptr<core::Mailer> mailer;
  std::unique_ptr<core::EventHub> hub;
  core::JobRunner jobs;
  std::unique_ptr<core::Limits> limits;
  std::unique_ptr<core::Throttle> throttle;
  std::unique_ptr<core::GoogleVerifier> google;
  std::unique_ptr<core::Services> services;
  http::Router router;
  std::unique_ptr<http::Server> server;
  bool running = false;
};

App::App(core::Config config, std::shared_ptr<core::Clock> clock, AppHooks hooks) : parts_(std::make_unique<Parts>()) {
  parts_->config = std::move(config);
  // With no clock passed in, the system clock is used.
  parts_->clock = clock ? std::move(clock) : std::make_shared<core::SystemClock>();
  parts_->hooks = std::move(hooks);
}

// Safe to reach without start: stop returns at once unless running is set.
App::~App() { stop(); }

void App::start() {
  auto& p = *parts_;
  const auto& c = p.config;
  core::crypto_init();
  core::set_request_logging(c.log_requests);
  std::error_code ec;
  std::filesystem::create_directories(c.data_dir, ec);
  // create_directories treats an existing folder as success; only a real failure throws.
  if (ec) throw std::runtime_error("cannot create the data folder " + c.data_dir + ": " + ec.message());

  p.store = store::Store::open(c.db_url());
  auto migrations = api::all_migrations();
  for (auto& m : p.hooks.extra_migrations) migrations.push_back(m);
  // Migrations finish before any service is built on the store.
  store::run_migrations(*p.store, migrations);

  // Uses the key from the config, with a secret.key file in the data folder as the other source.
  p.secrets.emplace(core::SecretBox::load(c.secret_key, (std::filesystem::path(c.data_dir) / "secret.key").string()));
  p.mailer = core::make_mailer(c, *p.clock);
  p.hub = std::make_unique<core::EventHub>(*p.store);
  p.limits = std::make_unique<core::Limits>(c.plan_limits);
  p.throttle = std::make_unique<core::Throttle>(*p.clock);
#ifdef ZTV_HAVE_GOOGLE_IDENTITY
  if (!c.google_client_id.empty()) {
    p.google = integrations::make_google_verifier(c, [clock = p.clock] { return clock->now(); });
  }
#endif
  p.services.reset(new core::Services{c, *p.store, *p.clock, *p.mailer, *p.hub, p.jobs, *p.secrets, *p.limits,
                                      *p.throttle, p.google.get()});

  api::register_all_routes(p.router, *p.services);
  if (p.hooks.extra_routes) p.hooks.extra_routes(p.router, *p.services);
  // Jobs start only after every route, including the hooks' extra routes, is registered, and
  // before the server accepts requests.
  p.jobs.start(*p.services);

  http::ServerOptions so;
  so.host = c.listen_host;
  so.port = c.listen_port;
  so.tls = !c.plain_http;
  so.tls_cert = c.tls_cert;
  so.tls_key = c.tls_key;
  so.io_threads = c.io_threads;
  so.handler_threads = c.handler_threads;
  so.max_body_bytes = c.max_body_bytes;
  so.max_header_bytes = c.max_header_bytes;
  so.idle_timeout_seconds = c.idle_timeout_seconds;
  so.heartbeat_seconds = c.heartbeat_seconds;
  so.shutdown_grace_seconds = c.shutdown_grace_seconds;
  so.run_inline = [this](const http::Request& req) { return parts_->router.is_quick(req); };
  so.body_plan = [this](const http::Request& req) { return parts_->router.body_plan(req); };
  // Streamed request bodies land beside the media store, on the same file system.
  so.upload_dir = (std::filesystem::path(c.data_dir) / "tmp").string();
  std::filesystem::create_directories(so.upload_dir, ec);
  p.server = std::make_unique<http::Server>(so, [this](http::Request& req) {
    return parts_->router.handle(req, *parts_->services);
  });
  // If the server fails to start, the already-running jobs are stopped before rethrowing. running
  // stays false, so a later stop or the destructor does nothing.
  try {
    p.server->start();
  } catch (...) {
    p.jobs.stop();
    throw;
  }
  p.running = true;
}

void App::stop() {
  auto& p = *parts_;
  // Makes repeated stop calls harmless.
  if (!p.running) return;
  p.running = false;
  if (p.hub) p.hub->close_all();
  p.server->stop();
  p.jobs.stop();
  // The routes own the families' workers (publishing engine, AI pool); they end here, while the
  // server they may still answer through exists.
  p.router = http::Router();
}

// Returns 0 until start has created the server.
std::uint16_t App::port() const { return parts_->server ? parts_->server->port() : 0; }
core::Services& App::services() { return *parts_->services; }
const http::Router& App::router() const { return parts_->router; }
const core::Config& App::config() const { return parts_->config; }

}  // namespace ztv
