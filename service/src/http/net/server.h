// Server: the asynchronous HTTP/1.1 server (TLS or plain) that carries Requests to a dispatch
// function and writes back its Responses. Beast and Asio live only behind this header.
//
// A few I/O threads read and write; handlers run on a separate pool (or inline with
// `handler_threads = 0`, or for the requests `run_inline` picks), so a slow handler never stalls
// other connections.
// Keep-alive with an idle timeout, header and per-route body limits (431/413 with a `detail`; a
// body over its limit by Content-Length is refused before it is sent), bodies streamed to disk
// for the routes that ask, file answers with byte ranges, server-sent
// event streams, one request log line per request, and a graceful stop that lets in-flight
// requests finish.
//
//   Server server(options, [&](http::Request& r) { return router.handle(r, services); });
//   server.start();                 // binds; port() tells which port when 0 was asked for
//   server.stop();
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "http/request.h"
#include "http/response.h"

namespace ztv::http {

struct ServerOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;
  bool tls = true;
  std::string tls_cert, tls_key;  // PEM files
  int io_threads = 2;
  int handler_threads = 4;
  std::size_t max_body_bytes = 16u << 20;
  std::size_t max_header_bytes = 16u << 10;
  int idle_timeout_seconds = 60;
  int heartbeat_seconds = 20;
  int shutdown_grace_seconds = 10;
  // Requests for which this answers true run on the network thread instead of the pool: quick
  // handlers that only read the store, for which the hand-off costs more than the work.
  std::function<bool(const Request&)> run_inline;
  // Decides, once a request's headers are read, its body limit and whether the body goes to a
  // temporary file in `upload_dir` instead of memory (uploads). Unset: every body in memory
  // under max_body_bytes.
  std::function<BodyPlan(const Request&)> body_plan;
  std::string upload_dir;
};

class Server {
 public:
  using Dispatch = std::function<Response(Request&)>;

  Server(ServerOptions options, Dispatch dispatch);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and starts serving; throws std::runtime_error when the address or TLS files are unusable.
  void start();
  [[nodiscard]] std::uint16_t port() const;
  // Stops accepting, lets requests in flight finish (up to the grace time), closes the rest.
  void stop();

  struct Impl;  // defined in server.cpp

 private:
  std::unique_ptr<Impl> impl_;
};

// Blocks SIGINT and SIGTERM in the calling thread (call before starting threads, so every thread
// inherits it), and later waits for one of them.
void block_stop_signals();
int wait_for_stop_signal();

}  // namespace ztv::http
