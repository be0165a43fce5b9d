// Analytics reads that other pieces need before the full analytics pages exist: the best time to
// post next, as a wall-clock time of the workspace's zone.
#pragma once

#include "core/services.h"
#include "http/router.h"

namespace ztv::api {

void register_analytics_routes(http::Router& router, core::Services& services);

}  // namespace ztv::api
