// Content sources ("RSS feeds"): a workspace's feeds, sitemaps and listing pages. Adding one
// detects its kind (a feed a page names wins over the page); its items are previewed, imported as
// drafts or approval requests for one network, or turned into drafts daily by the auto-import
// pass. Contributors change sources; viewers read them.
//
// Calls (below /api/workspaces/{workspaceId}):
//   GET /rss · POST /rss {url, name, brand_id} · PATCH /rss/{id} {auto_import, name, brand_id}
//   DELETE /rss/{id} · POST /rss/detect {url} · GET /rss/{id}/preview (?refresh=true)
//   POST /rss/{id}/import {brand_id, platform, use_ai, links, status}
#pragma once

#include "core/services.h"
#include "http/router.h"
#include "store/migrations.h"

namespace ztv::api {

[[nodiscard]] store::MigrationSet sources_migrations();
void register_sources_routes(http::Router& router, core::Services& services);

}  // namespace ztv::api
