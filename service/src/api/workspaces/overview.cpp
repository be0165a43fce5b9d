/*
 * Builds a workspace overview for one membership: counts of brands, accounts and non-deleted posts
 * by status, each narrowed by the member's brand filter. Other code can add fields by registering
 * parts in a process-wide map guarded by a mutex, and registering the same field again replaces
 * its part. overview copies the map under the lock and calls the parts after releasing it. A field
 * named "counts.x" is written into counts as x, and any other field goes at the top level.
 */
#include "api/workspaces/overview.h"

#include <map>
#include <mutex>

#include "core/brand_access.h"

namespace ztv::api {
namespace {

std::mutex g_parts_mutex;
std::map<std::string, OverviewPart>& parts() {
  static std::map<std::string, OverviewPart> p;
  return p;
}

// The brand filter's SQL is appended after the base query, and its parameters come after the
// caller's, so the base query must end where that filter can follow.
std::int64_t count(store::Db& db, const std::string& sql, const core::Membership& m, const std::string& column,
                   store::Params params) {
  auto f = core::brand_filter(m, column);
  params.insert(params.end(), f.params.begin(), f.params.end());
  return db.scalar(sql + f.sql, params);
}

}  // namespace

void register_overview_part(const std::string& field, OverviewPart part) {
  std::lock_guard lock(g_parts_mutex);
  parts()[field] = std::move(part);
}

boost::json::object overview(core::Services&, store::Db& db, const core::Membership& m) {
  const auto ws = m.workspace_id;
  boost::json::object counts{
      {"brands", count(db, "SELECT COUNT(*) FROM brands WHERE workspace_id = ?", m, "id", {ws})},
      {"accounts", count(db, "SELECT COUNT(*) FROM social_accounts WHERE workspace_id = ?", m, "brand_id", {ws})},
  };
  std::int64_t total = 0;
  for (const auto& r : [&] {
         auto f = core::brand_filter(m, "brand_id");
         store::Params p{ws};
         p.insert(p.end(), f.params.begin(), f.params.end());
         return db.query("SELECT status, COUNT(*) AS n FROM posts WHERE workspace_id = ? AND deleted_at IS NULL" + f.sql +
                             " GROUP BY status",
                         p);
       }()) {
    counts[r.text("status")] = r.integer("n");
    total += r.integer("n");
  }
  // These five statuses always appear, with zero when absent. "drafts" repeats "draft", and total
  // sums every status returned, including ones outside this list.
  for (const char* s : {"published", "scheduled", "failed", "pending_approval", "draft"}) {
    if (!counts.contains(s)) counts[s] = 0;
  }
  counts["drafts"] = counts["draft"];
  counts["total"] = total;
  boost::json::object out{{"counts", counts}};
  std::map<std::string, OverviewPart> snapshot;
  {
    std::lock_guard lock(g_parts_mutex);
    snapshot = parts();
  }
  for (const auto& [field, part] : snapshot) {
    // A "counts." part can replace a built-in count, such as "counts.total".
    if (field.rfind("counts.", 0) == 0) out["counts"].as_object()[field.substr(7)] = part(db, m);
    else out[field] = part(db, m);
  }
  return out;
}

}  // namespace ztv::api
