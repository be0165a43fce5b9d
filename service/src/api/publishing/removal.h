// Taking a post's published copies down from their networks: the `delete-remote` call and the
// expiry job share it. Each network version that is live is removed where its network can; the
// outcome (when, or why not) is stored on the variant, and the post keeps its status.
//   auto gone = remove_published(svc, ws, post_id);   // gone.deleted, gone.results
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/services.h"
#include "http/router.h"

namespace ztv::api::publishing {

struct RemovalResult {
  std::string platform;
  bool ok = false;
  std::string error;  // in words, when not ok
};

struct Removal {
  bool busy = false;  // the post is being published or taken down elsewhere right now
  int deleted = 0;
  std::vector<RemovalResult> results;  // one per live network version
};

[[nodiscard]] Removal remove_published(core::Services& svc, std::int64_t workspace_id, std::int64_t post_id);

// POST /api/workspaces/{workspaceId}/posts/{postId}/delete-remote → {deleted, results}.
void register_removal_routes(http::Router& router);

}  // namespace ztv::api::publishing
