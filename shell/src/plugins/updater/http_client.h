// A small HTTPS client for the update check and the installer download (libcurl underneath; on
// Windows WinHTTP, http_client_winhttp.cpp).
// The body is either returned whole (check) or handed over piece by piece (download).
//   HttpClient http(trust, "zentrova-updater/1.2.2");
//   auto r = http.get({.url = endpoint, .accept = "application/json"});
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "result.h"

namespace ztv::updater {

// One extra certificate (PEM) trusted for exactly one host name, in place of the system store:
// how a local build reaches the local service's self-signed certificate.
struct TlsTrust {
  std::string host;
  std::string pem;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string url;
  std::string accept;
  HeaderList headers;  // sent after Accept and User-Agent; a name given here replaces those
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::string> proxy;
  bool https_only = false;  // refuse plain http, also on redirects
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

// Called once the final response's headers are in: the status and the announced length. Return
// false to stop without reading the body.
using HeadersHandler = std::function<bool(long status, std::optional<std::uint64_t> length)>;
// Called for every piece of the body, in order. Return false to abort.
using DataHandler = std::function<bool(std::span<const std::uint8_t> piece)>;

class HttpClient {
 public:
  HttpClient(std::optional<TlsTrust> trust, std::string user_agent);

  // Network and TLS failures come back as errors; any HTTP status is a response.
  [[nodiscard]] Result<HttpResponse> get(const HttpRequest& request) const;
  // The same, streaming: the body goes to `on_data`; the result is the status.
  [[nodiscard]] Result<long> stream(const HttpRequest& request, const HeadersHandler& on_headers,
                                    const DataHandler& on_data) const;

 private:
  std::optional<TlsTrust> trust_;
  std::string user_agent_;
};

// The whole body, over stream(): the same on every platform.
inline Result<HttpResponse> HttpClient::get(const HttpRequest& request) const {
  HttpResponse response;
  DataHandler collect = [&](std::span<const std::uint8_t> piece) {
    response.body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    return true;
  };
  auto status = stream(request, HeadersHandler{}, collect);
  if (!status) return status.take_error();
  response.status = *status;
  return response;
}

}  // namespace ztv::updater
