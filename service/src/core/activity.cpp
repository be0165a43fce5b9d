/*
 * Writes and reads the workspace activity log. record_activity resolves the actor's display name
 * at write time, using the user's name, else their email, else "Zentrova" when there is no actor
 * id or no matching user row, and cuts the target to its first 300 bytes. list_activity returns
 * the latest entries, newest first by id, up to `limit`.
 */
#include "core/activity.h"

#include "core/clock.h"
#include "core/services.h"

namespace ztv::core {

void record_activity(store::Db& db, const Services& svc, std::int64_t workspace_id,
                     std::optional<std::int64_t> actor_id, std::string_view action, std::string_view target) {
  // Used when actor_id is empty, or when the id matches no user row.
  std::string actor = "Zentrova";
  if (actor_id) {
    if (auto row = db.query_one("SELECT name, email FROM users WHERE id = ?", {*actor_id})) {
      actor = row->text("name").empty() ? row->text("email") : row->text("name");
    }
  }
  db.exec("INSERT INTO activity (workspace_id, actor_id, actor, action, target, at) VALUES (?, ?, ?, ?, ?, ?)",
          {workspace_id, actor_id, actor, std::string(action), std::string(target).substr(0, 300), svc.clock.now_text()});
}

boost::json::array list_activity(store::Db& db, std::int64_t workspace_id, std::int64_t limit) {
  boost::json::array out;
  for (const auto& r : db.query("SELECT id, actor, action, target, at FROM activity WHERE workspace_id = ?"
                                " ORDER BY id DESC LIMIT ?",
                                {workspace_id, limit})) {
    out.push_back({{"id", r.integer("id")},
                   {"actor", r.text("actor")},
                   {"action", r.text("action")},
                   {"target", r.text("target")},
                   {"at", r.text("at")}});
  }
  return out;
}

}  // namespace ztv::core
