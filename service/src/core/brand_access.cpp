/*
 * Applies the brand limit held in Membership.brand_ids: a member is limited only below manager
 * rank with a non-empty list, can_see_brand then requires the brand to be in that list, and
 * brand_filter turns the same list into a SQL IN clause with one bound parameter per id.
 */
#include "core/brand_access.h"

#include <algorithm>

#include "core/errors.h"

namespace ztv::core {

bool is_limited(const Membership& m) { return m.rank < Rank::manager && !m.brand_ids.empty(); }

bool can_see_brand(const Membership& m, std::optional<std::int64_t> brand_id) {
  if (!is_limited(m)) return true;
  // A record with no brand (nullopt) is never visible to a limited member.
  return brand_id && std::find(m.brand_ids.begin(), m.brand_ids.end(), *brand_id) != m.brand_ids.end();
}

void require_brand_access(const Membership& m, std::optional<std::int64_t> brand_id, const std::string& detail) {
  if (!can_see_brand(m, brand_id)) not_found(detail);
}

BrandFilter brand_filter(const Membership& m, std::string_view column) {
  BrandFilter f;
  if (!is_limited(m)) return f;
  // E.g. ids {4, 9} and column "p.brand_id" give " AND p.brand_id IN (?, ?)" with params 4, 9.
  f.sql = " AND " + std::string(column) + " IN (";
  for (std::size_t i = 0; i < m.brand_ids.size(); ++i) {
    f.sql += i ? ", ?" : "?";
    f.params.emplace_back(m.brand_ids[i]);
  }
  f.sql += ")";
  return f;
}

}  // namespace ztv::core
