// The `ai` family: the composer's caption tools (enhance, hashtags, variations, ideas, tune per
// network, alt text, prompt enhancing) through the chat adapter, with JSON-schema answers in the
// brand's voice. A brand outside the caller's workspaces is 404; no provider configured is 503.
// The picture, banner and video tools live with the library, where their files land.
#pragma once

#include "core/services.h"
#include "http/router.h"

namespace ztv::api {
void register_ai_routes(http::Router& router, core::Services& services);
// Repurposing long content into several formats, as a job (repurpose.cpp).
void register_repurpose_routes(http::Router& router, core::Services& services);
}
