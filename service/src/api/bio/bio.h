// Link-in-bio: one public page per workspace (GET/PUT /api/workspaces/{id}/bio) and its public
// read at /api/public/bio/{slug}, which also hands out the page's collector key. Slugs are one
// namespace for the whole service, lower case.
#pragma once

#include "core/services.h"
#include "http/router.h"
#include "store/migrations.h"

namespace ztv::api {

[[nodiscard]] store::MigrationSet bio_migrations();
void register_bio_routes(http::Router& router, core::Services& services);

}  // namespace ztv::api
