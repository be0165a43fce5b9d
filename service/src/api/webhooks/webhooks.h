// Webhooks: addresses a workspace registers to hear its events (post.published, post.failed,
// account.disconnected, member.added, and `test` on request). Deliveries are store rows sent and
// retried by the delivery runner (core/outbound.h documents the body, headers and signature);
// each hook keeps a log of its recent deliveries. Secrets are sealed at rest and answered whole
// only once, when the hook is made.
#pragma once

#include "core/services.h"
#include "http/router.h"

namespace ztv::api {

void register_webhooks_routes(http::Router& router, core::Services& services);

}  // namespace ztv::api
