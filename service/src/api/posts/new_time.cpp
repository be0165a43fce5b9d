/*
 * Reads the new time for a post being moved and checks it against the clock and against the post's
 * expiry.
 */
#include "api/posts/new_time.h"

#include <chrono>

#include "core/errors.h"

namespace ztv::api::posts {

core::TimePoint read_new_time(const core::JsonBody& body, const core::Clock& clock) {
  auto at = core::parse_iso_time(body.text("scheduled_at", {.max = 40, .min = 1}));
  if (!at) invalid("scheduled_at", "must be a date and time in UTC, like 2025-01-31T09:00:00Z.");
  // A time up to 60 seconds in the past is still accepted.
  if (*at < clock.now() - std::chrono::seconds(60)) invalid("scheduled_at", "is in the past. Pick a future date and time.");
  return *at;
}

void require_before_expiry(core::TimePoint at, const std::optional<std::string>& expire_at) {
  // Both sides are the normalised UTC text, so they compare as text; equal to the expiry counts as
  // too late.
  if (expire_at && core::iso_time(at) >= *expire_at) {
    invalid("scheduled_at", "is after this post's expiry time. Pick an earlier time, or change the expiry in the post.");
  }
}

}  // namespace ztv::api::posts
