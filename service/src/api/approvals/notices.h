// Review notices: who hears that posts wait for review and what a reviewer decided. Members who
// may approve (publisher or above, with access to the brand) get an `approval` notification and a
// `collaboration` alert (e-mail when that switch is on) once per send or job, never per post; a
// post's author hears when it is approved, rejected or sent back. Links open the Approvals view;
// the client review token never appears in a notice.
//
//   auto n = approvals::review_waiting(ws, brand, 3, "The autopilot");   // inside the transaction…
//   auto raised = core::raise_alert(svc, tx, ws, n);  …commit…  core::publish_alert(svc, ws, raised);
//   approvals::send_review_waiting(svc, ws, brand, 1, "Ann");           // or both at once
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/alerts.h"

namespace ztv::api::approvals {

// `count` posts of `brand_id` (none: several or no brand) now wait for review; `by` says who sent them.
[[nodiscard]] core::Alert review_waiting(std::int64_t count, std::optional<std::int64_t> brand_id, const std::string& by);
void send_review_waiting(core::Services& svc, std::int64_t workspace_id, std::int64_t count,
                         std::optional<std::int64_t> brand_id, const std::string& by);

// A client's decision on the public review page (`decision` "approved" or "changes").
[[nodiscard]] core::Alert client_decided(std::int64_t post_id, std::optional<std::int64_t> brand_id,
                                         const std::string& brand_name, const std::string& headline,
                                         const std::string& decision, const std::string& note);

// To the post's author (`author_id`, 0: nobody) when it was "approved", "rejected", sent back
// ("draft") or the client asked for "changes".
[[nodiscard]] std::optional<core::Alert> author_told(std::int64_t author_id, std::int64_t post_id, const std::string& headline,
                                                     const std::string& outcome);

}  // namespace ztv::api::approvals
