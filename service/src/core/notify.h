// notify: stores an in-app notification for a workspace and pushes the `notification` event to
// the open streams of its members. Ids increase, so the client can tell new ones apart.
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

// Runs on `db` (a transaction when given one); the event goes out at once, so prefer calling it
// after the work it reports has committed.
std::int64_t notify(Services& svc, store::Db& db, std::int64_t workspace_id, const Notification& n);
std::int64_t notify(Services& svc, std::int64_t workspace_id, const std::string& kind, const std::string& entity_type,
                    const std::string& title, const std::string& body, bool push = false);

// The record as the client reads it: id, kind, entity_type, entity_id, title, body, read, push, created_at.
[[nodiscard]] boost::json::object notification_json(const store::Row& row);

}  // namespace ztv::core
