// Posts in bulk: CSV import of the template (`platforms,caption,hashtags,scheduled_at,status`),
// bulk creation from a list (`posts/bulk`), and the CSV export, whose first five columns are the
// template's so an export imports again. Imported and bulk-created posts are drafts; a time in the
// file is the workspace's wall-clock time and is kept on the draft.
#pragma once

#include <string>

#include "core/services.h"
#include "http/router.h"

namespace ztv::api::posts {

inline constexpr std::size_t kImportMaxBytes = 1024 * 1024;
inline constexpr std::size_t kImportMaxRows = 1000;

void register_import_export_routes(http::Router& router, const std::string& base);

}  // namespace ztv::api::posts
