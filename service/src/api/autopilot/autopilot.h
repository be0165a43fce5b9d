// Autopilot: per-brand (and all-brands) settings, the daily runs they schedule, one-off runs,
// previews, week and month plans, the calendar's fill-gaps, results, and the workspace-wide voice
// trained from a website. Viewers read; publishers change settings and start runs (403 below).
// Without an AI provider every call that writes answers 503 with the adapter's sentence and
// starts nothing.
//
// Calls (below /api/workspaces/{workspaceId}/autopilot): GET config (?brand_id), GET configs,
// PUT config, POST run (?brand_id), POST preview, POST plan, POST fill-gaps, GET plans/{runId},
// GET stats (?days, ?brand_id), POST analyze, POST generate. Generated images are served at
// /api/generated/{token}.png.
//
// This family also owns the automation timer: each pass queues the due autopilot runs, runs the
// due automation rules and polls the content sources due for auto-import
// (`automation-check-seconds`, default 30).
#pragma once

#include "core/services.h"
#include "http/router.h"
#include "store/migrations.h"

namespace ztv::api {

[[nodiscard]] store::MigrationSet autopilot_migrations();
void register_autopilot_routes(http::Router& router, core::Services& services);

// One pass of the automation timer (tests call it after moving the clock). Answers what it did.
struct AutomationPass {
  int runs_queued = 0;
  int rules_run = 0;
  int sources_polled = 0;
};
AutomationPass run_automation_pass(core::Services& services);

}  // namespace ztv::api
