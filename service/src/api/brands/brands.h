// Brands: a workspace's brands, each made from a website address. Creating or re-scanning one
// starts the scan job (crawl, then AI analysis); the brand page reads the brand with its scrape,
// profile, content pillars and post counts. Also favourites, order, colour, UTM template, brand
// voice, content pillars, the AI voice suggestion, the client review link, the PDF report and its
// e-mail schedule. See README.md beside this file for the calls and their shapes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/services.h"
#include "http/router.h"
#include "store/migrations.h"
#include "store/store.h"

namespace ztv::api {

[[nodiscard]] store::MigrationSet brands_migrations();
void register_brands_routes(http::Router& router, core::Services& services);

// The brand a client review link was made for (the public review page's lookup).
struct ReviewLinkTarget {
  std::int64_t workspace_id = 0;
  std::int64_t brand_id = 0;
};
[[nodiscard]] std::optional<ReviewLinkTarget> find_review_link(store::Db& db, std::string_view token);

}  // namespace ztv::api
