// What a workspace owns, for deleting a workspace whole. Tables that reference `workspaces` with
// ON DELETE CASCADE go with the workspace row by themselves; a family registers an owner for
// anything else it keeps (rows without that reference, files, outside resources), at route
// registration:
//
//   core::register_workspace_data_owner({
//       .name = "media",
//       .purge = [](store::Db& db, std::int64_t ws) { db.exec("DELETE FROM media_jobs WHERE …", {ws}); },
//       .after_commit = [](core::Services& svc, std::int64_t ws) { remove the workspace's files });
//
// `purge` runs inside the one transaction that deletes the workspace (use only the Db given), so
// a failing owner leaves everything in place; `after_commit` runs once the deletion stands and
// must not throw (log instead).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "store/store.h"

namespace ztv::core {

struct Services;

struct WorkspaceDataOwner {
  std::string name;  // one owner per name; registering the same name again replaces it
  std::function<void(store::Db&, std::int64_t workspace_id)> purge;
  std::function<void(Services&, std::int64_t workspace_id)> after_commit;
};

void register_workspace_data_owner(WorkspaceDataOwner owner);

// Deletes the workspace and everything it owns in one transaction, then runs the owners'
// after-commit steps. Queued work of the workspace (jobs, deliveries) goes with it.
void delete_workspace(Services& svc, std::int64_t workspace_id);

}  // namespace ztv::core
