// The parts of the WebView2 backend that need no Windows: how scripts are limited to frames of
// given origins, the framing of bridge messages over the engine's one-way message channel, how an
// app-scheme request address becomes a bundle request, the response headers, where the installed
// runtime is looked for, and the text shown when it is missing. Built on every platform so the
// Linux unit tests check them.
//
//   std::string js = origin_guarded_script(script);            // for AddScriptToExecuteOnDocumentCreated
//   auto call = parse_framed_request("ztv:k3.1:{...}");         // page → host
//   std::string reply = frame_reply(call->id, reply_text);      // host → page
#pragma once

#include "bundle/app_scheme.h"
#include "platform/webview_host.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ztv::webview2 {

// The app scheme's origin on this backend: plain http on a reserved local host name.
inline constexpr std::string_view kLocalOrigin = "http://ztv.localhost";

// `origin` as a page's location.origin reads it: scheme and host in lower case, the scheme's
// default port left out; the text unchanged when it is no http(s) origin.
[[nodiscard]] std::string web_origin(std::string_view origin);

// The script wrapped so that it runs only in frames whose origin is one of `only_origins` (when
// any are given) and none of `except_origins`: the engine injects into every frame alike.
[[nodiscard]] std::string origin_guarded_script(const UserScript& script);

// A script expression yielding function(text) → Promise<text> over chrome.webview: each call goes
// out as "ztv:<id>:<text>" and is settled by the reply "ztv:<id>:<reply>". Ids carry a random
// per-document part, so a reply meant for a page that has since been left never settles a call
// of the next one.
[[nodiscard]] std::string transport_expression();

struct FramedRequest {
  std::string id;
  std::string text;
};

// A page message of the transport, or nullopt for anything else a page may post.
[[nodiscard]] std::optional<FramedRequest> parse_framed_request(std::string_view message);
[[nodiscard]] std::string frame_reply(std::string_view id, std::string_view reply);

// The bundle request ("/path?query") of an address on the app scheme's origin, or nullopt for an
// address elsewhere (the engine's filter should never pass one).
[[nodiscard]] std::optional<std::string> app_scheme_target(std::string_view uri);

// The reason phrase and header block of an app-scheme answer, as the engine takes them.
[[nodiscard]] std::string reason_phrase(int status);
[[nodiscard]] std::string response_headers(const AppSchemeResponse& response);

// Where the registry says the Evergreen runtime is, for one registry hive.
struct RuntimeRegistration {
  std::string version;  // Clients\{runtime} "pv"; "0.0.0.0" once uninstalled, empty when absent
  std::string folder;   // ClientState\{runtime} "EBWebView": …\Application\<version>
};

// The runtime DLLs to try, best first: each hive's recorded folder, then its version under each of
// the runtime's install roots (…\Microsoft\EdgeWebView\Application). Duplicates are dropped.
[[nodiscard]] std::vector<std::string> runtime_dll_candidates(
    const std::vector<RuntimeRegistration>& hives, const std::vector<std::string>& install_roots);

// What a user is shown when no runtime is installed, and where it can be had.
inline constexpr std::string_view kRuntimeDownloadPage =
    "https://developer.microsoft.com/microsoft-edge/webview2/";
[[nodiscard]] std::string missing_runtime_message();
[[nodiscard]] std::string missing_runtime_error();

}  // namespace ztv::webview2
