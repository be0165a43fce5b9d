// Public calls that need no session: page views of the public site, the tracking pixel (also used
// on customers' own sites) and the current announcement.
#pragma once

#include "core/services.h"
#include "http/router.h"
#include "store/migrations.h"

namespace ztv::api {

[[nodiscard]] store::MigrationSet public_migrations();
void register_public_routes(http::Router& router, core::Services& services);

}  // namespace ztv::api
