// RFC 3339 date-time validation for the release manifest's publication time.
//   if (auto t = parse_rfc3339("2025-06-01T12:00:00Z"); !t) report(t.error());
#pragma once

#include <cstdint>
#include <string_view>

#include "result.h"

namespace ztv::updater {

// A validated date-time, reduced to seconds since the Unix epoch (UTC) plus the written offset.
struct DateTime {
  std::int64_t unix_seconds = 0;
  std::int32_t nanoseconds = 0;
  std::int32_t offset_minutes = 0;  // local offset written in the text; "Z" is 0
};

// Accepts `date-time` of RFC 3339 section 5.6 (a `T`, `t` or a single space between date and
// time, fractional seconds, `Z`/`z` or a numeric offset). The error text says what is wrong.
[[nodiscard]] Result<DateTime> parse_rfc3339(std::string_view text);

}  // namespace ztv::updater
