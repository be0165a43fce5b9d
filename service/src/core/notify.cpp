/*
 * Stores notifications for a workspace, raises the unread count of its members, and pushes the
 * stored record to the workspace's live subscribers. Storing and publishing are separate steps, so
 * a caller that already holds a transaction can store inside it and publish afterwards. The
 * overload without a db opens its own transaction and publishes once that block returns.
 */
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
  // A missing entity id is written as an explicit JSON null, so the key is always present.
  if (auto id = row.opt_integer("entity_id")) o["entity_id"] = *id;
  else o["entity_id"] = nullptr;
  return o;
}

StoredNotification store_notification(const Services& svc, store::Db& db, std::int64_t workspace_id,
                                      const Notification& n) {
  auto row = db.query_one(
      "INSERT INTO notifications (workspace_id, kind, entity_type, entity_id, title, body, read, push, created_at)"
      " VALUES (?, ?, ?, ?, ?, ?, 0, ?, ?)"
      " RETURNING id, kind, entity_type, entity_id, title, body, read, push, created_at",
      {workspace_id, n.kind, n.entity_type, n.entity_id, n.title, n.body, n.push, svc.clock.now_text()});
  // The unread count goes up on every member row of the workspace through the same db handle, so
  // inside a transaction it rolls back together with the insert.
  db.exec("UPDATE members SET notif_unread = notif_unread + 1 WHERE workspace_id = ?", {workspace_id});
  auto record = notification_json(*row);
  // The event payload adds workspace_id, which the JSON built by notification_json does not carry.
  record["workspace_id"] = workspace_id;
  return {row->integer("id"), boost::json::serialize(record)};
}

void publish_notification(Services& svc, std::int64_t workspace_id, const StoredNotification& stored) {
  svc.hub.publish_to_workspace(workspace_id, "notification", stored.event_data);
}

std::int64_t notify(Services& svc, store::Db& db, std::int64_t workspace_id, const Notification& n) {
  auto stored = store_notification(svc, db, workspace_id, n);
  publish_notification(svc, workspace_id, stored);
  return stored.id;
}

std::int64_t notify(Services& svc, std::int64_t workspace_id, const std::string& kind, const std::string& entity_type,
                    const std::string& title, const std::string& body, bool push) {
  // Publishing waits until in_transaction returns, so an error thrown while storing means no event
  // is sent.
  auto stored = svc.store.in_transaction([&](store::Transaction& tx) {
    return store_notification(svc, tx, workspace_id, Notification{kind, entity_type, title, body, push, std::nullopt});
  });
  publish_notification(svc, workspace_id, stored);
  return stored.id;
}

}  // namespace ztv::core
