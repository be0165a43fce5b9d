/*
 * Reports how autopilot-made posts did over a recent window. published_engagement builds a
 * per-post engagement total from every variant of the workspace's published posts. autopilot_stats
 * reads the posts created in the window and uses that map for average engagement of autopilot and
 * manual posts. It also counts autopilot posts by status and by approval decision.
 */
#include "api/autopilot/stats.h"

#include <cmath>
#include <string>

#include "core/json_util.h"

namespace ztv::api::autopilot {
namespace {

namespace json = boost::json;

double engagement_of(const json::object& variant) {
  auto* m = variant.if_contains("metrics");
  if (!m || !m->is_object()) return 0;
  double sum = 0;
  for (const auto& [k, v] : m->as_object()) {
    // Reach-type figures are skipped, and negative numbers count as 0.
    if (k == "impressions" || k == "views" || k == "reach" || k == "followers") continue;
    if (v.is_number()) sum += std::max(0.0, v.to_number<double>());
  }
  return sum;
}

std::string source_of(const json::object& data) {
  auto* s = data.if_contains("source");
  // A post without a string source counts as manual.
  return s && s->is_string() ? std::string(s->as_string()) : "manual";
}

}  // namespace

std::map<std::int64_t, double> published_engagement(store::Db& db, std::int64_t ws, std::optional<std::int64_t> brand) {
  std::string sql =
      "SELECT p.id, v.data FROM posts p JOIN post_variants v ON v.post_id = p.id WHERE p.workspace_id = ?"
      " AND p.status = 'published' AND p.deleted_at IS NULL";
  store::Params params{ws};
  if (brand) {
    sql += " AND p.brand_id = ?";
    params.emplace_back(*brand);
  }
  std::map<std::int64_t, double> out;
  // The join gives one row per variant, so += adds all variants of a post into one total.
  for (const auto& r : db.query(sql, params)) out[r.integer(0)] += engagement_of(core::parse_object(r.text(1)));
  return out;
}

json::object autopilot_stats(store::Db& db, std::int64_t ws, std::optional<std::int64_t> brand, core::TimePoint now,
                             int days) {
  // The cut-off is ISO text, compared with the created_at text column.
  const auto since = core::iso_time(now - std::chrono::hours(24 * days));
  std::string sql = "SELECT id, status, data FROM posts WHERE workspace_id = ? AND created_at >= ?";
  store::Params params{ws, since};
  if (brand) {
    sql += " AND brand_id = ?";
    params.emplace_back(*brand);
  }
  // The map covers every published post of the workspace or brand, not only posts of the window.
  auto engagement = published_engagement(db, ws, brand);
  std::int64_t generated = 0, published = 0, pending = 0, approved = 0, rejected = 0;
  double auto_sum = 0, manual_sum = 0;
  std::int64_t auto_n = 0, manual_n = 0;
  for (const auto& r : db.query(sql, params)) {
    auto data = core::parse_object(r.text("data"));
    const bool mine = source_of(data) == "autopilot";
    const auto status = r.text("status");
    // Published posts of both sources feed the averages; only autopilot posts reach the counters
    // below.
    if (status == "published") {
      auto it = engagement.find(r.integer("id"));
      double e = it == engagement.end() ? 0 : it->second;
      (mine ? auto_sum : manual_sum) += e;
      ++(mine ? auto_n : manual_n);
    }
    if (!mine) continue;
    ++generated;
    if (status == "published") ++published;
    if (status == "pending_approval") ++pending;
    // Decisions are counted whatever the current status is.
    if (auto* d = data.if_contains("decision"); d && d->is_string()) {
      if (d->as_string() == "approved") ++approved;
      if (d->as_string() == "rejected") ++rejected;
    }
  }
  // Rounds to one decimal: sum 7 over 3 posts is 2.333…, times 10 is 23.33, rounded 23, giving
  // 2.3; no posts gives 0.0.
  auto avg = [](double sum, std::int64_t n) { return n ? std::round(sum / static_cast<double>(n) * 10) / 10 : 0.0; };
  json::object o{{"generated", generated},
                 {"published", published},
                 {"pending", pending},
                 {"avg_engagement_autopilot", avg(auto_sum, auto_n)},
                 {"avg_engagement_manual", avg(manual_sum, manual_n)}};
  // Percent of decided posts approved, rounded: 2 approved and 1 rejected gives 67; with no
  // decisions the rate is null.
  o["approval_rate"] = approved + rejected ? json::value(std::llround(100.0 * static_cast<double>(approved) /
                                                                       static_cast<double>(approved + rejected)))
                                           : json::value(nullptr);
  return o;
}

}  // namespace ztv::api::autopilot
