// Sending: the calls behind the composer's send buttons. The pre-publish check (`preflight`) with
// its AI caption fix (`autofix-caption`), publishing one post now (`{postId}/publish`), creating and
// publishing several at once (`publish-batch`), retrying the networks that failed (`retry`), and
// the queue's next posting slots.
#pragma once

#include <string>

#include "core/context.h"
#include "http/response.h"
#include "http/router.h"

namespace ztv::api::posts {

void register_sending_routes(http::Router& router, const std::string& base);
[[nodiscard]] http::Response next_slots_route(Context& ctx);

}  // namespace ztv::api::posts
