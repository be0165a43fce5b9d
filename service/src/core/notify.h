// notify: stores an in-app notification for a workspace and pushes the `notification` event to
// the open streams of its members. Ids increase, so the client can tell new ones apart. Read and
// dismissed are kept per member (the bell's unread count is each member's own).
//
// Most callers want core/alerts.h instead, which also e-mails and pushes by the workspace's
// alert settings. This is the in-app part alone:
//
//   notify(svc, ws, "failed", "post", "A post failed", "Mastodon rejected the image.");
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <boost/json/object.hpp>

#include "store/store.h"

namespace ztv::core {

struct Services;

struct Notification {
  std::string kind;         // published, failed, channel, comment, …
  std::string entity_type;  // post, account, brand, …
  std::string title;
  std::string body;
  bool push = false;  // also raise a device notification
  std::optional<std::int64_t> entity_id;
};

// A stored notification and the event text to publish once its transaction has committed.
struct StoredNotification {
  std::int64_t id = 0;
  std::string event_data;
};

// Inserts the row and counts it unread for every member, on `db`.
[[nodiscard]] StoredNotification store_notification(const Services& svc, store::Db& db, std::int64_t workspace_id,
                                                    const Notification& n);
// Sends the `notification` event to the members' streams.
void publish_notification(Services& svc, std::int64_t workspace_id, const StoredNotification& stored);

// Both steps. Runs on `db` (a transaction when given one); the event goes out at once, so prefer
// store + publish after commit inside a transaction.
std::int64_t notify(Services& svc, store::Db& db, std::int64_t workspace_id, const Notification& n);
std::int64_t notify(Services& svc, std::int64_t workspace_id, const std::string& kind, const std::string& entity_type,
                    const std::string& title, const std::string& body, bool push = false);

// The record as the client reads it: id, kind, entity_type, entity_id, title, body, read, push,
// created_at (`read` as stored on the row; the notifications routes answer each member's own).
[[nodiscard]] boost::json::object notification_json(const store::Row& row);

}  // namespace ztv::core
