// App-scheme resolution: the candidate path, then `.html`, then `/index.html`, then the page
// template, so every client route opens the client.
#include "bundle/app_scheme.h"

#include <array>
#include <utility>

namespace ztv {
namespace {

// Returns the value of one hex digit in either case, or -1. percent_decode uses the -1 to leave
// malformed escapes as written.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only text is folded to lowercase, and only ASCII letters, so suffix must already be lowercase.
// For example, "/App.JS" matches ".js".
bool ends_with_ci(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  text.remove_prefix(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// Used when no extension matched. It checks fixed leading signatures, and anything unrecognised
// becomes application/octet-stream.
std::string sniff_type(std::string_view b) {
  auto starts = [&](std::string_view magic, std::size_t at = 0) {
    return b.size() >= at + magic.size() && b.substr(at, magic.size()) == magic;
  };
  if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts("\xff\xd8\xff")) return "image/jpeg";
  // WebP needs two checks: "RIFF" at offset 0 and "WEBP" at offset 8.
  if (starts("RIFF") && starts("WEBP", 8)) return "image/webp";
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  // This signature contains NULs, so the view is built with an explicit length rather than
  // stopping at the first NUL.
  if (starts(std::string_view("\0\0\1\0", 4))) return "image/x-icon";
  if (starts("PK\x03\x04") || starts("PK\x05\x06")) return "application/zip";
  if (starts("Cr24")) return "application/x-chrome-extension";
  if (starts("%PDF-")) return "application/pdf";
  if (starts("wOF2")) return "font/woff2";
  if (starts("wOFF")) return "font/woff";
  if (starts("<?xml")) return "application/xml";
  return "application/octet-stream";
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // i + 2 < size requires both digits to be present. "%41" becomes "A", while "%zz" or a
    // trailing "%4" is copied through unchanged. A "%2F" decodes to '/' and so acts as a path
    // separator.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::optional<std::string> resolve_bundle_key(const BundleTable& table,
                                              std::string_view request_target) {
  // Query and fragment are cut before decoding, so an encoded "%3F" stays in the path. For
  // example, "/pricing/?x=1" becomes "pricing", which is tried as "/pricing", "/pricing.html" and
  // "/pricing/index.html", then "/index.html".
  std::string_view path = request_target.substr(0, request_target.find_first_of("?#"));
  // Only one trailing slash is removed, so "/" becomes empty and maps to index.html below.
  if (path.ends_with('/')) path.remove_suffix(1);
  const std::string decoded = percent_decode(path);

  std::string_view candidate = decoded;
  if (candidate.starts_with('/')) candidate.remove_prefix(1);
  // The test is on decoded rather than candidate. A target of "//" decodes to "/", leaving
  // candidate empty without the index.html substitution.
  if (decoded.empty()) candidate = "index.html";

  // Appending in place: GCC 12 misreports operator+ on short strings as overlapping copies.
  std::string key;
  // sizeof counts the terminating NUL, which leaves room for the leading slash plus the longest
  // suffix.
  key.reserve(candidate.size() + sizeof("//index.html"));
  for (std::string_view suffix : {std::string_view{}, std::string_view{".html"},
                                  std::string_view{"/index.html"}}) {
    key.assign(1, '/');
    key.append(candidate).append(suffix);
    if (table.find(key) != nullptr) return key;
  }
  // The page template is the last fallback for every unknown route; nullopt comes back only when
  // it is absent too.
  key.assign("/index.html");
  if (table.find(key) != nullptr) return key;
  return std::nullopt;
}

std::string content_type_for(std::string_view key, std::string_view bytes) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> by_extension{{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".txt", "text/plain"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".xml", "application/xml"},
      {".map", "application/json"},
  }};
  // The extension takes precedence over the content, so an .svg file is image/svg+xml even when
  // its bytes begin with "<?xml".
  for (const auto& [extension, type] : by_extension) {
    if (ends_with_ci(key, extension)) return std::string(type);
  }
  return sniff_type(bytes);
}

AppSchemeResponse serve_app_scheme(const BundleTable& table, std::string_view request_target) {
  AppSchemeResponse response;
  const auto key = resolve_bundle_key(table, request_target);
  // A missing key and an undecodable entry both leave the default 404 with an empty type and body.
  if (!key) return response;
  auto body = table.read(*key);
  if (!body) return response;  // only a broken build gets here
  response.status = 200;
  response.content_type = content_type_for(*key, *body);
  response.body = std::move(*body);
  return response;
}

}  // namespace ztv
