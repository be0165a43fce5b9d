// The best time to post: the workspace's schedule decides, read as a wall-clock time of its zone;
// with no schedule, the next weekday at 10:00 there.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "support/test_service.h"

namespace ztv::test {
namespace {

namespace json = boost::json;

class ApiAnalytics : public ServiceTest {};

TEST_F(ApiAnalytics, BestSlotIsAWallClockTimeOfTheWorkspaceZone) {
  auto ann = sign_up("Ann");
  // Friday 2025-03-07 22:00Z: 17:00 in New York, Saturday 03:30 in Kolkata.
  service().clock().set(*core::parse_iso_time("2025-03-07T22:00:00Z"));
  json::object off;
  for (const char* d : {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"})
    off[d] = json::object{{"on", false}, {"slots", json::array()}};
  auto best = [&](const json::object& schedule) {
    auto zone = schedule.at("timezone");
    auto put = client().put_json(ws_path(ann, "/settings"), {{"timezone", zone}, {"posting_schedule", schedule}}, ann.token);
    EXPECT_EQ(put.status, 200) << put.body;
    auto r = client().get(ws_path(ann, "/analytics/best-slot"), ann.token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json().as_object();
  };

  struct Case {
    const char* zone;
    const char* sunday_slot;  // nullptr: no schedule
    const char* local;
    const char* utc;
    const char* source;
  } cases[] = {
      {"Asia/Kolkata", nullptr, "2025-03-10T10:00", "2025-03-10T04:30:00Z", "default"},       // Monday, not the weekend
      {"America/New_York", nullptr, "2025-03-10T10:00", "2025-03-10T14:00:00Z", "default"},   // after the clocks moved
      {"America/New_York", "08:15", "2025-03-09T08:15", "2025-03-09T12:15:00Z", "schedule"},  // the schedule wins
  };
  for (const auto& c : cases) {
    auto days = off;
    if (c.sunday_slot) days["sunday"] = json::object{{"on", true}, {"slots", json::array{c.sunday_slot}}};
    auto b = best({{"timezone", c.zone}, {"days", days}});
    EXPECT_EQ(b.at("local"), c.local) << c.zone;
    EXPECT_EQ(b.at("utc_iso"), c.utc) << c.zone;
    EXPECT_EQ(b.at("source"), c.source) << c.zone;
    EXPECT_EQ(b.at("tz"), c.zone);
    EXPECT_FALSE(b.at("label").as_string().empty());
  }

  auto other = sign_up("Bea");
  EXPECT_EQ(client().get(ws_path(ann, "/analytics/best-slot"), other.token).status, 404);
  EXPECT_EQ(client().get(ws_path(ann, "/analytics/best-slot?brand_id=x"), ann.token).status, 422);
}

}  // namespace
}  // namespace ztv::test
