/*
 * Runs every outgoing HTTP(S) exchange through libcurl. send loops over redirect hops and, within
 * each hop, over retry attempts, calling send_once for each single exchange. send_once rate-limits
 * per host through wait_for_host, builds a curl handle whose callbacks share one Transfer record,
 * and turns curl's outcome into an error code or an HttpResponse. The socket callback asks
 * AddressPolicy about each connection's resolved peer, which is compared against a fixed table of
 * special ranges and the caller's allowed ranges, with IPv4 addresses carried inside IPv6
 * unwrapped first.
 */
#include "http_client.h"

#include <cstdio>
#include <cstdlib>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <boost/url.hpp>
#include <cctype>
#include <cstring>
#include <random>
#include <thread>

#include "text.h"

namespace ztv::integrations {
namespace {

// Runs curl_global_init once per process, however many clients are constructed, before any handle
// is created in send_once.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Ranges no outgoing request may reach unless allowed explicitly.
const std::vector<IpRange>& special_ranges() {
  // Built once on first use; every literal below is a well-formed range, so dereferencing the
  // parse result never meets nullopt.
  static const std::vector<IpRange> ranges = [] {
    std::vector<IpRange> out;
    for (const char* text : {
             "0.0.0.0/8", "10.0.0.0/8", "100.64.0.0/10", "127.0.0.0/8", "169.254.0.0/16",
             "172.16.0.0/12", "192.0.0.0/24", "192.0.2.0/24", "192.88.99.0/24", "192.168.0.0/16",
             "198.18.0.0/15", "198.51.100.0/24", "203.0.113.0/24", "224.0.0.0/4", "240.0.0.0/4",
             "::/128", "::1/128", "64:ff9b:1::/48", "100::/64", "2001:db8::/32", "fc00::/7",
             "fe80::/10", "fec0::/10", "ff00::/8",
         }) {
      out.push_back(*IpRange::parse(text));
    }
    return out;
  }();
  return ranges;
}

// Only these methods are retried after a transient failure or a 502/503/504, and only they get 3
// attempts by default.
bool is_idempotent(std::string_view method) {
  return method == "GET" || method == "HEAD" || method == "PUT" || method == "DELETE" ||
         method == "OPTIONS";
}

// Addresses that carry an IPv4 address inside IPv6 are judged by that IPv4 address.
bool embedded_v4(const std::uint8_t* a6, std::uint8_t* out4) {
  // When an address's first twelve bytes match one of these prefixes, its last four bytes are
  // taken as the IPv4 address.
  static const std::uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  static const std::uint8_t compat[12] = {};
  static const std::uint8_t nat64[12] = {0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
  // The all-zero prefix counts only when bytes 12 and 13 are not both zero, so :: and ::1 stay
  // IPv6 and are judged by their own table entries; for example ::0a00:0001 yields 10.0.0.1.
  if (std::memcmp(a6, mapped, 12) == 0 || std::memcmp(a6, nat64, 12) == 0 ||
      (std::memcmp(a6, compat, 12) == 0 && (a6[12] | a6[13]) != 0)) {
    std::memcpy(out4, a6 + 12, 4);
    return true;
  }
  return false;
}

// State shared by send_once and the curl callbacks for one exchange: open_socket sets blocked,
// on_header fills status and headers, and on_body counts bytes against limit and writes to body or
// the sink file. send_once reads the flags after curl_easy_perform to choose the error.
struct Transfer {
  const AddressPolicy* policy = nullptr;
  bool blocked = false;
  bool too_large = false;
  bool write_failed = false;
  std::size_t limit = 0;
  std::size_t received = 0;
  std::FILE* sink = nullptr;  // the download file, once a 2xx status line was seen
  std::string sink_path;
  long status = 0;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// curl calls this before each socket it opens, passing the already resolved peer. Only connection
// sockets are checked, and CURL_SOCKET_BAD makes curl fail, which send_once reports as
// blocked_address because blocked is set.
curl_socket_t open_socket(void* clientp, curlsocktype purpose, curl_sockaddr* address) {
  auto* t = static_cast<Transfer*>(clientp);
  if (purpose == CURLSOCKTYPE_IPCXN && !t->policy->permits(&address->addr)) {
    t->blocked = true;
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype, address->protocol);
}

size_t on_body(char* data, size_t size, size_t count, void* userdata) {
  auto* t = static_cast<Transfer*>(userdata);
  const size_t n = size * count;
  // received counts every body byte, whether it went to the file or to body; a chunk that would
  // take the total even one byte past limit fails the transfer, and none of that chunk is kept.
  if (t->received + n > t->limit) {
    t->too_large = true;
    return 0;  // aborts the transfer
  }
  t->received += n;
  // Only a successful answer goes to the download file; an error page stays readable in `body`.
  if (!t->sink_path.empty() && t->status >= 200 && t->status < 300) {
    // The file is opened at the first body byte of a 2xx answer, so an error answer never creates
    // or truncates it.
    if (t->sink == nullptr) t->sink = std::fopen(t->sink_path.c_str(), "wb");
    if (t->sink == nullptr || std::fwrite(data, 1, n, t->sink) != n) {
      t->write_failed = true;
      return 0;
    }
    return n;
  }
  t->body.append(data, n);
  return n;
}

// Streams the upload file to curl; a return of 0 at end of file tells curl the body is complete.
size_t on_upload(char* buffer, size_t size, size_t count, void* userdata) {
  return std::fread(buffer, 1, size * count, static_cast<std::FILE*>(userdata));
}

size_t on_header(char* data, size_t size, size_t count, void* userdata) {
  auto* t = static_cast<Transfer*>(userdata);
  const size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  // Each status line resets the header list, so only the final answer's headers are kept. The
  // status is the three characters after the first space: "HTTP/1.1 404 Not Found" gives 404, and
  // "HTTP/2 200" gives 200.
  if (line.starts_with("HTTP/")) {
    t->headers.clear();  // a new status line (after 100 Continue): earlier headers do not apply
    auto sp = line.find(' ');
    t->status = sp == std::string_view::npos ? 0 : std::atol(std::string(line.substr(sp + 1, 3)).c_str());
    return n;
  }
  auto colon = line.find(':');
  // Lines without a colon, such as the blank line that ends the header block, are skipped. Names
  // are lower-cased to match the lower-cased key in HttpResponse::header, and only leading blanks
  // of the value are dropped.
  if (colon == std::string_view::npos) return n;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  t->headers.emplace_back(lower(line.substr(0, colon)), std::string(value));
  return n;
}

// Reads Retry-After either as delay seconds or as an HTTP date; nullopt when absent or
// unparseable, and the caller then falls back to backoff.
std::optional<std::chrono::milliseconds> retry_after(const HttpResponse& r) {
  auto v = r.header("retry-after");
  if (!v) return std::nullopt;
  if (!v->empty() && std::all_of(v->begin(), v->end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    // More than seven digits is treated as a year, which exceeds the default max_retry_wait of 10
    // s, so the retry loop stops instead of waiting.
    if (v->size() > 7) return std::chrono::milliseconds(std::chrono::hours(24 * 365));
    return std::chrono::seconds(std::stol(*v));
  }
  const time_t when = curl_getdate(v->c_str(), nullptr);
  if (when < 0) return std::nullopt;
  const auto now = std::chrono::system_clock::now();
  const auto at = std::chrono::system_clock::from_time_t(when);
  // A date already in the past means retry at once.
  if (at <= now) return std::chrono::milliseconds(0);
  return std::chrono::duration_cast<std::chrono::milliseconds>(at - now);
}

// The delay before retry number `attempt` is base doubled per attempt, capped at 64 times base,
// plus up to base of random jitter; for example base 200 ms at attempt 3 gives 800 ms plus 0 to
// 200 ms.
std::chrono::milliseconds backoff(std::chrono::milliseconds base, int attempt) {
  // One generator per thread, so concurrent senders share no state here.
  static thread_local std::mt19937 rng{std::random_device{}()};
  const auto exp = base * (1 << std::min(attempt - 1, 6));
  std::uniform_int_distribution<long> jitter(0, std::max<long>(1, base.count()));
  return exp + std::chrono::milliseconds(jitter(rng));
}

}  // namespace

// ---- IpRange / AddressPolicy ----

std::optional<IpRange> IpRange::parse(std::string_view text) {
  std::string s(text);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.erase(0, 1);
  // Brackets are stripped so that a URL host such as "[::1]" parses; any text after ']' is kept,
  // so "[::1]/128" still carries its prefix.
  if (s.size() > 2 && s.front() == '[') {  // "[::1]" as written in URLs
    auto close = s.find(']');
    if (close == std::string::npos) return std::nullopt;
    s = s.substr(1, close - 1) + s.substr(close + 1);
  }
  int prefix = -1;
  if (auto slash = s.find('/'); slash != std::string::npos) {
    const std::string p = s.substr(slash + 1);
    if (p.empty() || p.size() > 3 ||
        !std::all_of(p.begin(), p.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
      return std::nullopt;
    }
    prefix = std::stoi(p);
    s.resize(slash);
  }
  IpRange r;
  // inet_pton writes 4 or 16 network-order bytes into bytes; for IPv4 the rest of the array stays
  // zero.
  if (::inet_pton(AF_INET, s.c_str(), r.bytes) == 1) {
    r.family = 4;
    r.prefix = prefix < 0 ? 32 : prefix;
    if (r.prefix > 32) return std::nullopt;
  } else if (::inet_pton(AF_INET6, s.c_str(), r.bytes) == 1) {
    r.family = 6;
    r.prefix = prefix < 0 ? 128 : prefix;
    if (r.prefix > 128) return std::nullopt;
  } else {
    return std::nullopt;
  }
  return r;
}

bool IpRange::contains(const std::uint8_t* addr, int fam) const {
  if (fam != family) return false;
  const int full = prefix / 8;
  if (std::memcmp(addr, bytes, static_cast<size_t>(full)) != 0) return false;
  const int rest = prefix % 8;
  if (rest == 0) return true;
  const auto mask = static_cast<std::uint8_t>(0xff << (8 - rest));
  return (addr[full] & mask) == (bytes[full] & mask);
}

bool AddressPolicy::allow(std::string_view cidr) {
  auto r = IpRange::parse(cidr);
  if (!r) return false;
  allowed_.push_back(*r);
  return true;
}

bool AddressPolicy::allow_list(std::string_view list) {
  bool all_ok = true;
  std::string item;
  auto flush = [&] {
    if (!item.empty() && !allow(item)) all_ok = false;
    item.clear();
  };
  for (char c : list) {
    if (c == ',' || std::isspace(static_cast<unsigned char>(c))) {
      flush();
    } else {
      item.push_back(c);
    }
  }
  flush();
  return all_ok;
}

bool AddressPolicy::is_special(const std::uint8_t* addr, int family) {
  std::uint8_t v4[4];
  if (family == 6 && embedded_v4(addr, v4)) return is_special(v4, 4);
  return std::any_of(special_ranges().begin(), special_ranges().end(),
                     [&](const IpRange& r) { return r.contains(addr, family); });
}

bool AddressPolicy::permits(const std::uint8_t* addr, int family) const {
  if (!is_special(addr, family)) return true;
  std::uint8_t v4[4];
  const bool mapped = family == 6 && embedded_v4(addr, v4);
  return std::any_of(allowed_.begin(), allowed_.end(), [&](const IpRange& r) {
    return r.contains(addr, family) || (mapped && r.contains(v4, 4));
  });
}

bool AddressPolicy::permits(const sockaddr* addr) const {
  if (addr == nullptr) return false;
  if (addr->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(addr);
    return permits(reinterpret_cast<const std::uint8_t*>(&in->sin_addr), 4);
  }
  if (addr->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(addr);
    return permits(reinterpret_cast<const std::uint8_t*>(&in6->sin6_addr), 6);
  }
  return false;  // unix sockets and anything else are never a web peer
}

bool AddressPolicy::permits_literal(std::string_view ip) const {
  auto r = IpRange::parse(ip);
  if (!r || ip.find('/') != std::string_view::npos) return false;
  return permits(r->bytes, r->family);
}

// ---- URLs ----

Result<std::string> check_web_url(std::string_view url) {
  // Only absolute URIs parse here; a relative reference such as "/path" fails with bad_url.
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return make_error("bad_url", "That address is not a valid web address.");
  const std::string scheme = lower(parsed->scheme());
  if (scheme != "http" && scheme != "https") {
    return make_error("bad_scheme", "Only http and https addresses can be fetched.");
  }
  // The returned host has no port, since the port is a separate URL component; it keys the rate
  // limit and the same-site comparison.
  std::string host = lower(parsed->encoded_host_address());
  if (host.empty()) return make_error("bad_url", "That address has no host name.");
  if (parsed->has_userinfo()) {
    return make_error("bad_url", "Addresses with a user name or password are not supported.");
  }
  return host;
}

// Makes relative redirect targets such as "/next" or "../a" absolute against the current URL; an
// empty result fails check_web_url in send, which then hands back the 3xx.
std::string resolve_url(std::string_view base, std::string_view ref) {
  auto b = boost::urls::parse_uri(base);
  auto r = boost::urls::parse_uri_reference(ref);
  if (!b || !r) return {};
  boost::urls::url out;
  if (!boost::urls::resolve(*b, *r, out)) return {};
  out.normalize_scheme();
  return std::string(out.buffer());
}

bool same_site(std::string_view a, std::string_view b) {
  std::string x = lower(a), y = lower(b);
  if (x.starts_with("www.")) x.erase(0, 4);
  if (y.starts_with("www.")) y.erase(0, 4);
  return !x.empty() && x == y;
}

// ---- HttpResponse ----

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  // A linear scan in arrival order, so the first of several repeated headers wins.
  const std::string key = lower(name);
  for (const auto& [k, v] : headers) {
    if (k == key) return v;
  }
  return std::nullopt;
}

std::string HttpResponse::content_type() const {
  auto v = header("content-type");
  if (!v) return {};
  // Keeps the text before the first ';', so "Text/HTML; charset=utf-8" becomes "text/html";
  // on_header has already removed leading blanks.
  std::string t = lower(v->substr(0, v->find(';')));
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
  return t;
}

// ---- HttpClient ----

HttpClient::HttpClient(HttpClientOptions options) : options_(std::move(options)) { global_init(); }
HttpClient::~HttpClient() = default;

HttpResult HttpClient::get(std::string url) const {
  HttpRequest r;
  r.url = std::move(url);
  return send(r);
}

// Hands out per-host start slots spaced 1/rate apart and sleeps until the reserved one. At rate 2,
// three simultaneous calls start at 0, 500 and 1000 ms. The slot is reserved under the lock, but
// the sleep happens outside it, so other hosts are not held up.
void HttpClient::wait_for_host(const std::string& host) const {
  double rate = options_.default_host_rate;
  if (auto it = options_.host_rates.find(host); it != options_.host_rates.end()) rate = it->second;
  if (rate <= 0) return;
  const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(1.0 / rate));
  std::chrono::steady_clock::time_point slot;
  {
    std::lock_guard lock(rate_mutex_);
    const auto now = std::chrono::steady_clock::now();
    auto& next = next_slot_[host];
    slot = std::max(now, next);
    next = slot + interval;
  }
  std::this_thread::sleep_until(slot);
}

HttpResult HttpClient::send_once(const HttpRequest& request, const std::string& url,
                                 const std::string& method, bool send_body) const {
  // Checked on every hop, because redirects change the URL.
  auto host = check_web_url(url);
  if (!host) return host.error();
  // A literal address is judged before connecting, for a clearer answer; names are judged after
  // resolution by the socket callback.
  if (auto lit = IpRange::parse(host.value()); lit && !options_.addresses.permits(lit->bytes, lit->family)) {
    return make_error("blocked_address", "That address points to a private or local network and can't be fetched.");
  }
  // The host name, not the resolved address, keys the rate limit, so two names on one server are
  // limited separately.
  wait_for_host(host.value());

  CURL* curl = curl_easy_init();
  if (curl == nullptr) return make_error("internal", "Couldn't start an outgoing request.");
  // Lives in this stack frame; the callbacks receive its address and use it only during
  // curl_easy_perform.
  Transfer t;
  t.policy = &options_.addresses;
  t.limit = request.max_response_bytes;
  t.sink_path = request.download_file;
  std::FILE* upload = nullptr;

  curl_slist* headers = nullptr;
  for (const auto& [k, v] : request.headers) {
    headers = curl_slist_append(headers, (k + ": " + v).c_str());
  }
  // The Expect header is suppressed only for plain bodies; uploads and multipart keep curl's
  // default.
  if (send_body && request.multipart.empty() && !request.body.empty()) {
    headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip
  }
  curl_mime* mime = nullptr;

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // send follows redirects itself with one send_once per hop, so every hop passes check_web_url
  // and the address policy again.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");  // a proxy would hide the real peer from the guard
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  // Lets curl refuse early when a declared length is already over the limit; on_body still
  // enforces the limit for answers that declare none.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_response_bytes));
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");  // gzip/deflate/br as curl supports
  curl_easy_setopt(curl, CURLOPT_USERAGENT, options_.user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, open_socket);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  if (!options_.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options_.ca_file.c_str());
  if (headers != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

  // Every method except HEAD is set as a custom verb, except a GET whose body was dropped after a
  // redirect.
  if (method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (method != "GET" || send_body) {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  if (!request.aws_sigv4.empty()) {
    curl_easy_setopt(curl, CURLOPT_AWS_SIGV4, request.aws_sigv4.c_str());
    curl_easy_setopt(curl, CURLOPT_USERPWD, request.aws_credentials.c_str());
  }
  // Body sources are tried in order: upload file, then multipart parts, then body. POST, PUT and
  // PATCH send body even when it is empty.
  if (send_body && !request.upload_file.empty()) {
    upload = std::fopen(request.upload_file.c_str(), "rb");
    if (upload == nullptr) {
      curl_easy_cleanup(curl);
      curl_slist_free_all(headers);
      return make_error("internal", "Couldn't read the file to send.");
    }
    // The size is found by seeking to the end, so curl knows the body length before streaming.
    std::fseek(upload, 0, SEEK_END);
    const long size = std::ftell(upload);
    std::fseek(upload, 0, SEEK_SET);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, on_upload);
    curl_easy_setopt(curl, CURLOPT_READDATA, upload);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
  } else if (send_body && !request.multipart.empty()) {
    mime = curl_mime_init(curl);
    for (const auto& p : request.multipart) {
      curl_mimepart* part = curl_mime_addpart(mime);
      curl_mime_name(part, p.name.c_str());
      curl_mime_data(part, p.data.data(), p.data.size());
      if (!p.filename.empty()) curl_mime_filename(part, p.filename.c_str());
      if (!p.content_type.empty()) curl_mime_type(part, p.content_type.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
  } else if (send_body && (!request.body.empty() || method == "POST" || method == "PUT" || method == "PATCH")) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    // The size is set before the copy so that a body containing zero bytes is sent whole.
    curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, request.body.c_str());
  }

  // The status is read before cleanup frees the handle, and every resource is released before the
  // outcome is judged, so each return below runs with nothing left open.
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);
  if (mime != nullptr) curl_mime_free(mime);
  if (upload != nullptr) std::fclose(upload);
  // A failed close of the download file counts as a write failure, and it is checked first, so it
  // takes precedence over every other outcome.
  if (t.sink != nullptr && std::fclose(t.sink) != 0) t.write_failed = true;
  if (t.write_failed) return make_error("internal", "Couldn't write the downloaded file.");

  // blocked is tested before rc, because the refused socket reaches curl as a failed connection.
  if (t.blocked) {
    return make_error("blocked_address", "That address points to a private or local network and can't be fetched.");
  }
  // Covers both on_body's own limit and curl's early size check.
  if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
    return make_error("too_large", "The answer was larger than allowed.");
  }
  switch (rc) {
    case CURLE_OK:
      break;
    case CURLE_OPERATION_TIMEDOUT:
      return make_error("timeout", "The server took too long to answer.");
    case CURLE_COULDNT_RESOLVE_HOST:
      return make_error("unknown_host", "That host name could not be found.");
    case CURLE_COULDNT_CONNECT:
      return make_error("connect_failed", "Couldn't reach the server.");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
      return make_error("tls", "The server's secure connection could not be verified.");
    case CURLE_UNSUPPORTED_PROTOCOL:
      return make_error("bad_scheme", "Only http and https addresses can be fetched.");
    default:
      return make_error("network", std::string("The request failed: ") + curl_easy_strerror(rc) + ".");
  }
  // final_url is this hop's URL; send calls again with each redirect target, so the last call's
  // URL is the final one.
  HttpResponse r;
  r.status = status;
  r.headers = std::move(t.headers);
  r.body = std::move(t.body);
  r.final_url = url;
  return r;
}

// The outer loop makes one pass per redirect hop, and the inner loop makes attempts at the same
// URL. The method is upper-cased, so "post" is treated like "POST".
HttpResult HttpClient::send(const HttpRequest& request) const {
  std::string url = request.url;
  std::string method = request.method.empty() ? std::string("GET") : request.method;
  for (auto& c : method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  bool send_body = true;
  auto first_host = check_web_url(url);
  if (!first_host) return first_host.error();

  for (int hop = 0;; ++hop) {
    // Recomputed on each hop, because a 303 can turn the method into GET and raise the default
    // from 1 attempt to 3.
    const int max_attempts = request.max_attempts > 0 ? request.max_attempts : (is_idempotent(method) ? 3 : 1);
    std::optional<HttpResult> result;
    int attempt = 1;
    for (;; ++attempt) {
      result.emplace(send_once(request, url, method, send_body));
      if (attempt >= max_attempts) break;
      if (!result->ok()) {
        const auto& code = result->error().code;
        // Only timeouts, failed connections and generic network errors are retried, and only for
        // idempotent methods; blocked, too_large, tls and the others end the loop at once.
        const bool transient = code == "timeout" || code == "connect_failed" || code == "network";
        if (!transient || !is_idempotent(method)) break;
        std::this_thread::sleep_for(backoff(options_.base_backoff, attempt));
        continue;
      }
      const long s = result->value().status;
      // 429 is retried for any method, but 502, 503 and 504 only for idempotent ones. With the
      // defaults, a GET answered 503, 503, 200 ends with attempts = 3; once attempts run out, the
      // last answer is returned as it is.
      const bool retryable = s == 429 || ((s == 503 || s == 502 || s == 504) && is_idempotent(method));
      if (!retryable) break;
      // The server's Retry-After takes precedence over backoff; a wait longer than max_retry_wait
      // returns the retryable answer instead of sleeping.
      auto wait = retry_after(result->value()).value_or(backoff(options_.base_backoff, attempt));
      if (wait > request.max_retry_wait) break;
      std::this_thread::sleep_for(wait);
    }
    if (!result->ok()) return std::move(*result);
    HttpResponse& r = result->value();
    // Counts only the tries made at the last hop.
    r.attempts = attempt;
    const long s = r.status;
    const bool is_redirect = s == 301 || s == 302 || s == 303 || s == 307 || s == 308;
    auto location = r.header("location");
    if (!is_redirect || !location || request.redirects == RedirectPolicy::none) return std::move(*result);
    // hop counts the redirects already followed; with max_redirects 5, five are followed and a
    // sixth redirect answer fails as too_many_redirects.
    if (hop >= request.max_redirects) {
      return make_error("too_many_redirects", "The address redirected too many times.");
    }
    const std::string next = resolve_url(url, *location);
    auto next_host = check_web_url(next);
    if (!next_host) return std::move(*result);  // a redirect to file: and the like is not followed
    // url passed check_web_url before its request was sent, so value() is present here.
    auto cur_host = check_web_url(url);
    if (request.redirects == RedirectPolicy::same_site && !same_site(cur_host.value(), next_host.value())) {
      return std::move(*result);  // the caller sees the 3xx and its Location
    }
    // A 303 always, and a 301 or 302 after POST, continue as a GET without body; 307 and 308 keep
    // both the method and the body.
    if (s == 303 || ((s == 301 || s == 302) && method == "POST")) {
      method = "GET";
      send_body = false;
    }
    url = next;
  }
}

}  // namespace ztv::integrations
