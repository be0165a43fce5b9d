// The public API for customers' automations, agents and the tool server: /api/v1 with a workspace
// key (see keys.h), its OpenAPI document, and the assistant connector at /api/mcp that calls the
// same routes in process. Registered as the `v1` family.
#pragma once

#include "core/services.h"
#include "http/router.h"
#include "store/migrations.h"

namespace ztv::api {

store::MigrationSet v1_migrations();
void register_v1_routes(http::Router& router, core::Services& services);

}  // namespace ztv::api
