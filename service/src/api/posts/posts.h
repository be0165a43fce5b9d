// Posts: create, read, update and delete posts with one version per network; the status rules
// (a time makes a post "scheduled"; contributors may only save drafts or ask for approval); the
// `posts_per_month` plan limit; posting slots (`settings/next-slots`); the pre-publish check and
// its AI caption fix; publishing now, in a batch, and retrying failed networks. Scheduled posts are
// sent by the publishing engine (api/publishing/engine.h), which this family starts.
#pragma once

#include "core/services.h"
#include "http/router.h"
#include "store/migrations.h"

namespace ztv::api {

[[nodiscard]] store::MigrationSet posts_migrations();
void register_posts_routes(http::Router& router, core::Services& services);

}  // namespace ztv::api
