// Activity: the workspace's log of who did what (the team page's "Activity log"). One writer for
// every family; entries are kept with the actor's name as it was, so they read the same after the
// person leaves.
//
//   record_activity(tx, svc, ws, user.id, "brand.add", "shop.example");
//   record_activity(tx, svc, ws, std::nullopt, "post.publish", "Spring sale");   // the service itself
//
// Actions in use: member.add, member.role, member.remove, member.reset, member.access, brand.add,
// brand.remove, post.publish. New families add their own `<thing>.<verb>`; the client words the
// known ones and shows others with dots and underscores as spaces.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <boost/json/array.hpp>

#include "store/store.h"

namespace ztv::core {

struct Services;

// Runs on `db` (the transaction of the change it records, so both stand or fall together).
void record_activity(store::Db& db, const Services& svc, std::int64_t workspace_id,
                     std::optional<std::int64_t> actor_id, std::string_view action, std::string_view target);

// Newest first: id, actor, action, target, at.
[[nodiscard]] boost::json::array list_activity(store::Db& db, std::int64_t workspace_id, std::int64_t limit = 100);

}  // namespace ztv::core
