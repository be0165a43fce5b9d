// The new time of a post being moved (rescheduled from the posts list, the calendar or the
// approvals queue): read and checked the same way wherever the move comes from.
#pragma once

#include <optional>
#include <string>

#include "core/clock.h"
#include "core/json_body.h"

namespace ztv::api::posts {

// `scheduled_at` from the body: a UTC date and time, not in the past (a minute's grace for the
// clock of the person's machine). 422 naming the field otherwise.
[[nodiscard]] core::TimePoint read_new_time(const core::JsonBody& body, const core::Clock& clock);

// 422 when `at` is at or after the post's expiry: moved there, it would go straight back to Drafts
// when it comes due.
void require_before_expiry(core::TimePoint at, const std::optional<std::string>& expire_at);

}  // namespace ztv::api::posts
