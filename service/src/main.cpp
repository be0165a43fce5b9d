// zentrova-service: the local Zentrova service. Flags and environment are described by --help
// and in service/README.md.
#include <cstdio>
#include <string>
#include <vector>

#include "app.h"
#include "core/log.h"
#include "http/net/server.h"

// Exit codes are 0 after help, route printing or a signalled stop, 2 for a configuration error,
// and 1 when the app fails to start.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto parsed = ztv::core::parse_config(args, ztv::core::process_env());
  if (parsed.help) {
    std::fputs(ztv::core::config_usage().c_str(), stdout);
    return 0;
  }
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "zentrova-service: %s\n", parsed.error.c_str());
    return 2;
  }
  // Every thread started from here on inherits the blocked signals; main waits for them.
  ztv::http::block_stop_signals();
  ztv::App app(parsed.config);
  try {
    app.start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zentrova-service: %s\n", e.what());
    return 1;
  }
  auto& c = app.config();
  // The app is started first so the router holds its routes. It is stopped right after printing
  // them, without waiting for a signal.
  if (c.extra.contains("print-routes")) {
    for (const auto& line : app.router().describe()) std::printf("%s\n", line.c_str());
    app.stop();
    return 0;
  }
  std::string scheme = c.plain_http ? "http" : "https";
  std::string host = c.listen_host == "127.0.0.1" ? "localhost" : c.listen_host;
  ztv::core::log_info("Zentrova service listening on " + scheme + "://" + host + ":" + std::to_string(app.port()) +
                      " (store: " + (c.db_url().starts_with("postgres") ? "PostgreSQL" : "SQLite") + ")");
  int sig = ztv::http::wait_for_stop_signal();
  // Any signal number other than 15 (SIGTERM) is reported as SIGINT.
  ztv::core::log_info(std::string("stopping (") + (sig == 15 ? "SIGTERM" : "SIGINT") + "), finishing requests in flight");
  app.stop();
  return 0;
}
