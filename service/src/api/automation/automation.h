// Automation rules: posts re-used on a schedule without AI writing (recurring, evergreen recycle,
// repost of the best performer). Viewers read; publishers create, change, switch, run and delete
// (403 below). The rules run on the automation timer (see api/autopilot) or with "Run now".
//
// Calls (below /api/workspaces/{workspaceId}/automation/rules): GET, POST, PUT /{ruleId},
// POST /{ruleId}/toggle, POST /{ruleId}/run → {created, detail}, DELETE /{ruleId}.
#pragma once

#include "core/services.h"
#include "http/router.h"
#include "store/migrations.h"

namespace ztv::api {

[[nodiscard]] store::MigrationSet automation_migrations();
void register_automation_routes(http::Router& router, core::Services& services);

}  // namespace ztv::api
