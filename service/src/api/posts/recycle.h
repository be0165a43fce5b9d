// Recycling: a fresh copy of an existing post, for posting it again. The copy keeps what the post
// says (each network's content, brand, category, campaign, the evergreen flag) and none of what
// happened to it (results, links, errors, times). It names its source post and when it was made,
// so a rule that re-queues evergreen posts can tell when a post was last recycled.
//
//   auto copy = recycle_copy(tx, ws, user_id, post_id, clock.now_text());          // a draft
//   auto queued = recycle_copy(tx, ws, 0, post_id, now, {.status = "scheduled", .scheduled_at = slot});
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "http/router.h"
#include "store/store.h"

namespace ztv::api::posts {

struct RecycleOptions {
  std::string status = "draft";
  std::optional<std::string> scheduled_at;  // UTC text; none for a draft
  std::optional<std::string> source;        // the copy's `source` (the automation rules mark theirs)
  std::map<std::string, std::string> captions;  // network → caption replacing the original's
};

// The new post's id, or nullopt when the source is not a post of the workspace or is in the Trash.
// The source remembers when it was last recycled (`last_recycled_at`: the evergreen rule's order).
// Runs on `db` (the caller's transaction); counting it against the plan is the caller's part.
[[nodiscard]] std::optional<std::int64_t> recycle_copy(store::Db& db, std::int64_t workspace_id, std::int64_t user_id,
                                                       std::int64_t source_id, const std::string& now,
                                                       const RecycleOptions& options = {});

void register_recycle_routes(http::Router& router, const std::string& base);

}  // namespace ztv::api::posts
