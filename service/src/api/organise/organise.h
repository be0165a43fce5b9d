// Organising posts: content categories (a post's `pillar_id`), saved hashtag sets, campaigns (a
// post's `campaign_id`, plus the posts of the campaign's brand and networks made since it began)
// with their statistics, and copying one brand's posts on a network to another brand.
//
// Calls (below /api/workspaces/{workspaceId}):
//   GET/POST /categories, PATCH/DELETE /categories/{id}          {name, description}
//   GET/POST /hashtags, PATCH/DELETE /hashtags/{id}              {name, tags, brand_id}
//   GET/POST /campaigns, DELETE /campaigns/{id}, GET /campaigns/{id}/stats
//   POST /posts/bulk-duplicate/preview, POST /posts/bulk-duplicate
#pragma once

#include <string>
#include <vector>

#include "core/records.h"
#include "core/services.h"
#include "http/router.h"
#include "store/migrations.h"
#include "store/store.h"

namespace ztv::api {

[[nodiscard]] store::MigrationSet organise_migrations();
void register_organise_routes(http::Router& router, core::Services& services);

namespace organise {

// Hashtag input as people type it: split at blanks and commas, "#" put in front, repeats dropped
// (the first one stays).
[[nodiscard]] std::vector<std::string> parse_hashtags(const std::string& text);

// Clears `field` ("pillar_id", "campaign_id") on every post of the workspace that names `id`.
void unlink_posts(store::Db& db, std::int64_t workspace_id, const std::string& field, std::int64_t id);

// The campaigns' records (their table and the create / delete calls).
[[nodiscard]] const core::RecordSet& campaign_records();

void register_label_routes(http::Router& router, core::Services& services);
void register_campaign_routes(http::Router& router);
void register_duplicate_routes(http::Router& router);

}  // namespace organise
}  // namespace ztv::api
