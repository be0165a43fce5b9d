// The core tables every family builds on: users and sessions, workspaces and their members,
// in-app notifications and background jobs.
#pragma once

#include "store/migrations.h"

namespace ztv::core {

[[nodiscard]] store::MigrationSet core_migrations();
// What the service processes sharing a store keep in it together: live events for the other
// processes' streams (PostgreSQL only), throttle counts and rate-limit buckets.
[[nodiscard]] store::MigrationSet shared_state_migrations();

}  // namespace ztv::core
