/*
 * Runs one HTTP GET through libcurl and passes the outcome to two callbacks: the status and the
 * announced length once the final response's headers are in, then each body piece in order. stream
 * sets up an easy handle and a header list, and points both libcurl callbacks at a Transfer on its
 * stack that holds the handlers and a once-only headers flag. Transfer::report_headers is reached
 * from the blank line that ends a header block, from the first body piece, or after the transfer
 * for a reply with no body. The headers handler therefore runs at most once, and before any data.
 * When a handler returns false, its callback returns 0; libcurl reports that as a write error, and
 * stream turns it back into a plain status.
 */
#include "http_client.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <string_view>

#include <curl/curl.h>

namespace ztv::updater {
namespace {

// curl_global_init must run once per process before any easy handle is made; call_once keeps that
// true even when clients are built on several threads at once.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// ASCII lower-casing; the cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::optional<std::string> url_host(const std::string& url) {
  CURLU* u = curl_url();
  if (u == nullptr) return std::nullopt;
  std::optional<std::string> host;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* h = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK && h != nullptr) {
      host = lower(h);
      curl_free(h);
    }
  }
  curl_url_cleanup(u);
  return host;
}

// State shared with libcurl's callbacks during one transfer.
struct Transfer {
  CURL* curl = nullptr;
  const HeadersHandler* on_headers = nullptr;
  const DataHandler* on_data = nullptr;
  bool headers_reported = false;
  bool stopped_by_handler = false;

  // Runs the headers handler at most once. The flag is set before the call, so later calls from
  // on_body or after the transfer return true at once. libcurl reports an unknown length as -1,
  // which is passed on as nullopt. An empty handler, such as the one get() passes, is skipped.
  bool report_headers() {
    if (headers_reported) return true;
    headers_reported = true;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::optional<std::uint64_t> announced;
    if (length >= 0) announced = static_cast<std::uint64_t>(length);
    if (*on_headers && !(*on_headers)(status, announced)) {
      stopped_by_handler = true;
      return false;
    }
    return true;
  }
};

// libcurl calls this once per header line, including the blank line that closes each response's
// header block; returning anything other than n aborts the transfer.
std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  if (line != "\r\n" && line != "\n") return n;
  // End of one header block: skip interim (1xx) and redirect responses that will be followed.
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  char* location = nullptr;
  curl_easy_getinfo(t->curl, CURLINFO_REDIRECT_URL, &location);
  // Example: a 301 with a Location, while redirects are followed, is skipped and the 200 block
  // after it is reported. A 3xx without a Location to follow is reported as the final response.
  if (status < 200 || (status >= 300 && status < 400 && location != nullptr)) return n;
  return t->report_headers() ? n : 0;
}

// Reports the headers first in case no header block did, so the headers handler always comes
// before the first piece; returning 0 makes libcurl stop with a write error.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (!t->report_headers()) return 0;
  if (*t->on_data &&
      !(*t->on_data)(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), n))) {
    t->stopped_by_handler = true;
    return 0;
  }
  return n;
}

}  // namespace

HttpClient::HttpClient(std::optional<TlsTrust> trust, std::string user_agent)
    : trust_(std::move(trust)), user_agent_(std::move(user_agent)) {
  if (trust_) trust_->host = lower(trust_->host);
  global_init();
}

Result<long> HttpClient::stream(const HttpRequest& request, const HeadersHandler& on_headers,
                                const DataHandler& on_data) const {
  // libcurl keeps the addresses of the handle, the error buffer and transfer, so they live on this
  // stack frame until curl_easy_perform returns. The unique_ptr cleans up the handle on every
  // return path.
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return fail("could not start an HTTP request");
  CURL* c = curl.get();
  char error_buffer[CURL_ERROR_SIZE] = {};
  Transfer transfer{c, &on_headers, &on_data};

  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  // Keeps libcurl from using signals for its timeouts, which matters when this runs on a thread
  // other than the main one.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // The same protocol list also guards redirects, so https_only refuses a redirect to plain http
  // as well.
  const char* protocols = request.https_only ? "https" : "http,https";
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent_.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
  // Larger reads mean fewer callbacks and system calls on big installers.
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 512L * 1024L);
  if (request.timeout) {
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout->count()));
  }
  if (request.proxy) curl_easy_setopt(c, CURLOPT_PROXY, request.proxy->c_str());

  // CURL_BLOB_NOCOPY makes libcurl read the PEM in place, so trust_ must stay alive for the whole
  // transfer. The extra authority is used only when the request's host equals the trusted host.
  curl_blob ca{};
  if (trust_ && url_host(request.url) == trust_->host) {
    ca.data = const_cast<char*>(trust_->pem.data());
    ca.len = trust_->pem.size();
    ca.flags = CURL_BLOB_NOCOPY;
    curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &ca);
  }

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  // curl_slist_append returns the list head, which after the first append is the same pointer.
  // Releasing before reset stops reset from freeing the list it is handed back. On a null return
  // the existing list is kept.
  auto add_header = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next != nullptr) {
      (void)headers.release();
      headers.reset(next);
    }
  };
  // An Accept header supplied by the caller, in any letter case, takes precedence over
  // request.accept, so only one Accept line is sent.
  const bool page_accept = std::any_of(request.headers.begin(), request.headers.end(),
                                       [](const auto& h) { return lower(h.first) == "accept"; });
  if (!request.accept.empty() && !page_accept) add_header("Accept: " + request.accept);
  for (const auto& [name, value] : request.headers) {
    // Header names and values must not smuggle extra lines into the request.
    if (name.empty() || name.find_first_of(":\r\n") != std::string::npos ||
        value.find_first_of("\r\n") != std::string::npos) {
      // Returning here frees the partial list through its unique_ptr and the easy handle through
      // EasyDeleter.
      return fail("invalid header `" + name + "`");
    }
    add_header(name + ": " + value);
  }
  // A null list, when no headers were added, leaves libcurl's default headers.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

  const CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // A stop requested by a handler is not an error; the status received so far is the result.
  if (rc == CURLE_WRITE_ERROR && transfer.stopped_by_handler) return status;
  if (rc != CURLE_OK) {
    // The error buffer was zeroed, so a non-empty first byte means libcurl wrote a detailed
    // message there; otherwise the generic text for the code is used.
    std::string message = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(rc);
    return fail(message);
  }
  // A response without a body still announces its headers.
  (void)transfer.report_headers();
  return status;
}

}  // namespace ztv::updater
