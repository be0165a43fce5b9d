// Short links: per-workspace list, create and delete under /api/workspaces/{id}/shortlinks, and
// the public redirect `/s/{code}` (outside /api, no session, answered on the network thread from
// an in-memory cache). Codes are one namespace for the whole service, compared without case.
// Clicks by people (not robots, prefetches or HEAD; one per visitor and link per minute) are
// counted per link and per day; see clicks.h.
#pragma once

#include "core/services.h"
#include "http/router.h"
#include "store/migrations.h"

namespace ztv::api {

[[nodiscard]] store::MigrationSet shortlinks_migrations();
void register_shortlinks_routes(http::Router& router, core::Services& services);

namespace shortlinks {
// Writes the clicks counted so far by this service's process (tests; the process itself does it
// every second and when it stops). False when there is nothing running or the store refused.
bool flush_clicks(const core::Services& services);
}  // namespace shortlinks

}  // namespace ztv::api
