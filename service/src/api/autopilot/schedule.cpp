/*
 * Turns a Schedule into concrete UTC posting instants, one local calendar day at a time in the
 * given zone. schedule_of builds the Schedule from a JSON settings object, reading each time
 * through minutes_of and falling back to defaults when fields are missing or bad. day_slots
 * expands a single local day into its slots, and share gives each time its part of posts_per_day.
 * latest_slot, next_slot and slots_between find a day number with local_day, walk days from there,
 * and filter day_slots by instant.
 */
#include "api/autopilot/schedule.h"

#include <algorithm>
#include <set>

namespace ztv::api::autopilot {
namespace {

namespace json = boost::json;

// Bounds the day walk of latest_slot and next_slot to today plus eight days either way, so a
// schedule with no reachable slot ends in nullopt instead of an endless loop.
constexpr int kSearchDays = 8;

// All slots on one local calendar day, in order.
std::vector<Slot> day_slots(const Schedule& s, const posts::Zone& zone, std::int64_t day) {
  std::vector<Slot> out;
  // day * 86400 is that day's UTC midnight, which carries the date and weekday; the shift maps a
  // Sunday-first weekday to Monday-first (Sunday 0 → 6, Monday 1 → 0).
  posts::WallTime date = posts::civil_from_seconds(day * 86400);
  const int monday_based = (date.weekday + 6) % 7;
  if (!s.days[static_cast<std::size_t>(monday_based)]) return out;
  for (std::size_t i = 0; i < s.times.size(); ++i) {
    // A time whose share is zero yields no slot: posts_per_day 1 over three times gives shares 1,
    // 0, 0, so only the first time is used.
    const int n = s.share(i);
    if (n <= 0) continue;
    posts::WallTime w = date;
    w.hour = s.times[i] / 60;
    w.minute = s.times[i] % 60;
    w.second = 0;
    // Slots come out in the ascending order of times, which latest_slot and next_slot rely on.
    out.push_back({zone.to_utc(w), i, n});
  }
  return out;
}

}  // namespace

int Schedule::share(std::size_t i) const {
  if (times.empty()) return 0;
  const int n = static_cast<int>(times.size());
  // The quotient goes to every time and the remainder to the earliest ones: 5 posts over 3 times
  // is 5/3 = 1 each plus one for i < 2, giving 2, 2, 1.
  return posts_per_day / n + (static_cast<int>(i) < posts_per_day % n ? 1 : 0);
}

std::optional<int> minutes_of(std::string_view t) {
  // Only exactly two digits, a colon and two digits pass, so "9:00" fails here and "24:00" fails
  // the range check below.
  if (t.size() != 5 || t[2] != ':') return std::nullopt;
  for (std::size_t i : {0u, 1u, 3u, 4u}) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
  }
  int h = (t[0] - '0') * 10 + (t[1] - '0'), m = (t[3] - '0') * 10 + (t[4] - '0');
  if (h > 23 || m > 59) return std::nullopt;
  return h * 60 + m;
}

Schedule schedule_of(const json::object& c) {
  Schedule s;
  // The set sorts and drops repeats, giving Schedule::times its ascending, no-repeat order.
  std::set<int> times;
  if (auto* v = c.if_contains("times"); v && v->is_array()) {
    for (const auto& t : v->as_array()) {
      if (!t.is_string()) continue;
      if (auto m = minutes_of(t.as_string())) times.insert(*m);
    }
  }
  // best_time is read only when times held no valid entry.
  if (times.empty()) {
    std::optional<int> best;
    if (auto* v = c.if_contains("best_time"); v && v->is_string()) best = minutes_of(v->as_string());
    times.insert(best.value_or(9 * 60));  // an unreadable time counts as 09:00
  }
  s.times.assign(times.begin(), times.end());
  bool any = false;
  if (auto* v = c.if_contains("days"); v && v->is_array()) {
    for (const auto& d : v->as_array()) {
      if (!d.is_int64()) continue;
      auto n = d.as_int64();
      if (n >= 0 && n <= 6) {
        s.days[static_cast<std::size_t>(n)] = true;
        any = true;
      }
    }
  }
  // Out-of-range or non-integer days are ignored; with no valid day left, every weekday is on.
  if (!any) s.days.fill(true);
  if (auto* v = c.if_contains("posts_per_day"); v && v->is_int64()) {
    // Clamped to 1..5, so 9 becomes 5 and 0 becomes 1; a missing or non-integer value keeps the
    // default of 1.
    s.posts_per_day = static_cast<int>(std::clamp<std::int64_t>(v->as_int64(), 1, 5));
  }
  return s;
}

std::int64_t local_day(const posts::Zone& zone, std::int64_t utc) {
  auto w = zone.to_local(utc);
  return posts::days_from_civil(w.year, w.month, w.day);
}

std::optional<Slot> latest_slot(const Schedule& s, const posts::Zone& zone, std::int64_t now) {
  const std::int64_t today = local_day(zone, now);
  // Walks days backwards and each day's slots from last to first, so the first slot at or before
  // now is the latest one.
  for (std::int64_t d = today; d >= today - kSearchDays; --d) {
    auto slots = day_slots(s, zone, d);
    for (auto it = slots.rbegin(); it != slots.rend(); ++it) {
      if (it->utc <= now) return *it;
    }
  }
  return std::nullopt;
}

std::optional<Slot> next_slot(const Schedule& s, const posts::Zone& zone, std::int64_t now) {
  const std::int64_t today = local_day(zone, now);
  for (std::int64_t d = today; d <= today + kSearchDays; ++d) {
    for (const auto& slot : day_slots(s, zone, d)) {
      if (slot.utc > now) return slot;
    }
  }
  return std::nullopt;
}

std::vector<Slot> slots_between(const Schedule& s, const posts::Zone& zone, std::int64_t from, std::int64_t to) {
  std::vector<Slot> out;
  // Both end days are included and each slot is filtered to (from, to], so a slot exactly at from
  // is left out.
  for (std::int64_t d = local_day(zone, from); d <= local_day(zone, to); ++d) {
    for (const auto& slot : day_slots(s, zone, d)) {
      if (slot.utc > from && slot.utc <= to) out.push_back(slot);
    }
  }
  return out;
}

}  // namespace ztv::api::autopilot
