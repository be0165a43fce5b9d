/*
 * Serves the companion packages as fixed paths at the site root, one GET route per file in the
 * table. Each request checks for the file in the companions folder, answers 404 if it is not a
 * regular file, and sets the cache and download headers that suit its type.
 */
#include <filesystem>

#include "api/releases/releases.h"
#include "core/config.h"
#include "core/errors.h"

namespace ztv::api {

void register_companion_files(http::Router& r, core::Services& svc) {
  namespace fs = std::filesystem;
  struct File {
    const char* name;
    const char* type;
  };
  static constexpr File kFiles[] = {
      {"updates.xml", "application/xml"},
      {"zentrova-quickpost.crx", "application/x-chrome-extension"},
      {"zentrova-extension-edge.zip", "application/zip"},
      {"zentrova-extension-firefox.zip", "application/zip"},
      {"zentrova-mcp.zip", "application/zip"},
  };
  // The folder setting is read once, when the routes are registered, and copied into each handler.
  // A change takes effect only after re-registration.
  auto dir = svc.config.setting("companions-dir").value_or("");
  for (const auto& f : kFiles) {
    r.get(std::string("/") + f.name, [dir, f](Context&) {
      std::error_code ec;
      fs::path file = dir.empty() ? fs::path() : fs::path(dir) / f.name;
      // An unset folder gives an empty path, so every package answers 404 rather than being looked
      // up relative to the working directory.
      if (file.empty() || !fs::is_regular_file(file, ec)) not_found("This package has not been built on this server.");
      auto res = http::Response::file(file.string(), f.type);
      // The browser's update check must see a new version soon after a release.
      res.set_header("Cache-Control", std::string_view(f.name) == "updates.xml" ? "no-cache" : "public, max-age=300");
      if (std::string_view(f.type) == "application/zip")
        res.set_header("Content-Disposition", std::string("attachment; filename=\"") + f.name + "\"");
      res.set_header("X-Content-Type-Options", "nosniff");
      return res;
    });
  }
}

}  // namespace ztv::api
