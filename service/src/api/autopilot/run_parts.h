// Pieces the daily runs and the plans share: which brands and networks a record covers, the
// approvals still waiting, the feed items a run may use, the workspace's zone, and how a problem
// of a timed run is recorded (and told once, not every day).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "api/accounts/outside.h"
#include "api/autopilot/config.h"
#include "api/autopilot/generate.h"
#include "api/posts/zone.h"
#include "core/jobs.h"
#include "core/services.h"
#include "store/store.h"

namespace ztv::api::autopilot {

// A failure that ends a run or a request: status (402, 502, 503) and the words for the user.
struct RunProblem {
  int status = 503;
  std::string detail;
};

// One brand a record writes for (null: no brand) and its networks.
struct Target {
  std::optional<std::int64_t> brand;
  std::vector<std::string> platforms;
};

// A brand's record: that brand. The all-brands record: every brand without an enabled record of
// its own (or, in a workspace without brands, posts with no brand).
[[nodiscard]] std::vector<Target> targets_for(store::Db& db, const Config& config);

// Autopilot posts of these brands still waiting for approval.
[[nodiscard]] std::int64_t pending_for(store::Db& db, std::int64_t workspace_id, const std::vector<Target>& targets);

struct TakenItems {
  std::vector<ItemRef> items;
  std::string detail;  // why there are fewer than asked
};
// The newest items of the source this brand has not used, after reading the source (conditional).
[[nodiscard]] TakenItems take_items(core::Services& svc, const Outside& out, std::int64_t workspace_id,
                                    std::int64_t source_id, std::optional<std::int64_t> brand, int count);

// Records why the last timed run made nothing; with `tell`, raises one notification for it
// (again only once the reason changes or a run succeeds in between).
void note_problem(core::Services& svc, const Config& config, const std::string& detail, bool tell);

// The workspace's time zone (UTC when none or unknown).
[[nodiscard]] std::shared_ptr<const posts::Zone> workspace_zone(store::Db& db, std::int64_t workspace_id);

[[nodiscard]] std::string text_field(const boost::json::object& o, const char* key);
[[nodiscard]] bool bool_field(const boost::json::object& o, const char* key);
[[nodiscard]] boost::json::object object_field(const boost::json::object& o, const char* key);

// The plan and fill-gaps job.
[[nodiscard]] boost::json::value plan_job(core::JobContext& job, const Outside& out);

}  // namespace ztv::api::autopilot
