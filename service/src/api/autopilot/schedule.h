// When the autopilot posts: its daily times (`times`, else `best_time`) on its weekdays (`days`,
// 0 = Monday … 6 = Sunday; none chosen means every day), in the workspace's time zone, with
// `posts_per_day` spread over the times of a day. Pure functions of a settings record, a zone and
// an instant, so the daily runs, the plans and the "Next" chip agree, across daylight-saving
// changes too.
//
//   auto s = schedule_of(config);
//   auto due = latest_slot(s, *zone, now);      // the run that should have happened last
//   auto slots = slots_between(s, *zone, now, now + 7 * 86400);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <boost/json/object.hpp>

#include "api/posts/zone.h"

namespace ztv::api::autopilot {

struct Schedule {
  std::vector<int> times;      // minutes after midnight, ascending, no repeats
  std::array<bool, 7> days{};  // 0 = Monday
  int posts_per_day = 1;
  // Posts made at the i-th time of a day (posts_per_day spread over the times, earlier first).
  [[nodiscard]] int share(std::size_t i) const;
};

[[nodiscard]] Schedule schedule_of(const boost::json::object& config);

// "HH:MM" as minutes after midnight; nullopt when it is not such a time.
[[nodiscard]] std::optional<int> minutes_of(std::string_view hhmm);

struct Slot {
  std::int64_t utc = 0;       // seconds since the epoch
  std::size_t time_index = 0; // which of the day's times
  int posts = 0;              // the share of that time
};

// The last slot at or before `now` (within the past eight days).
[[nodiscard]] std::optional<Slot> latest_slot(const Schedule& s, const posts::Zone& zone, std::int64_t now);
// The first slot after `now`.
[[nodiscard]] std::optional<Slot> next_slot(const Schedule& s, const posts::Zone& zone, std::int64_t now);
// Every slot in (from, to], in order.
[[nodiscard]] std::vector<Slot> slots_between(const Schedule& s, const posts::Zone& zone, std::int64_t from,
                                              std::int64_t to);

// The calendar day (days since 1970-01-01) of an instant in the zone.
[[nodiscard]] std::int64_t local_day(const posts::Zone& zone, std::int64_t utc);

}  // namespace ztv::api::autopilot
