// The brand's PDF report (GET report.pdf) and its e-mail schedule (GET/PUT report-schedule):
// weekly or monthly, the PDF attached, through the service's mail interface. Due schedules are
// claimed in the store before sending, so two service processes never send one twice.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/services.h"
#include "http/router.h"
#include "integrations/result.h"
#include "store/store.h"

namespace ztv::api {

void register_brand_report_routes(http::Router& router, core::Services& services);

// Sends every report whose time has come (by the service clock); answers how many schedules were
// sent. Called by the service's own timer; tests call it after moving the clock.
int send_due_brand_reports(core::Services& services);

namespace brands_detail {
// The PDF of one brand over the last `days` days.
[[nodiscard]] integrations::Result<std::string> render_report(store::Db& db, const core::Services& svc,
                                                              std::int64_t workspace_id, std::int64_t brand_id, int days);
// "{domain}-report.pdf", else the name, else "brand", in characters safe for a file name.
[[nodiscard]] std::string report_file_name(const std::string& domain, const std::string& name);
}  // namespace brands_detail

}  // namespace ztv::api
