// Zone: offsets read from the system's zone files, including the yearly rule that holds after the
// last listed change, and wall-clock readings around daylight-saving changes.
#include <gtest/gtest.h>

#include "api/posts/zone.h"
#include "core/clock.h"

namespace ztv::api::posts {
namespace {

std::int64_t at(const char* iso) {
  return std::chrono::duration_cast<std::chrono::seconds>(core::parse_iso_time(iso)->time_since_epoch()).count();
}

TEST(PostsZone, OffsetsInBothHemispheresAndBeyondTheListedChanges) {
  struct Case {
    const char* zone;
    const char* instant;
    int offset_minutes;
  } cases[] = {
      {"Europe/Berlin", "2025-01-15T12:00:00Z", 60},
      {"Europe/Berlin", "2025-07-15T12:00:00Z", 120},
      {"Europe/Berlin", "2025-03-30T00:59:59Z", 60},   // last second before the change
      {"Europe/Berlin", "2025-03-30T01:00:00Z", 120},  // the change itself
      {"Europe/Berlin", "2045-07-15T12:00:00Z", 120},  // from the zone's yearly rule
      {"Europe/Berlin", "2045-12-15T12:00:00Z", 60},
      {"Australia/Sydney", "2045-01-15T12:00:00Z", 660},
      {"Australia/Sydney", "2045-07-15T12:00:00Z", 600},
      {"America/New_York", "2045-03-12T06:59:59Z", -300},  // second Sunday of March, 02:00 local
      {"America/New_York", "2045-03-12T07:00:00Z", -240},
      {"Asia/Kolkata", "2025-06-01T00:00:00Z", 330},
      {"UTC", "2025-06-01T00:00:00Z", 0},
  };
  for (const auto& c : cases) {
    auto zone = Zone::find(c.zone);
    ASSERT_TRUE(zone) << c.zone;
    EXPECT_EQ(zone->offset_at(at(c.instant)), c.offset_minutes * 60) << c.zone << " at " << c.instant;
  }
}

TEST(PostsZone, WallClockReadingsAroundChanges) {
  auto ny = Zone::find("America/New_York");
  ASSERT_TRUE(ny);
  // 02:30 does not exist on 2025-03-09: read with the offset before the change.
  EXPECT_EQ(ny->to_utc({2025, 3, 9, 2, 30}), at("2025-03-09T07:30:00Z"));
  // 01:30 happens twice on 2025-11-02: the earlier one wins.
  EXPECT_EQ(ny->to_utc({2025, 11, 2, 1, 30}), at("2025-11-02T05:30:00Z"));
  EXPECT_EQ(ny->to_utc({2025, 7, 4, 9, 0}), at("2025-07-04T13:00:00Z"));
  auto w = ny->to_local(at("2025-07-04T13:00:00Z"));
  EXPECT_EQ(w.hour, 9);
  EXPECT_EQ(w.weekday, 5);  // a Friday
}

TEST(PostsZone, NamesThatAreNoZoneAreRefused) {
  for (const char* name : {"", "Mars/Olympus", "../etc/passwd", "/etc/localtime", "Europe//Berlin", "Europe/Berlin/"}) {
    EXPECT_FALSE(Zone::find(name)) << name;
  }
  EXPECT_FALSE(Zone::parse("x", "not a zone file"));
}

}  // namespace
}  // namespace ztv::api::posts
