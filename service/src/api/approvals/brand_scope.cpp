/*
 * Brand checks for the automation and approval calls. read_brand and query_brand parse an optional
 * brand id from the body or the query string and pass it to require_brand, which first checks that
 * the brand exists in the workspace and then that the member may reach it. connected_networks
 * lists the distinct networks on which the workspace, or one of its brands, has a connected
 * account.
 */
#include "api/approvals/brand_scope.h"

#include <charconv>
#include <set>

#include "api/posts/networks.h"
#include "api/posts/post_store.h"
#include "core/brand_access.h"
#include "core/errors.h"

namespace ztv::api::approvals {

bool brand_allowed(const core::Membership& m, std::optional<std::int64_t> brand_id) { return core::can_see_brand(m, brand_id); }

void require_brand(store::Db& db, const core::Membership& m, std::optional<std::int64_t> brand_id,
                   const std::string& field) {
  // An absent id means all brands, so it returns before both checks, including the member's brand
  // access.
  if (!brand_id) return;
  // Existence is checked before access, so an id that names no brand of the workspace gets a 422
  // on `field` rather than a 404.
  if (!posts::brand_exists(db, m.workspace_id, *brand_id)) invalid(field, "is not a brand of this workspace.");
  if (!brand_allowed(m, brand_id)) not_found("Brand not found.");
}

std::optional<std::int64_t> read_brand(store::Db& db, const core::Membership& m, const core::JsonBody& body,
                                       const std::string& field) {
  auto id = body.optional_integer(field, {.min = 1});
  require_brand(db, m, id, field);
  return id;
}

std::optional<std::int64_t> query_brand(Context& ctx, store::Db& db, const core::Membership& m) {
  auto q = ctx.req.query_value("brand_id");
  // An absent or empty value, or the literal text "null", means all brands.
  if (!q || q->empty() || *q == "null") return std::nullopt;
  std::int64_t id = 0;
  auto [p, ec] = std::from_chars(q->data(), q->data() + q->size(), id);
  // The whole value must parse: "12abc" stops at 'a' and fails, "0" fails the id < 1 test, and a
  // value too large for int64 sets ec. Each of these is a 422.
  if (ec != std::errc() || p != q->data() + q->size() || id < 1) invalid("brand_id", "must be a brand id.");
  require_brand(db, m, id);
  return id;
}

std::vector<std::string> connected_networks(store::Db& db, std::int64_t ws, std::optional<std::int64_t> brand_id) {
  std::string sql = "SELECT DISTINCT platform FROM social_accounts WHERE workspace_id = ? AND status = 'connected'";
  store::Params params{ws};
  if (brand_id) {
    sql += " AND brand_id = ?";
    params.emplace_back(*brand_id);
  }
  // The set removes platforms repeated across accounts and sorts them. Platforms that find_network
  // does not know are dropped.
  std::set<std::string> out;
  for (const auto& r : db.query(sql, params)) {
    auto p = r.text(0);
    if (posts::find_network(p)) out.insert(p);
  }
  return {out.begin(), out.end()};
}

}  // namespace ztv::api::approvals
