// A small HTTPS server on loopback for the updater's network tests: real TLS (OpenSSL) with a
// self-signed certificate made at start, one handler answering every request.
//   TlsServer server([](const ServedRequest& r) { return ServedResponse{204}; });
//   client trusts server.certificate_pem() for "localhost"; url = server.url("/latest.json")
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ztv::updater::testing {

struct ServedRequest {
  std::string method;
  std::string target;                         // path and query
  std::map<std::string, std::string> headers;  // names in lower case
};

// How the body's end is announced.
enum class BodyFraming { content_length, connection_close, chunked };

struct ServedResponse {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  BodyFraming framing = BodyFraming::content_length;
  std::size_t piece_size = 16 * 1024;  // bytes per write, so the client sees several pieces
};

class TlsServer {
 public:
  using Handler = std::function<ServedResponse(const ServedRequest&)>;

  explicit TlsServer(Handler handler);
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] std::string url(const std::string& path) const;
  [[nodiscard]] const std::string& certificate_pem() const { return cert_pem_; }
  [[nodiscard]] std::vector<ServedRequest> requests() const;

 private:
  void serve();
  void handle(int fd);

  Handler handler_;
  void* ctx_ = nullptr;  // SSL_CTX
  std::string cert_pem_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<ServedRequest> requests_;
};

}  // namespace ztv::updater::testing
