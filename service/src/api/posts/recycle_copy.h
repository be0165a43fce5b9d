// Recycle copy: a new post made from an existing one, for the automation rules that re-queue
// posts (recurring, evergreen, repost of the best performer). The copy keeps the content, brand,
// category, campaign and evergreen flag, carries no publishing results, and records which post it
// came from and when; the original remembers when it was last recycled.
//
//   auto id = recycle_copy(tx, ws, post_id, {.status = "scheduled", .scheduled_at = slot, .now = now});
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "store/store.h"

namespace ztv::api::posts {

struct RecycleCopy {
  std::string status = "draft";
  std::optional<std::string> scheduled_at;
  std::string now;
  std::string source = "recycle";           // the copy's `source`
  std::map<std::string, std::string> captions;  // network → caption replacing the original's
};

// The new post's id; nullopt when the original is not there (or trashed).
[[nodiscard]] std::optional<std::int64_t> recycle_copy(store::Db& db, std::int64_t workspace_id, std::int64_t post_id,
                                                       const RecycleCopy& copy);

}  // namespace ztv::api::posts
