// Calendar items: the light view of the posts that the content calendar draws. One row per post
// with its day's instant, networks, live links and brand label; no captions, media or variant data,
// so a workspace with years of posts loads in one answer.
//
//   GET /api/workspaces/{workspaceId}/posts/calendar/items?brand_id=3
#pragma once

#include <string>

#include "http/router.h"

namespace ztv::api::posts {

void register_calendar_routes(http::Router& router, const std::string& base);

}  // namespace ztv::api::posts
