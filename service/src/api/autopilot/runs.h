// Autopilot runs: one batch of posts for a settings record, made now ("Generate now") or at a
// slot of its schedule (the daily run). A due slot is claimed in the store once (unique per
// record and slot) and runs as a job under the job runner's leases; its posts are written in the
// transaction that closes the run, so a restart, a crash mid-run or a second process never makes
// a batch twice. Plans and fill-gaps are jobs too: they fill the free slots of a horizon.
//
//   auto out = run_now(svc, outside, config, user);           // throws 402 / 503 for the request
//   enqueue_due_runs(svc);                                     // the scheduler's pass
//   auto plan = start_plan(svc, ws, brand, PlanRequest{...});  // joins one that is running
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "api/accounts/outside.h"
#include "api/autopilot/config.h"
#include "core/services.h"
#include "store/store.h"

namespace ztv::api::autopilot {

inline constexpr const char* kRunJob = "autopilot_run";
inline constexpr const char* kPlanJob = "autopilot_plan";

struct RunOutcome {
  bool skipped = false;
  std::string detail;
  int created = 0;
  bool auto_published = false;
};

// Generate now: the whole day's batch of the record, at once.
[[nodiscard]] RunOutcome run_now(core::Services& svc, const Outside& out, const Config& config, std::int64_t user_id);

// Claims every slot that has come (by the service clock) for the enabled records and queues its
// job. Answers the number of runs queued by this call.
int enqueue_due_runs(core::Services& svc);

struct PlanRequest {
  std::string kind = "plan";  // "plan" (the record's schedule) or "fill" (one post per empty day)
  int horizon_days = 7;
  std::string until;          // fill: last day (YYYY-MM-DD) instead of a horizon
  std::vector<std::string> platforms;  // fill: chosen networks (empty: the record's, else connected)
};

struct PlanStart {
  std::int64_t run_id = 0;
  bool joined = false;  // one was running already for this brand: this request joins it
};
[[nodiscard]] PlanStart start_plan(core::Services& svc, std::int64_t workspace_id, std::optional<std::int64_t> brand_id,
                                   const PlanRequest& request);

// The networks a record posts to: its own, else those its brand has connected accounts on.
[[nodiscard]] std::vector<std::string> networks_for(store::Db& db, const Config& config,
                                                    std::optional<std::int64_t> brand_id);

// Registers the run and plan jobs.
void define_run_jobs(core::Services& svc, std::shared_ptr<const Outside> out);

// Stores a generated PNG and answers its same-origin address.
[[nodiscard]] std::string keep_generated_image(core::Services& svc, std::int64_t workspace_id,
                                               const std::string& png_base64);

}  // namespace ztv::api::autopilot
