// HttpClient: the one outgoing HTTP(S) client of the service (libcurl). Every adapter that talks to
// an outside service or fetches a website goes through it, so time limits, retries, rate limits,
// size limits, redirect rules and the address guard hold everywhere.
//
//   HttpClient http(HttpClientOptions{});            // public addresses only
//   HttpRequest req; req.url = "https://example.org/";
//   auto r = http.send(req);                          // Result<HttpResponse>
//
// The address guard checks the address a connection is actually opened to (after DNS and after
// every redirect), so a host name that resolves to 127.0.0.1 is refused like the literal is.
// Tests and the demo add their loopback fakes with `allow` ranges.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result.h"

struct sockaddr;

namespace ztv::integrations {

// An IPv4 or IPv6 network such as "127.0.0.0/8" or "::1/128".
struct IpRange {
  std::uint8_t family = 4;  // 4 or 6
  std::uint8_t bytes[16]{};
  int prefix = 0;

  // Parses "a.b.c.d", "a.b.c.d/n", "x::y" or "x::y/n"; nullopt when malformed.
  [[nodiscard]] static std::optional<IpRange> parse(std::string_view text);
  [[nodiscard]] bool contains(const std::uint8_t* addr, int family) const;
};

// Decides which peer addresses may be connected to.
class AddressPolicy {
 public:
  // Ranges that are reachable even though they are private or loopback (tests, demo fakes).
  // Entries that do not parse are ignored; `parse_allow_list` reports them.
  void allow(const IpRange& range) { allowed_.push_back(range); }
  [[nodiscard]] bool allow(std::string_view cidr);
  // Comma- or blank-separated list of ranges; false when any entry is malformed.
  [[nodiscard]] bool allow_list(std::string_view list);

  // True when a connection to this address may be opened.
  [[nodiscard]] bool permits(const std::uint8_t* addr, int family) const;
  [[nodiscard]] bool permits(const sockaddr* addr) const;
  // Same check for an address literal ("10.0.0.1", "::1"); false for anything that is no literal.
  [[nodiscard]] bool permits_literal(std::string_view ip) const;

  // Loopback, private, link-local, multicast, unspecified, reserved and documentation ranges.
  [[nodiscard]] static bool is_special(const std::uint8_t* addr, int family);

  [[nodiscard]] bool allows_any() const { return !allowed_.empty(); }

 private:
  std::vector<IpRange> allowed_;
};

enum class RedirectPolicy {
  none,       // hand every 3xx back to the caller
  same_site,  // follow only to the same host (a leading "www." does not count), http or https
  any,        // follow anywhere (each hop still passes the address guard)
};

struct MultipartPart {
  std::string name;
  std::string data;
  std::string filename;      // empty for a plain field
  std::string content_type;  // empty: curl's default
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::vector<MultipartPart> multipart;  // when not empty, sent as multipart/form-data instead of body
  std::string upload_file;    // when set, the body is streamed from this file (PUT of large objects)
  std::string download_file;  // when set, a 2xx answer's body is written to this file instead of `body`
  // AWS Signature V4 (libcurl's CURLOPT_AWS_SIGV4, e.g. "aws:amz:us-east-1:s3") with the key pair
  // "access_key:secret_key"; each attempt is signed afresh.
  std::string aws_sigv4;
  std::string aws_credentials;

  std::chrono::milliseconds timeout{20000};          // whole exchange, per attempt
  std::chrono::milliseconds connect_timeout{5000};
  std::size_t max_response_bytes = 8 * 1024 * 1024;  // larger answers fail with "too_large"
  RedirectPolicy redirects = RedirectPolicy::none;
  int max_redirects = 5;
  // Attempts in all; 0 means the default: 3 for idempotent methods, 1 for others. A 429 answer is
  // retried for any method since the peer did not act on it.
  int max_attempts = 0;
  // Longest Retry-After the client waits for; a longer one ends the retries with the answer as is.
  std::chrono::milliseconds max_retry_wait{10000};
};

struct HttpResponse {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, in order
  std::string body;
  std::string final_url;  // after followed redirects
  int attempts = 1;

  // The first header of that name (case-insensitive), if any.
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
  [[nodiscard]] std::string content_type() const;  // media type only, lower-cased, no parameters
  [[nodiscard]] bool success() const { return status >= 200 && status < 300; }
};

using HttpResult = Result<HttpResponse>;

struct HttpClientOptions {
  AddressPolicy addresses;
  std::string user_agent = "Zentrova/1.0 (+https://zentrova.app)";
  // Requests per second per host name; 0 turns the limit off. `host_rates` overrides per host.
  double default_host_rate = 0;
  std::map<std::string, double> host_rates;
  std::chrono::milliseconds base_backoff{200};
  std::string ca_file;  // extra CA bundle for TLS peers (tests); empty: the system store
};

// Thread-safe: one instance may serve many threads; each send uses its own connection.
class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  [[nodiscard]] HttpResult send(const HttpRequest& request) const;
  [[nodiscard]] HttpResult get(std::string url) const;

  [[nodiscard]] const HttpClientOptions& options() const { return options_; }

 private:
  struct RateState;
  [[nodiscard]] HttpResult send_once(const HttpRequest& request, const std::string& url,
                                     const std::string& method, bool send_body) const;
  void wait_for_host(const std::string& host) const;

  HttpClientOptions options_;
  mutable std::mutex rate_mutex_;
  mutable std::map<std::string, std::chrono::steady_clock::time_point> next_slot_;
};

// Checks that a text is an http or https address with a host; returns the lower-cased host.
[[nodiscard]] Result<std::string> check_web_url(std::string_view url);

// Resolves `ref` against `base` (RFC 3986); empty when either does not parse.
[[nodiscard]] std::string resolve_url(std::string_view base, std::string_view ref);

// True when both hosts name the same site: equal ignoring case and one leading "www.".
[[nodiscard]] bool same_site(std::string_view host_a, std::string_view host_b);

}  // namespace ztv::integrations
