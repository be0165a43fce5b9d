// HttpClient on Windows' own WinHTTP: the system's certificate store and proxy settings, and the
// one extra certificate of a local build trusted for its host only (the server must present
// exactly that certificate, as libcurl with it as the only authority would require).
#include "http_client.h"

#include "windows_text.h"

#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <chrono>
#include <string_view>
#include <vector>

namespace ztv::updater {
namespace {

// ASCII lower-casing for comparing host and header names; the unsigned char cast keeps
// std::tolower defined for bytes above 127.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Owns one WinHTTP handle and closes it on destruction; copying is deleted so a handle is never
// closed twice. In stream, the request, connection and session Handles are destroyed in reverse
// order, so child handles close before their parents.
struct Handle {
  HINTERNET h = nullptr;
  Handle() = default;
  explicit Handle(HINTERNET handle) : h(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h != nullptr) WinHttpCloseHandle(h);
  }
  explicit operator bool() const { return h != nullptr; }
};

// "<what>: <the system's text> (error N)" for the calling thread's last WinHTTP error.
Error winhttp_failure(std::string_view what) {
  // The error code is read before any other call so that later API calls cannot overwrite it.
  const DWORD code = GetLastError();
  std::string text;
  wchar_t* message = nullptr;
  // WinHTTP's error texts come from winhttp.dll's message table, with the system table as a
  // fallback. The call allocates the buffer, which is freed below with LocalFree.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  if (length > 0 && message != nullptr) {
    text = narrow(std::wstring_view(message, length));
    // Strips the trailing line break, spaces and final period so the text fits inside the composed
    // message.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.')) {
      text.pop_back();
    }
  }
  if (message != nullptr) LocalFree(message);
  // A timeout always gets this fixed text, whatever FormatMessageW returned.
  if (code == ERROR_WINHTTP_TIMEOUT) text = "Operation timed out";
  // An error code with no text still yields a readable message.
  if (text.empty()) text = "network error";
  // The result reads "<what>: <text> (error N)", with N the code read at the start.
  return fail(std::string(what) + ": " + text + " (error " + std::to_string(code) + ")");
}

// The DER bytes of the first certificate of a PEM text.
std::vector<BYTE> pem_certificate(const std::string& pem) {
  // Uses the usual two-call pattern: the first call only reports the size needed, and the second
  // decodes into the buffer and stores the number of bytes actually written, which the resize
  // keeps. A PEM that cannot be parsed gives an empty vector.
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            nullptr, &size, nullptr, nullptr)) {
    return {};
  }
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            der.data(), &size, nullptr, nullptr)) {
    return {};
  }
  der.resize(size);
  return der;
}

// True only when the server certificate from the finished handshake matches the expected DER byte
// for byte. A failed query, a null context or an empty expected certificate all give false. The
// context the query returns is freed here before returning.
bool presents_certificate(HINTERNET request, const std::vector<BYTE>& der) {
  PCCERT_CONTEXT certificate = nullptr;
  DWORD size = sizeof certificate;
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &certificate, &size) ||
      certificate == nullptr) {
    return false;
  }
  const bool same = !der.empty() && certificate->cbCertEncoded == der.size() &&
                    std::equal(der.begin(), der.end(), certificate->pbCertEncoded);
  CertFreeCertificateContext(certificate);
  return same;
}

}  // namespace

HttpClient::HttpClient(std::optional<TlsTrust> trust, std::string user_agent)
    : trust_(std::move(trust)), user_agent_(std::move(user_agent)) {
  if (trust_) trust_->host = lower(trust_->host);
}

Result<long> HttpClient::stream(const HttpRequest& request, const HeadersHandler& on_headers,
                                const DataHandler& on_data) const {
  // Marks the start of the whole transfer; the read loop measures request.timeout from here.
  const auto started = std::chrono::steady_clock::now();
  const std::wstring url = widen(request.url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // Lengths of -1 with null pointers make WinHttpCrackUrl point the parts into url instead of
  // copying them, so url must outlive parts. host and target are copied out below.
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
      static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
    return fail("URL rejected: " + request.url);
  }
  const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  // Only http and https are accepted, and http only when https_only is false; an ftp URL, for
  // example, fails with its scheme named in the message.
  if (!secure && (request.https_only || parts.nScheme != INTERNET_SCHEME_HTTP)) {
    return fail("Protocol \"" + narrow(std::wstring_view(parts.lpszScheme, parts.dwSchemeLength)) +
                "\" not supported or disabled");
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (const auto hash = target.find(L'#'); hash != std::wstring::npos) target.resize(hash);
  if (target.empty()) target = L"/";

  const std::wstring agent = widen(user_agent_);
  const std::wstring proxy = request.proxy ? widen(*request.proxy) : std::wstring();
  // A proxy given in the request is used as a named proxy; otherwise WinHTTP's default proxy
  // setting applies.
  Handle session(WinHttpOpen(agent.c_str(),
                             request.proxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                             request.proxy ? proxy.c_str() : WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return winhttp_failure("could not start an HTTP request");
  // A page's time limit covers the whole transfer; WinHTTP's own limits are per operation, so the
  // loop below checks the total as well.
  const int limit = request.timeout ? static_cast<int>(std::min<long long>(request.timeout->count(), INT_MAX)) : 0;
  // The arguments are the resolve, connect, send and receive timeouts. A 5000 ms limit sets 5000
  // for each; a 120000 ms limit sets 120000 except for the connect timeout, which is capped at
  // 30000. No limit, or a limit of zero or below, gives 0, 30000, 30000 and 60000.
  WinHttpSetTimeouts(session.h, limit > 0 ? limit : 0, limit > 0 ? std::min(limit, 30000) : 30000,
                     limit > 0 ? limit : 30000, limit > 0 ? limit : 60000);

  Handle connection(WinHttpConnect(session.h, host.c_str(), parts.nPort, 0));
  if (!connection) return winhttp_failure("could not connect to " + narrow(host));
  Handle http(WinHttpOpenRequest(connection.h, L"GET", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                 WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0));
  if (!http) return winhttp_failure("could not start an HTTP request");

  // Allows at most ten automatic redirects, and none from https to http.
  DWORD redirects = 10;
  WinHttpSetOption(http.h, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects, sizeof redirects);
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
  WinHttpSetOption(http.h, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);

  std::vector<BYTE> trusted;
  // Both host names are compared lower-cased; the constructor already lowered the trusted one.
  if (trust_ && lower(narrow(host)) == trust_->host) {
    trusted = pem_certificate(trust_->pem);
    // The system store does not know the local certificate; the check after the handshake
    // accepts that one certificate and nothing else.
    DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    WinHttpSetOption(http.h, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
  }

  // An Accept header supplied by the caller, in any letter case, takes precedence over
  // request.accept.
  const bool page_accept = std::any_of(request.headers.begin(), request.headers.end(),
                                       [](const auto& h) { return lower(h.first) == "accept"; });
  std::wstring headers;
  if (!request.accept.empty() && !page_accept) headers += L"Accept: " + widen(request.accept) + L"\r\n";
  for (const auto& [name, value] : request.headers) {
    // Header names and values must not smuggle extra lines into the request.
    if (name.empty() || name.find_first_of(":\r\n") != std::string::npos ||
        value.find_first_of("\r\n") != std::string::npos) {
      return fail("invalid header `" + name + "`");
    }
    // Each header line ends in CRLF so that WinHttpAddRequestHeaders can split the block into
    // lines.
    headers += widen(name) + L": " + widen(value) + L"\r\n";
  }
  // ADD combined with REPLACE replaces an existing header of the same name instead of adding a
  // second one.
  if (!headers.empty() &&
      !WinHttpAddRequestHeaders(http.h, headers.c_str(), static_cast<DWORD>(headers.size()),
                                WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
    return winhttp_failure("invalid request headers");
  }

  // Redirects are followed inside these calls, so afterwards the handle describes the final
  // response.
  if (!WinHttpSendRequest(http.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(http.h, nullptr)) {
    return winhttp_failure("request to " + narrow(host) + " failed");
  }
  // The check runs after the handshake, when the server certificate can be queried. Any other
  // certificate fails the request, even one the system store would accept.
  if (!trusted.empty() && !presents_certificate(http.h, trusted)) {
    return fail("the server of " + narrow(host) + " did not present the certificate trusted for it");
  }

  DWORD status = 0;
  DWORD size = sizeof status;
  // Asks for the status in numeric form, for example 200.
  if (!WinHttpQueryHeaders(http.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return winhttp_failure("no status in the response");
  }
  // Read as text: not every WinHTTP answers the 64-bit number form.
  std::optional<std::uint64_t> announced;
  wchar_t length_text[32] = {};
  size = sizeof length_text;
  // size is given in bytes, so dividing by sizeof(wchar_t) gives the character count. The text
  // must parse entirely as digits, so a missing, empty or malformed header leaves the length
  // unknown.
  if (WinHttpQueryHeaders(http.h, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, length_text,
                          &size, WINHTTP_NO_HEADER_INDEX)) {
    const std::string digits = narrow(std::wstring_view(length_text, size / sizeof(wchar_t)));
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
    if (error == std::errc() && end == digits.data() + digits.size() && !digits.empty()) announced = length;
  }
  // A headers handler that returns false ends the transfer without reading the body, and the
  // status is still returned as a success.
  if (on_headers && !on_headers(static_cast<long>(status), announced)) return static_cast<long>(status);

  // Larger reads mean fewer calls on big installers.
  std::vector<std::uint8_t> buffer(512 * 1024);
  while (true) {
    // The total limit is checked only between reads; a single blocking read is bounded instead by
    // the receive timeout set on the session.
    if (request.timeout && std::chrono::steady_clock::now() - started > *request.timeout) {
      return fail("Operation timed out after " + std::to_string(request.timeout->count()) + " milliseconds");
    }
    DWORD read = 0;
    if (!WinHttpReadData(http.h, buffer.data(), static_cast<DWORD>(buffer.size()), &read)) {
      return winhttp_failure("reading the response failed");
    }
    // Zero bytes read means the body has ended.
    if (read == 0) break;
    // A data handler that returns false stops the reading, and the status is still returned as a
    // success.
    if (on_data && !on_data(std::span<const std::uint8_t>(buffer.data(), read))) break;
  }
  return static_cast<long>(status);
}

}  // namespace ztv::updater
