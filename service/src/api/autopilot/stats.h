// Autopilot results over a period, and the engagement figure of a published post that both the
// results and the "repost top performer" rule read. Engagement is the sum of a variant's stored
// interaction figures (`metrics`: likes, reposts, replies, …; reach figures left out), which the
// engagement features write; a post without figures counts 0.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include <boost/json/object.hpp>

#include "core/clock.h"
#include "store/store.h"

namespace ztv::api::autopilot {

// {generated, published, approval_rate (percent or null), pending, avg_engagement_autopilot,
// avg_engagement_manual} for posts made in the last `days` days.
[[nodiscard]] boost::json::object autopilot_stats(store::Db& db, std::int64_t workspace_id,
                                                  std::optional<std::int64_t> brand_id, core::TimePoint now, int days);

// Engagement of each published post of the workspace (of one brand when given), by post id.
[[nodiscard]] std::map<std::int64_t, double> published_engagement(store::Db& db, std::int64_t workspace_id,
                                                                  std::optional<std::int64_t> brand_id);

}  // namespace ztv::api::autopilot
