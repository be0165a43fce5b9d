// The publishing family's timed work, claimed in the store so that one process does each piece:
// posts whose `expire_at` has come are queued for the expiry job (their live copies taken down,
// or a post that never went out moved back to Drafts, then a notice), and the daily job renews
// sign-ins that lapse soon and warns about those that cannot be renewed. `sweep` is called by
// the engine's scheduler; the jobs run on the service's job runner.
#pragma once

#include "core/services.h"
#include "http/router.h"
#include "store/migrations.h"

namespace ztv::api::publishing {

void sweep(core::Services& svc);

// The family entry: the columns and tables of the engine's own state, the jobs, and the
// `delete-remote` route.
[[nodiscard]] store::MigrationSet publishing_migrations();
void register_publishing_routes(http::Router& router, core::Services& svc);

}  // namespace ztv::api::publishing
