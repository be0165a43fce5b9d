// Public calls that need no session: page views of the public site and the current announcement.
// (The tracking pixel is the collector family's; its hits table was made here first.)
#pragma once

#include "core/services.h"
#include "http/router.h"
#include "store/migrations.h"

namespace ztv::api {

[[nodiscard]] store::MigrationSet public_migrations();
void register_public_routes(http::Router& router, core::Services& services);

}  // namespace ztv::api
