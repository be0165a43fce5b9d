/*
 * Turns a workspace's weekly posting schedule into the next free posting instants.
 * workspace_settings lays the stored settings over the defaults, and next_slots reads the schedule
 * from that result and resolves its time zone through Zone. It then loads the instants already
 * held by scheduled posts and walks forward one local day at a time, converting each configured
 * time to UTC and skipping times that are past or taken. Labels are rendered in the zone's local
 * time, in the workspace's 12- or 24-hour format.
 */
#include "api/posts/slots.h"

#include <array>
#include <set>

#include "api/posts/zone.h"
#include "api/workspaces/workspaces.h"
#include "core/json_util.h"

namespace ztv::api::posts {
namespace {

namespace json = boost::json;

constexpr std::array<const char*, 7> kDays{"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"};
constexpr std::array<const char*, 7> kDayShort{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Fifty-six days is eight weeks; when fewer than `count` free slots exist in that window, fewer
// are returned.
constexpr int kSearchDays = 56;  // look this far ahead for free slots

// A missing key and a non-string value both give an empty string, which callers read as "not set".
std::string text_of(const json::object& o, const char* key) {
  auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// Weekday 0 is Sunday and month is 1-based, as civil_from_seconds fills them. In 12-hour form hour
// 0 prints as 12 AM, hour 12 as 12 PM and hour 13 as 1 PM.
std::string label(const WallTime& w, bool clock24) {
  char buf[64];
  if (clock24) {
    std::snprintf(buf, sizeof buf, "%s, %s %d at %02d:%02d", kDayShort[static_cast<std::size_t>(w.weekday)],
                  kMonths[static_cast<std::size_t>(w.month - 1)], w.day, w.hour, w.minute);
  } else {
    int h = w.hour % 12 == 0 ? 12 : w.hour % 12;
    std::snprintf(buf, sizeof buf, "%s, %s %d at %d:%02d %s", kDayShort[static_cast<std::size_t>(w.weekday)],
                  kMonths[static_cast<std::size_t>(w.month - 1)], w.day, h, w.minute, w.hour < 12 ? "AM" : "PM");
  }
  return buf;
}

}  // namespace

json::object workspace_settings(store::Db& db, std::int64_t workspace_id) {
  auto merged = api::default_settings();
  auto row = db.query_one("SELECT settings FROM workspaces WHERE id = ?", {workspace_id});
  // Without a workspace row the defaults are returned unchanged.
  if (row) core::deep_merge(merged, core::parse_object(row->text(0)));
  return merged;
}

NextSlots next_slots(store::Db& db, std::int64_t ws, const json::object& settings, core::TimePoint now, int count) {
  NextSlots out;
  const json::object* schedule = nullptr;
  if (auto* v = settings.if_contains("posting_schedule"); v && v->is_object()) schedule = &v->as_object();
  if (!schedule) return out;

  // Times per weekday, "HH:MM" as minutes after midnight.
  std::array<std::vector<int>, 7> times;
  if (auto* days = schedule->if_contains("days"); days && days->is_object()) {
    for (std::size_t d = 0; d < kDays.size(); ++d) {
      auto* day = days->as_object().if_contains(kDays[d]);
      if (!day || !day->is_object()) continue;
      auto* on = day->as_object().if_contains("on");
      if (!on || !on->is_bool() || !on->as_bool()) continue;
      auto* slots = day->as_object().if_contains("slots");
      if (!slots || !slots->is_array()) continue;
      std::set<int> minutes;
      for (const auto& s : slots->as_array()) {
        // Only the exact "HH:MM" shape is read, so "9:00" and "09:00:00" are dropped. "09:30"
        // becomes 570, while "24:00" and "12:60" are skipped. The set removes duplicates and keeps
        // each day's times in ascending order.
        if (!s.is_string() || s.as_string().size() != 5) continue;
        std::string t(s.as_string());
        if (!std::isdigit(static_cast<unsigned char>(t[0])) || !std::isdigit(static_cast<unsigned char>(t[1])) ||
            t[2] != ':' || !std::isdigit(static_cast<unsigned char>(t[3])) || !std::isdigit(static_cast<unsigned char>(t[4])))
          continue;
        int h = (t[0] - '0') * 10 + (t[1] - '0'), m = (t[3] - '0') * 10 + (t[4] - '0');
        if (h < 24 && m < 60) minutes.insert(h * 60 + m);
      }
      times[d].assign(minutes.begin(), minutes.end());
    }
  }
  for (const auto& t : times) out.configured = out.configured || !t.empty();
  // A schedule with times but a count below 1 reports configured with no slots.
  if (!out.configured || count < 1) return out;

  std::string zone_name = text_of(*schedule, "timezone");
  // The schedule's own zone wins over the workspace zone; an empty or unknown name falls back to
  // UTC.
  if (zone_name.empty()) zone_name = text_of(settings, "timezone");
  auto zone = Zone::find(zone_name);
  if (!zone) zone = Zone::utc();
  const bool clock24 = text_of(settings, "time_format") == "24h";

  const auto now_s = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  const std::string now_text = core::iso_time(now);
  // Taken instants are matched by exact text, so a post blocks a slot only when its stored
  // scheduled_at has the same form that core::iso_time produces.
  std::set<std::string> taken;
  for (const auto& r : db.query(
           "SELECT scheduled_at FROM posts WHERE workspace_id = ? AND status = 'scheduled' AND deleted_at IS NULL"
           " AND scheduled_at > ?",
           {ws, now_text})) {
    taken.insert(r.text(0));
  }

  WallTime today = zone->to_local(now_s);
  // The search starts at today's local date so that today's remaining times count. Earlier times
  // on that date are dropped by the `t <= now_s` check.
  std::int64_t day0 = days_from_civil(today.year, today.month, today.day);
  for (int i = 0; i < kSearchDays && static_cast<int>(out.slots.size()) < count; ++i) {
    // Turning the day number back into a date supplies the weekday that picks the day's times,
    // with the clock fields at zero.
    WallTime date = civil_from_seconds((day0 + i) * 86400);
    for (int minute : times[static_cast<std::size_t>(date.weekday)]) {
      WallTime w = date;
      w.hour = minute / 60;
      w.minute = minute % 60;
      w.second = 0;
      // A time that falls in a daylight-saving gap is resolved by to_utc. The label is rebuilt
      // from `t`, so it shows the local time actually reached.
      std::int64_t t = zone->to_utc(w);
      if (t <= now_s) continue;
      auto iso = core::iso_time(core::TimePoint(std::chrono::seconds(t)));
      if (taken.contains(iso)) continue;
      out.slots.push_back({label(zone->to_local(t), clock24), iso});
      if (static_cast<int>(out.slots.size()) >= count) break;
    }
  }
  return out;
}

}  // namespace ztv::api::posts
