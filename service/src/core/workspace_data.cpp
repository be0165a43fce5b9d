/*
 * Deletes a workspace in two phases. First comes each owner's purge, together with removal of the
 * workspace's jobs and row, in one transaction. Then each after_commit step runs outside it, and a
 * failure there is only logged. Owners sit in a registry shared across the process.
 */
#include "core/workspace_data.h"

#include "core/log.h"
#include "core/named_registry.h"
#include "core/services.h"

namespace ztv::core {
namespace {

NamedRegistry<WorkspaceDataOwner>& owners() {
  static NamedRegistry<WorkspaceDataOwner> registry;
  return registry;
}

}  // namespace

void register_workspace_data_owner(WorkspaceDataOwner owner) { owners().add(std::move(owner)); }

void delete_workspace(Services& svc, std::int64_t workspace_id) {
  // The same list serves both phases, so each owner purged also gets its after-commit step.
  const auto list = owners().snapshot();
  svc.store.in_transaction([&](store::Transaction& tx) {
    for (const auto& o : list) {
      if (o.purge) o.purge(tx, workspace_id);
    }
    // Jobs carry the workspace without a reference to it; a queued one must not run afterwards.
    tx.exec("DELETE FROM jobs WHERE workspace_id = ?", {workspace_id});
    tx.exec("DELETE FROM workspaces WHERE id = ?", {workspace_id});
  });
  for (const auto& o : list) {
    if (!o.after_commit) continue;
    try {
      o.after_commit(svc, workspace_id);
    } catch (const std::exception& e) {
      log_error("workspace " + std::to_string(workspace_id) + " deleted, but " + o.name + " could not tidy up: " + e.what());
    }
  }
}

}  // namespace ztv::core
