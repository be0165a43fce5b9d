// The `library` family: the workspace's media files (upload, import, trash, purge, serving at
// /media/{name}), the stock photo and GIF searches, Google Drive imports, the AI pictures,
// banners and videos that land in the library, and caption templates. See README.md.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/services.h"
#include "http/router.h"
#include "store/migrations.h"

namespace ztv::api {
store::MigrationSet library_migrations();
void register_library_routes(http::Router& router, core::Services& services);
}  // namespace ztv::api

namespace ztv::library {

// For the publishing engine: the local file and media type behind a "/media/{name}" address
// (the name is the file's only key, as on the open web), or nullopt when there is none.
struct ResolvedMedia {
  std::string path, mime;
};
[[nodiscard]] std::optional<ResolvedMedia> resolve_media(const core::Services& svc, std::string_view url);

// The daily sweep: files trashed over 30 days ago and contents no file points to are removed.
// Claimed under a lease in the store, so with several processes one of them runs it a day;
// `force` runs it even if it ran within the day (tests).
struct SweepReport {
  bool ran = false;
  std::int64_t files = 0, contents = 0;
};
SweepReport run_sweep(core::Services& svc, bool force = false);

}  // namespace ztv::library
