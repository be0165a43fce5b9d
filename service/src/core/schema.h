// The core tables every family builds on: users and sessions, workspaces and their members,
// in-app notifications and background jobs.
#pragma once

#include "store/migrations.h"

namespace ztv::core {

[[nodiscard]] store::MigrationSet core_migrations();

}  // namespace ztv::core
