#include "core/notify.h"

#include <boost/json/serialize.hpp>

#include "core/clock.h"
#include "core/event_hub.h"
#include "core/services.h"

namespace ztv::core {

boost::json::object notification_json(const store::Row& row) {
  boost::json::object o{{"id", row.integer("id")},
                        {"kind", row.text("kind")},
                        {"entity_type", row.text("entity_type")},
                        {"title", row.text("title")},
                        {"body", row.text("body")},
                        {"read", row.boolean("read")},
                        {"push", row.boolean("push")},
                        {"created_at", row.text("created_at")}};
  if (auto id = row.opt_integer("entity_id")) o["entity_id"] = *id;
  else o["entity_id"] = nullptr;
  return o;
}

std::int64_t notify(Services& svc, store::Db& db, std::int64_t workspace_id, const Notification& n) {
  auto now = svc.clock.now_text();
  auto row = db.query_one(
      "INSERT INTO notifications (workspace_id, kind, entity_type, entity_id, title, body, read, push, created_at)"
      " VALUES (?, ?, ?, ?, ?, ?, 0, ?, ?)"
      " RETURNING id, kind, entity_type, entity_id, title, body, read, push, created_at",
      {workspace_id, n.kind, n.entity_type, n.entity_id, n.title, n.body, n.push, now});
  auto record = notification_json(*row);
  record["workspace_id"] = workspace_id;
  svc.hub.publish_to_workspace(workspace_id, "notification", boost::json::serialize(record));
  return row->integer("id");
}

std::int64_t notify(Services& svc, std::int64_t workspace_id, const std::string& kind, const std::string& entity_type,
                    const std::string& title, const std::string& body, bool push) {
  return notify(svc, svc.store, workspace_id, Notification{kind, entity_type, title, body, push, std::nullopt});
}

}  // namespace ztv::core
