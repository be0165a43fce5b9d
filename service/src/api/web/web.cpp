/*
 * Serves the client build from config.web_dir as the router's fallback for paths no other route
 * takes. resolve_static maps the raw path to a file inside that folder and falls back to
 * index.html when nothing else matches. content_type_for and cache_control_for then pick the
 * headers from whichever name matched. With no web_dir set, the built-in placeholder page is
 * answered; when even index.html is missing, the answer is 404.
 */
#include "api/web/web.h"

#include <algorithm>
#include <map>

#include "core/config.h"
#include "core/services.h"

namespace ztv::api {
namespace {

namespace fs = std::filesystem;

// is_regular_file follows symlinks, and both paths are made canonical before they are compared. A
// link from assets/x that leads to /tmp/x therefore yields a relative path beginning with "..",
// and the check fails. An empty relative path, meaning the root itself, also fails, as does any
// filesystem error.
bool is_file_inside(const fs::path& root, const fs::path& candidate) {
  std::error_code ec;
  if (!fs::is_regular_file(candidate, ec)) return false;
  // Symbolic links may not lead out of the build folder either.
  auto real = fs::weakly_canonical(candidate, ec);
  if (ec) return false;
  auto base = fs::weakly_canonical(root, ec);
  if (ec) return false;
  auto rel = real.lexically_relative(base);
  return !rel.empty() && *rel.begin() != "..";
}

// The header is chosen by the name that matched, not by the request. A client route that falls
// back to index.html therefore gets no-cache, names under assets/ are cached for a year as
// immutable, and everything else is cached for an hour.
std::string cache_control_for(std::string_view key) {
  if (key.starts_with("assets/")) return "public, max-age=31536000, immutable";
  if (key == "sw.js" || key.ends_with(".html") || key.ends_with(".webmanifest")) return "no-cache";
  return "public, max-age=3600";
}

const char* kPlaceholder = R"(<!doctype html>
<html lang="en">
<head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>Zentrova</title>
<style>body{font-family:system-ui,sans-serif;background:#14110F;color:#f5f1ea;display:grid;place-items:center;min-height:100vh;margin:0}
main{max-width:32rem;padding:2rem;text-align:center}h1{font-size:1.6rem}p{opacity:.8;line-height:1.5}</style></head>
<body><main><h1>Zentrova</h1>
<p>The Zentrova service is running. The web client has not been built yet; once it is, this address serves it.</p>
</main></body>
</html>
)";

}  // namespace

// Only a dot after the last slash counts as an extension, and it is lowercased first. "App.JS"
// maps to text/javascript, while "v1.2/readme" and unknown extensions map to
// application/octet-stream.
std::string content_type_for(std::string_view name) {
  static const std::map<std::string, std::string, std::less<>> types{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},
      {".txt", "text/plain; charset=utf-8"},
      {".xml", "application/xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".zip", "application/zip"},
      {".crx", "application/x-chrome-extension"},
      {".pdf", "application/pdf"},
      {".wasm", "application/wasm"},
  };
  auto dot = name.rfind('.');
  auto slash = name.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "application/octet-stream";
  std::string ext(name.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : it->second;
}

// Only one trailing slash is dropped, and that happens before decoding. "/docs/" becomes "docs",
// which tries docs, docs.html, docs/index.html and then index.html. An empty path, or just "/",
// becomes index.html.
std::optional<StaticFile> resolve_static(const fs::path& root, std::string_view raw_path) {
  std::string path(raw_path);
  if (!path.empty() && path.back() == '/') path.pop_back();
  auto decoded = http::percent_decode(path);
  std::string candidate;
  if (decoded && !decoded->empty()) candidate = decoded->substr(decoded->front() == '/' ? 1 : 0);
  if (candidate.empty()) candidate = "index.html";

  // Only plain relative names are looked up; anything else can only get the page template.
  bool plain = decoded.has_value() && candidate.find('\0') == std::string::npos &&
               candidate.find('\\') == std::string::npos;
  if (plain) {
    for (const auto& part : fs::path(candidate)) {
      if (part == ".." || part == "." || part.empty()) {
        plain = false;
        break;
      }
    }
  }
  std::vector<std::string> keys;
  if (plain) keys = {candidate, candidate + ".html", candidate + "/index.html"};
  // index.html is always the last name tried, so a rejected name still gets the page template.
  keys.emplace_back("index.html");
  for (const auto& key : keys) {
    fs::path file = root / key;
    if (is_file_inside(root, file)) {
      return StaticFile{file, content_type_for(key), cache_control_for(key)};
    }
  }
  return std::nullopt;
}

void register_web_routes(http::Router& r, core::Services& svc) {
  std::string root = svc.config.web_dir;
  r.set_fallback([root](Context& ctx) {
    if (root.empty()) {
      auto res = http::Response::text(kPlaceholder, "text/html; charset=utf-8");
      res.set_header("Cache-Control", "no-cache");
      return res;
    }
    auto hit = resolve_static(root, ctx.req.raw_path);
    if (!hit) return http::Response::error(404, "Not found.");
    auto res = http::Response::file(hit->file.string(), hit->content_type);
    res.set_header("Cache-Control", hit->cache_control);
    // Browsers are told to keep the declared content type and not guess one.
    res.set_header("X-Content-Type-Options", "nosniff");
    return res;
  });
}

}  // namespace ztv::api
