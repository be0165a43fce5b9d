// Brand access: a member below manager can be limited to some of the workspace's brands (the
// team page's "Brand access"). Everything tied to a brand — the brand itself, its accounts, its
// posts — is then out of sight for that member: single records answer 404 as if they did not
// exist, lists leave them out. Records without a brand (unassigned accounts, posts with no brand)
// are hidden too: a limited member works only inside their brands.
//
// Every route that reads or changes a brand, an account or a post uses these, right after the
// workspace guard:
//
//   auto m = core::require_workspace(ctx, ws, Rank::viewer);
//   core::require_brand_access(m, brand_id);              // a record's brand (nullopt = none): 404
//   auto f = core::brand_filter(m, "p.brand_id");         // a list query
//   sql += f.sql;  params.insert(params.end(), f.params.begin(), f.params.end());
//   if (!core::can_see_brand(m, row.brand_id)) continue;  // filtering in code
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/auth.h"
#include "store/value.h"

namespace ztv::core {

[[nodiscard]] bool is_limited(const Membership& m);
[[nodiscard]] bool can_see_brand(const Membership& m, std::optional<std::int64_t> brand_id);
// 404 (`detail`) when the member may not see this brand's records.
void require_brand_access(const Membership& m, std::optional<std::int64_t> brand_id,
                          const std::string& detail = "Not found.");

struct BrandFilter {
  std::string sql;        // "" or " AND <column> IN (?, …)"
  store::Params params;   // the brand ids, in order
};
[[nodiscard]] BrandFilter brand_filter(const Membership& m, std::string_view column);

}  // namespace ztv::core
