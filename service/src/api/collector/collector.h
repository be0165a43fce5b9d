// The page-view collector: `/api/px.gif`, which the site tracker and the public bio page request
// once per view or click. It always answers the same tiny GIF, to everyone, whatever the input;
// it stores a hit only for a key the service issued (its own tracker's key included) and never
// for a robot, a prefetch or a HEAD.
#pragma once

#include "core/services.h"
#include "http/router.h"
#include "store/migrations.h"

namespace ztv::api {

[[nodiscard]] store::MigrationSet collector_migrations();
void register_collector_routes(http::Router& router, core::Services& services);

}  // namespace ztv::api
