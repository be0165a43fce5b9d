// Answers requests on the app scheme from the bundle table: path resolution with the client's
// fallbacks, decompression and the content type.
//
//   AppSchemeResponse r = serve_app_scheme(embedded_bundle(), "/pricing/?x=1");
#pragma once

#include "bundle/bundle.h"

#include <optional>
#include <string>
#include <string_view>

namespace ztv {

struct AppSchemeResponse {
  int status = 404;  // 200 or 404
  std::string content_type;
  std::string body;  // never compressed: the engine gets the plain bytes
};

// The table key that serves `request_target` (a path, optionally with query and fragment), or
// nullopt when even the page template is missing.
[[nodiscard]] std::optional<std::string> resolve_bundle_key(const BundleTable& table,
                                                            std::string_view request_target);

// Decodes %XX escapes; a malformed escape stays as written.
std::string percent_decode(std::string_view text);

// Content type of a file: by extension for text formats, by the bytes' signature otherwise.
std::string content_type_for(std::string_view key, std::string_view bytes);

AppSchemeResponse serve_app_scheme(const BundleTable& table, std::string_view request_target);

}  // namespace ztv
