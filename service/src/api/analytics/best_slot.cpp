// GET /api/workspaces/{id}/analytics/best-slot: the next time worth posting at, for pickers that
// fill a date-time field. The workspace's posting schedule decides when it has one; otherwise the
// next weekday at 10:00 in the workspace's zone. `local` is a wall-clock reading of that zone
// (`tz`), so a caller in another zone must convert it in that zone, not its own.
#include <chrono>
#include <cstdio>

#include "api/analytics/analytics.h"
#include "api/approvals/brand_scope.h"
#include "api/posts/slots.h"
#include "api/posts/zone.h"
#include "core/auth.h"
#include "core/clock.h"

namespace ztv::api {
namespace {

namespace json = boost::json;
using http::Response;

constexpr int kDefaultHour = 10;

std::string text_at(const json::object& o, std::string_view key) {
  auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// The workspace's zone (its `timezone` setting): the one callers read `local` in. The schedule
// may name a zone of its own; its slots are instants, so they read the same in any zone.
std::shared_ptr<const posts::Zone> zone_of(const json::object& settings) {
  auto name = text_at(settings, "timezone");
  auto zone = name.empty() ? nullptr : posts::Zone::find(name);
  return zone ? zone : posts::Zone::utc();
}

std::string local_text(const posts::WallTime& w) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d", w.year, w.month, w.day, w.hour, w.minute);
  return buf;
}

std::string label_of(const posts::WallTime& w) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int hour12 = w.hour % 12 == 0 ? 12 : w.hour % 12;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s, %s %d at %d:%02d %s", kDays[w.weekday % 7], kMonths[(w.month - 1) % 12], w.day,
                hour12, w.minute, w.hour < 12 ? "AM" : "PM");
  return buf;
}

// The next weekday (Monday to Friday) at 10:00 in the zone, later than `now`.
std::int64_t next_default(const posts::Zone& zone, std::int64_t now) {
  auto today = zone.to_local(now);
  auto day = posts::days_from_civil(today.year, today.month, today.day);
  for (int i = 0; i < 8; ++i) {
    auto date = posts::civil_from_seconds((day + i) * 86400);
    if (date.weekday == 0 || date.weekday == 6) continue;
    date.hour = kDefaultHour;
    date.minute = date.second = 0;
    auto at = zone.to_utc(date);
    if (at > now) return at;
  }
  return now + 86400;
}

Response best_slot(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::viewer);
  auto& svc = ctx.svc;
  (void)approvals::query_brand(ctx, svc.store, m);  // a brand_id that is no brand of the member's is a 422
  auto settings = posts::workspace_settings(svc.store, m.workspace_id);
  auto zone = zone_of(settings);
  auto now_point = svc.clock.now();
  auto now = std::chrono::duration_cast<std::chrono::seconds>(now_point.time_since_epoch()).count();

  std::string source = "default";
  std::int64_t at = 0;
  auto next = posts::next_slots(svc.store, m.workspace_id, settings, now_point, 1);
  if (next.configured && !next.slots.empty()) {
    if (auto t = core::parse_iso_time(next.slots.front().utc_iso)) {
      at = std::chrono::duration_cast<std::chrono::seconds>(t->time_since_epoch()).count();
      source = "schedule";
    }
  }
  if (source == "default") at = next_default(*zone, now);
  auto wall = zone->to_local(at);
  return Response::json(json::object{{"local", local_text(wall)},
                                     {"label", source == "schedule" ? next.slots.front().label : label_of(wall)},
                                     {"source", source},
                                     {"tz", zone->name()},
                                     {"utc_iso", core::iso_time(core::TimePoint(std::chrono::seconds(at)))}});
}

}  // namespace

void register_analytics_routes(http::Router& r, core::Services&) {
  r.get("/api/workspaces/{workspaceId}/analytics/best-slot", best_slot);
}

}  // namespace ztv::api
