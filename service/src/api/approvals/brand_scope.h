// Brand scope of the automation and approval calls: whether a brand id names a brand of the
// workspace (and may be used by the caller), and the networks a brand has connected accounts on.
// Every automation family asks here, so a rule about which brands a member may reach applies in
// one place.
//
//   auto brand = read_brand(db, m, body, "brand_id");      // nullopt for all brands; 422 when unknown
//   auto nets = connected_networks(db, ws, brand);        // {"bluesky", "mastodon"}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/auth.h"
#include "core/json_body.h"
#include "store/store.h"

namespace ztv::api::approvals {

// True when the member may work with this brand's posts and settings (the team page's brand access;
// a member limited to some brands sees no all-brands records).
[[nodiscard]] bool brand_allowed(const core::Membership& m, std::optional<std::int64_t> brand_id);

// Throws 422 naming `field` when the id is no brand of the workspace, 404 when the member may not
// reach it.
void require_brand(store::Db& db, const core::Membership& m, std::optional<std::int64_t> brand_id,
                   const std::string& field = "brand_id");

// `field` of the body: null or absent → nullopt (all brands); otherwise a checked brand id.
[[nodiscard]] std::optional<std::int64_t> read_brand(store::Db& db, const core::Membership& m, const core::JsonBody& body,
                                                     const std::string& field = "brand_id");

// `brand_id` of the query string the same way (404-free: a bad value is a 422).
[[nodiscard]] std::optional<std::int64_t> query_brand(Context& ctx, store::Db& db, const core::Membership& m);

// Networks with a connected account of this brand (of any brand when nullopt) that posts can
// go to, sorted.
[[nodiscard]] std::vector<std::string> connected_networks(store::Db& db, std::int64_t workspace_id,
                                                          std::optional<std::int64_t> brand_id);

// 0 for "all brands", else the id: the key columns that cannot hold null use.
[[nodiscard]] inline std::int64_t brand_key(std::optional<std::int64_t> brand) { return brand.value_or(0); }

}  // namespace ztv::api::approvals
