/*
 * Serves the client's update check and the release downloads from the configured releases folder.
 * `update_check` reads latest.json or android.json according to the platform and compares its
 * version with the caller's. It then picks a download URL and works out whether the update is
 * required. `download` serves one plain file name from the folder, and a missing manifest answers
 * 204 instead of 404.
 */
#include "api/releases/releases.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <boost/json/parse.hpp>

#include "core/config.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/semver.h"
#include "core/services.h"

namespace ztv::api {
namespace {

namespace fs = std::filesystem;
using http::Response;

std::optional<boost::json::object> read_manifest(const core::Config& config, const std::string& name) {
  // With no releases folder configured, every manifest is treated as absent, so the check answers
  // has_update false.
  if (config.releases_dir.empty()) return std::nullopt;
  std::ifstream in(fs::path(config.releases_dir) / name, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  boost::system::error_code ec;
  auto v = boost::json::parse(ss.str(), ec);
  if (ec || !v.is_object()) {
    core::log_error("release manifest " + name + " is not a JSON object");
    return std::nullopt;
  }
  // The manifest is returned only if the whole file parses as a JSON object. A parse error is
  // logged and treated as no release.
  return std::move(v.as_object());
}

std::string text_of(const boost::json::object& o, std::string_view key) {
  auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

Response update_check(Context& ctx) {
  const auto& config = ctx.svc.config;
  auto platform = ctx.req.query_value("platform").value_or("desktop");
  if (platform != "desktop" && platform != "android") invalid("platform", "must be desktop or android.");
  auto current_text = ctx.req.query_value("current");
  if (!current_text || current_text->empty()) invalid("current", "is required.");
  auto current = core::parse_version(*current_text);
  if (!current) invalid("current", "must be a version like 1.2.3.");

  const boost::json::object none{{"has_update", false}};
  bool android = platform == "android";
  auto manifest = read_manifest(config, android ? "android.json" : "latest.json");
  if (!manifest) return Response::json(none);
  auto offered = core::parse_version(text_of(*manifest, "version"));
  if (!offered) {
    core::log_error("release manifest has no valid version");
    return Response::json(none);
  }
  // A manifest version equal to or older than the caller's is no update.
  if (core::compare_versions(*offered, *current) <= 0) return Response::json(none);

  std::string url = text_of(*manifest, "url");
  if (url.empty() && !android) {
    if (auto* p = manifest->if_contains("platforms"); p && p->is_object()) {
      // For desktop, a missing top-level url falls back to the platforms entries, trying
      // "windows-x86_64" and then "windows-x86_64-nsis".
      for (const char* target : {"windows-x86_64", "windows-x86_64-nsis"}) {
        if (auto* t = p->as_object().if_contains(target); t && t->is_object()) {
          url = text_of(t->as_object(), "url");
          if (!url.empty()) break;
        }
      }
    }
  }
  // If no manifest url was found, the fixed installer path on this server is offered.
  if (url.empty()) url = config.origin() + (android ? "/downloads/Zentrova.apk" : "/downloads/Zentrova-Setup.exe");

  bool required = false;
  if (auto* r = manifest->if_contains("required"); r && r->is_bool()) required = r->as_bool();
  if (auto min = core::parse_version(text_of(*manifest, "min_version"))) {
    // A caller below min_version must update, even when "required" is false. For example, current
    // 1.2.0 with min_version 1.3.0 gives required true.
    required = required || core::compare_versions(*current, *min) < 0;
  }
  std::int64_t size = 0;
  if (auto* s = manifest->if_contains("size"); s && s->is_number()) size = s->to_number<std::int64_t>();

  return Response::json({{"has_update", true},
                         {"version", text_of(*manifest, "version")},
                         {"notes", text_of(*manifest, "notes")},
                         {"size", size},
                         {"url", url},
                         {"required", required}});
}

std::string download_type(std::string_view name) {
  auto ext = fs::path(std::string(name)).extension().string();
  if (ext == ".json") return "application/json";
  if (ext == ".exe") return "application/vnd.microsoft.portable-executable";
  if (ext == ".msi") return "application/x-msi";
  if (ext == ".apk") return "application/vnd.android.package-archive";
  if (ext == ".zip") return "application/zip";
  if (ext == ".sig" || ext == ".minisig" || ext == ".txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

Response download(Context& ctx) {
  const auto& config = ctx.svc.config;
  std::string name(ctx.req.param("file"));
  bool manifest = name == "latest.json" || name == "android.json";
  // One plain file name: no folders, no parent steps, no hidden files.
  bool safe = !name.empty() && name[0] != '.' && name.find_first_of("/\\") == std::string::npos &&
              name.find('\0') == std::string::npos;
  std::error_code ec;
  // A name that fails the check becomes an empty path and takes the same not-found route as a
  // missing file.
  fs::path file = safe && !config.releases_dir.empty() ? fs::path(config.releases_dir) / name : fs::path();
  if (file.empty() || !fs::is_regular_file(file, ec)) {
    // The manifests answer 204 with no-cache when absent, so a client reads that as no release
    // instead of an error.
    if (manifest) {
      auto r = Response::no_content();
      r.set_header("Cache-Control", "no-cache");
      return r;
    }
    not_found("There is no such download.");
  }
  auto r = Response::file(file.string(), download_type(name));
  r.set_header("Cache-Control", manifest ? "no-cache" : "public, max-age=300");
  if (!manifest) r.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
  return r;
}

}  // namespace

void register_releases_routes(http::Router& r, core::Services& svc) {
  r.get("/api/app/update", update_check);
  r.get("/downloads/{file}", download);
  register_companion_files(r, svc);
}

}  // namespace ztv::api
