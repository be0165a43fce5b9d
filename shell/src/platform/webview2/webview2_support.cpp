/*
 * Provides string helpers for the WebView2 backend that need no Windows APIs. web_origin
 * normalises http(s) origins. origin_guarded_script relies on it to embed origin lists as script
 * literals, and app_scheme_target relies on it to match a request against kLocalOrigin before
 * cutting out the path and query. transport_expression is the page end of the "ztv:<id>:<text>"
 * framing, and parse_framed_request and frame_reply are the host end, so the prefix, the colon
 * after the id and the id alphabet must stay in step on both sides. runtime_dll_candidates turns
 * registry data and install roots into an ordered, duplicate-free list of DLL paths.
 */
#include "platform/webview2/webview2_support.h"

#include "bridge/protocol.h"

#include <boost/json/array.hpp>

#include <algorithm>
#include <cctype>

namespace ztv::webview2 {
namespace {

// The transport script hard-codes the same "ztv:" and its length 4, so changing this constant
// alone breaks every call in both directions.
constexpr std::string_view kFramePrefix = "ztv:";
// Starts with a backslash, so folders have their trailing separators trimmed before it is
// appended.
constexpr std::string_view kRuntimeDll = "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";

// Lowers byte by byte with the C locale's rules; the unsigned char cast keeps std::tolower defined
// for bytes above 127.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string origin_list(const std::vector<std::string>& origins) {
  boost::json::array list;
  for (const auto& origin : origins) list.emplace_back(web_origin(origin));
  return to_script_literal(list);
}

// Matches the ids the transport makes: a document key of digits and lower-case letters, a dot,
// then the decimal counter, as in "k3.1".
bool is_id_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '.';
}

// Strips any run of trailing backslashes or slashes: "C:\\dir\\\\" becomes "C:\\dir", and a text
// made only of separators becomes empty.
std::string trim_separators(std::string text) {
  while (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.pop_back();
  return text;
}

}  // namespace

std::string web_origin(std::string_view origin) {
  const auto scheme_end = origin.find("://");
  if (scheme_end == std::string_view::npos) return std::string(origin);
  const std::string scheme = lower(origin.substr(0, scheme_end));
  // Only http and https are normalised; any other scheme keeps its text unchanged, case included.
  if (scheme != "http" && scheme != "https") return std::string(origin);
  std::string_view authority = origin.substr(scheme_end + 3);
  // Keeps the authority up to the first slash, or the whole remainder when there is none.
  authority = authority.substr(0, authority.find('/'));
  const std::string_view default_port = scheme == "https" ? ":443" : ":80";
  if (authority.ends_with(default_port)) authority.remove_suffix(default_port.size());
  // Built by appending: GCC 12's optimiser misreports short string concatenations as overlaps.
  std::string out = scheme;
  out.append("://");
  for (char c : authority) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return out;
}

std::string origin_guarded_script(const UserScript& script) {
  // With neither list set, the script is injected unwrapped and runs in every frame.
  if (script.only_origins.empty() && script.except_origins.empty()) return script.source;
  // location.origin is the frame's own, whatever the page or its scripts say; a frame whose
  // origin cannot be read gets nothing that needs one.
  return "(function () {\n"
         "  var origin;\n"
         "  try { origin = String(window.location.origin); } catch (e) { return; }\n"
         "  var only = " + origin_list(script.only_origins) + ", except = " +
         origin_list(script.except_origins) + ";\n"
         "  if (only.length > 0 && only.indexOf(origin) < 0) return;\n"
         "  if (except.indexOf(origin) >= 0) return;\n" +
         script.source +
         "\n})();\n";
}

// Each call parks its resolver in a map keyed by id, and the listener settles and removes it on
// the first matching reply. Replies with an unknown id or without the prefix are ignored. Posted
// calls never reject, so a lost reply leaves its promise pending. Without chrome.webview, every
// call rejects at once.
std::string transport_expression() {
  return R"JS((function (w) {
  if (!w || typeof w.postMessage !== 'function' || typeof w.addEventListener !== 'function') {
    return function () { return Promise.reject('host bridge unavailable'); };
  }
  var post = w.postMessage.bind(w), PromiseCtor = Promise, pending = new Map(), next = 1;
  var documentKey = Math.random().toString(36).slice(2, 10).replace(/[^0-9a-z]/g, '') || 'd';
  w.addEventListener('message', function (event) {
    var data = event.data;
    if (typeof data !== 'string' || data.slice(0, 4) !== 'ztv:') return;
    var colon = data.indexOf(':', 4);
    if (colon < 0) return;
    var id = data.slice(4, colon), settle = pending.get(id);
    if (!settle) return;
    pending.delete(id);
    settle(data.slice(colon + 1));
  });
  return function (text) {
    return new PromiseCtor(function (resolve) {
      var id = documentKey + '.' + (next++);
      pending.set(id, resolve);
      post('ztv:' + id + ':' + text);
    });
  };
})(window.chrome && window.chrome.webview))JS";
}

std::optional<FramedRequest> parse_framed_request(std::string_view message) {
  if (!message.starts_with(kFramePrefix)) return std::nullopt;
  message.remove_prefix(kFramePrefix.size());
  const auto colon = message.find(':');
  // The id must be 1 to 64 characters long. A colon at position 0 means an empty id. Everything
  // after the first colon is the text, including any further colons.
  if (colon == std::string_view::npos || colon == 0 || colon > 64) return std::nullopt;
  const std::string_view id = message.substr(0, colon);
  // Accepting only the characters the transport produces means an id echoed back through
  // frame_reply cannot contain a colon and split the reply wrongly.
  if (!std::all_of(id.begin(), id.end(), is_id_char)) return std::nullopt;
  return FramedRequest{std::string(id), std::string(message.substr(colon + 1))};
}

// Inverse of parse_framed_request: frame_reply("k3.1", "{}") gives "ztv:k3.1:{}", which the page
// splits at the first colon after the prefix.
std::string frame_reply(std::string_view id, std::string_view reply) {
  std::string out(kFramePrefix);
  out.append(id).append(":").append(reply);
  return out;
}

std::optional<std::string> app_scheme_target(std::string_view uri) {
  const auto scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  const auto path_start = uri.find_first_of("/?#", scheme_end + 3);
  const std::string_view origin = uri.substr(0, path_start);
  if (web_origin(origin) != kLocalOrigin) return std::nullopt;
  // An address with nothing after the host maps to the bundle root.
  if (path_start == std::string_view::npos) return std::string("/");
  std::string_view rest = uri.substr(path_start);
  // The fragment is cut off and never reaches the bundle request.
  rest = rest.substr(0, rest.find('#'));
  std::string target;
  if (rest.empty() || rest.front() != '/') target.push_back('/');
  target.append(rest);
  return target;
}

// Every status other than 200 gets the phrase "Not Found", whatever its code.
std::string reason_phrase(int status) { return status == 200 ? "OK" : "Not Found"; }

std::string response_headers(const AppSchemeResponse& response) {
  std::string headers;
  if (!response.content_type.empty()) headers += "Content-Type: " + response.content_type + "\r\n";
  // The block has no trailing CRLF after the last header; Content-Length counts the bytes of the
  // body.
  headers += "Content-Length: " + std::to_string(response.body.size());
  return headers;
}

std::vector<std::string> runtime_dll_candidates(const std::vector<RuntimeRegistration>& hives,
                                                const std::vector<std::string>& install_roots) {
  std::vector<std::string> out;
  auto add = [&](std::string path) {
    // The linear search keeps first-seen order, so a duplicate keeps its earlier, preferred
    // position.
    if (std::find(out.begin(), out.end(), path) == out.end()) out.push_back(std::move(path));
  };
  for (const auto& hive : hives) {
    // The updater leaves 0.0.0.0 behind when the runtime is removed.
    if (hive.version == "0.0.0.0") continue;
    const std::string folder = trim_separators(hive.folder);
    // Each hive's recorded folder is tried before its version is joined to the install roots.
    if (!folder.empty()) add(folder + std::string(kRuntimeDll));
    // A version that is empty, contains a separator or contains ".." is never joined to a root, so
    // it cannot name a folder outside them. The recorded folder above is still used in that case.
    if (hive.version.empty() || hive.version.find_first_of("\\/") != std::string::npos ||
        hive.version.find("..") != std::string::npos) {
      continue;
    }
    for (const auto& root : install_roots) {
      const std::string base = trim_separators(root);
      // Example: root "C:\\X\\" and version "1.2" give
      // "C:\\X\\1.2\\EBWebView\\x64\\EmbeddedBrowserWebView.dll".
      if (!base.empty()) add(base + "\\" + hive.version + std::string(kRuntimeDll));
    }
  }
  return out;
}

std::string missing_runtime_message() {
  return "Zentrova needs the Microsoft Edge WebView2 Runtime, which is not installed on this "
         "computer.\n\nDownload it from " + std::string(kRuntimeDownloadPage) +
         ", install it and start Zentrova again.\n\nOpen the download page now?";
}

std::string missing_runtime_error() {
  return "the Microsoft Edge WebView2 Runtime is not installed (download it from " +
         std::string(kRuntimeDownloadPage) + ")";
}

}  // namespace ztv::webview2
