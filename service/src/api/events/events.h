// The live event stream: GET /api/events?token=… opens a server-sent event stream of the caller's
// `notification` and `announcement` events (an event stream cannot send headers, so the token
// comes in the query).
#pragma once

#include "core/services.h"
#include "http/router.h"

namespace ztv::api {

void register_events_routes(http::Router& router, core::Services& services);

}  // namespace ztv::api
