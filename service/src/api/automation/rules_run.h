// Running automation rules: a recurring rule copies its post, an evergreen rule re-queues up to
// `max_per_day` posts flagged evergreen that were not recycled within `cadence_days`, and a
// repost-top rule copies the published post with the most engagement. `ai_refresh` rewords the
// copies' captions through the AI provider (without one the captions stay, and the answer says
// so). Copies take the next free posting slots. A rule's scheduled run is claimed once per slot in
// the transaction that writes its copies, so two processes never run it twice.
//
//   auto r = run_rule(svc, out, ws, rule_id, std::nullopt);   // "Run now": {created, detail}
//   run_due_rules(svc, out);                                   // the timer's pass
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <boost/json/object.hpp>

#include "api/accounts/outside.h"
#include "api/posts/zone.h"
#include "core/services.h"

namespace ztv::api::automation {

struct RuleRun {
  int created = 0;
  std::string detail;
  bool claimed_elsewhere = false;
};

// Runs the rule now, or for a slot of its schedule (ISO-8601 UTC), which is claimed first.
RuleRun run_rule(core::Services& svc, const Outside& out, std::int64_t workspace_id, std::int64_t rule_id,
                 const std::optional<std::string>& slot);

// Runs every enabled rule whose slot has come (by the service clock); answers how many ran.
int run_due_rules(core::Services& svc, const Outside& out);

// The last slot of a rule's schedule at or before `now` (seconds), in the zone: its `time` daily,
// weekly on the weekday it was made, monthly on that day of the month (evergreen rules run daily).
[[nodiscard]] std::optional<std::int64_t> latest_rule_slot(const std::string& kind, const boost::json::object& config,
                                                           std::int64_t created_at, const posts::Zone& zone,
                                                           std::int64_t now);

}  // namespace ztv::api::automation
