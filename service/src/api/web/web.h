// The hosted client's files at `/`: path resolution (a client route with no file of its own gets
// the page template), content types, and caching (hashed files under /assets/ forever; the page
// template and the service worker never). Without a client build, a placeholder page.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/services.h"
#include "http/router.h"

namespace ztv::api {

struct StaticFile {
  std::filesystem::path file;
  std::string content_type;
  std::string cache_control;
};

// Resolves a raw request path against the client build folder: drop one trailing "/", decode,
// then try the candidate, candidate + ".html", candidate + "/index.html" and finally index.html.
// Paths that would leave the folder go straight to index.html. nullopt when even that is missing.
[[nodiscard]] std::optional<StaticFile> resolve_static(const std::filesystem::path& root, std::string_view raw_path);
[[nodiscard]] std::string content_type_for(std::string_view file_name);

void register_web_routes(http::Router& router, core::Services& services);

}  // namespace ztv::api
