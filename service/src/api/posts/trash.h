// The Trash of posts: restoring, deleting for good, clearing unpublished posts in bulk, and the
// daily purge of what has been in the Trash for 30 days.
//
// The purge is a job (core/jobs.h), so it runs under a lease like any other. Each day the first
// service process to look claims that day in the store and queues it; the others find it claimed.
//
//   start_trash_purge(svc);              // queues today's purge unless some process already did
//   purge_expired_trash(store, clock.now()); // what the job runs: the count of posts removed
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/services.h"
#include "http/router.h"
#include "store/migrations.h"
#include "store/store.h"

namespace ztv::api::posts {

inline constexpr const char* kTrashPurgeJob = "posts_trash_purge";
inline constexpr int kTrashDays = 30;

// Migration step of the posts tables: the days whose purge has been queued.
[[nodiscard]] std::string trash_sweeps_table_sql();

// Removes posts trashed more than 30 days before `now`, with everything they hold.
std::int64_t purge_expired_trash(store::Store& store, core::TimePoint now);

// Queues today's purge (UTC day) when no process has; returns the job id when this call queued it.
std::optional<std::int64_t> start_trash_purge(core::Services& svc);

// Defines the purge job, starts the daily check (owned by the registered routes) and adds the
// Trash's routes under `base` (…/posts).
void register_trash(http::Router& router, core::Services& svc, const std::string& base);

}  // namespace ztv::api::posts
