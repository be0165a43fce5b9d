// Holidays: the service side of the holiday calendar. The list of observance days lives in the
// client; the service writes a caption for one of them in a brand's voice through the AI adapter.
//
//   POST /api/ai/holiday-caption {holiday, idea, tags, platform, tone, workspace_id, brand_id}
//     → {caption}; 503 with a detail when no AI provider is configured.
#pragma once

#include "core/services.h"
#include "http/router.h"

namespace ztv::api {

void register_holidays_routes(http::Router& router, core::Services& services);

}  // namespace ztv::api
