// Reply rules (auto-reply): suggestions the social inbox offers for a comment or message that a
// rule matches (keyword, question, any message), per brand or for all brands. Viewers read and
// test; contributors change rules (403 below). Five starter rules can be added once per brand.
//
// Calls (below /api/workspaces/{workspaceId}/reply-rules): GET (?brand_id), POST, PATCH /{ruleId},
// DELETE /{ruleId}, POST /seed-defaults {brand_id} → {created}, POST /match {text, brand_id} →
// {matched, name, response}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/services.h"
#include "http/router.h"
#include "store/migrations.h"
#include "store/store.h"

namespace ztv::api {

[[nodiscard]] store::MigrationSet replies_migrations();
void register_replies_routes(http::Router& router, core::Services& services);

// The rule that fires for `text` among the enabled rules of the brand and the all-brands rules
// (only the all-brands rules when no brand is given). Used by the inbox too.
struct ReplyMatch {
  std::string name, response;
};
[[nodiscard]] std::optional<ReplyMatch> match_reply_rule(store::Db& db, std::int64_t workspace_id,
                                                         std::optional<std::int64_t> brand_id, const std::string& text);

}  // namespace ztv::api
