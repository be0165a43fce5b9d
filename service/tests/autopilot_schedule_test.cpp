// When the autopilot and the automation rules run, in a zone with daylight saving, and how a
// content mix becomes kinds per post.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "api/automation/rules_run.h"
#include "api/autopilot/generate.h"
#include "api/autopilot/schedule.h"
#include "core/clock.h"

namespace ztv::api::autopilot {
namespace {

namespace json = boost::json;

// Turns an ISO time into whole seconds since the epoch. The parse result is dereferenced
// unchecked, so every literal passed here must be a valid time.
std::int64_t at(const char* iso) {
  return std::chrono::duration_cast<std::chrono::seconds>(core::parse_iso_time(iso)->time_since_epoch()).count();
}
// The inverse of at, giving the form in which the expected slots are written.
std::string iso(std::int64_t s) { return core::iso_time(core::TimePoint(std::chrono::seconds(s))); }

TEST(AutopilotSchedule, SlotsInBerlinAcrossBothChanges) {
  auto berlin = posts::Zone::find("Europe/Berlin");
  ASSERT_TRUE(berlin);
  struct Case {
    const char* what;
    json::object config;
    const char* now;
    const char* latest;  // "" when none
    const char* next;
  };
  // Berlin is UTC+1 in winter and UTC+2 in summer, so nine o'clock local shows as 08:00Z or 07:00Z
  // below.
  const json::object daily{{"best_time", "09:00"}};
  // latest counts a slot exactly at now (07:00Z gives 07:00Z), while next is strictly after it.
  // 02:30 on 30 March does not exist, so it lands at 01:30Z, which is 03:30 summer time. On 26
  // October 02:30 happens twice, and the first one (00:30Z) is taken. In the two-times case the
  // 18:00 slot on the 29th (17:00Z) falls between now and next but is not chosen, so the single
  // post goes to 09:00 even though 18:00 is listed first.
  const Case cases[] = {
      {"a second before nine on the day clocks go forward", daily, "2025-03-30T06:59:59Z", "2025-03-29T08:00:00Z",
       "2025-03-30T07:00:00Z"},
      {"nine o'clock summer time", daily, "2025-03-30T07:00:00Z", "2025-03-30T07:00:00Z", "2025-03-31T07:00:00Z"},
      {"the day clocks go back", daily, "2025-10-26T07:30:00Z", "2025-10-25T07:00:00Z", "2025-10-26T08:00:00Z"},
      {"a time inside the skipped hour", json::object{{"times", json::array{"02:30"}}}, "2025-03-30T01:00:00Z",
       "2025-03-29T01:30:00Z", "2025-03-30T01:30:00Z"},
      {"a time inside the repeated hour takes the first", json::object{{"times", json::array{"02:30"}}},
       "2025-10-26T00:00:00Z", "2025-10-25T00:30:00Z", "2025-10-26T00:30:00Z"},
      {"Saturdays only (0 is Monday)", json::object{{"best_time", "09:00"}, {"days", json::array{5}}},
       "2025-03-30T07:00:00Z", "2025-03-29T08:00:00Z", "2025-04-05T07:00:00Z"},
      {"one post a day over two times: the later time makes none",
       json::object{{"times", json::array{"18:00", "09:00"}}, {"posts_per_day", 1}}, "2025-03-29T09:00:00Z",
       "2025-03-29T08:00:00Z", "2025-03-30T07:00:00Z"},
      {"an unreadable time counts as nine", json::object{{"best_time", "9 am"}}, "2025-01-10T10:00:00Z",
       "2025-01-10T08:00:00Z", "2025-01-11T08:00:00Z"},
  };
  // Every case runs both lookups from the same now. A missing slot is compared as an empty string.
  for (const auto& c : cases) {
    auto s = schedule_of(c.config);
    auto latest = latest_slot(s, *berlin, at(c.now));
    EXPECT_EQ(latest ? iso(latest->utc) : "", c.latest) << c.what;
    auto next = next_slot(s, *berlin, at(c.now));
    EXPECT_EQ(next ? iso(next->utc) : "", c.next) << c.what;
  }
}

// Five posts over three times: 5 / 3 gives 1 each, and the remainder of 2 goes to the first two
// times, giving 2, 2, 1.
TEST(AutopilotSchedule, PostsPerDaySpreadOverTheTimes) {
  auto s = schedule_of(json::object{{"times", json::array{"09:00", "13:00", "18:00"}}, {"posts_per_day", 5}});
  EXPECT_EQ(s.share(0), 2);
  EXPECT_EQ(s.share(1), 2);
  EXPECT_EQ(s.share(2), 1);
  // In UTC the local times equal the UTC ones, so no clock change affects the count.
  auto utc = posts::Zone::utc();
  auto week = slots_between(s, *utc, at("2025-06-02T00:00:00Z"), at("2025-06-09T00:00:00Z"));
  int posts = 0;
  for (const auto& slot : week) posts += slot.posts;
  // Seven days times three times gives 21 slots, and seven days times 5 posts gives 35. The end
  // instant, midnight, holds no slot.
  EXPECT_EQ(week.size(), 21u);
  EXPECT_EQ(posts, 35);
}

// An empty mix, or one whose weights are all zero, yields empty kinds, one per post. Weights
// 40/20/20/20 over 5 posts give 2 educational posts and one of each other kind, in the order
// shown. Weights 1:3 over 4 posts give 1 and 3.
TEST(AutopilotSchedule, ContentMixBecomesKindsPerPost) {
  struct Case {
    json::object mix;
    int n;
    std::vector<std::string> kinds;
  };
  const Case cases[] = {
      {{}, 2, {"", ""}},
      {{{"educational", 0}, {"curated", 0}}, 1, {""}},
      {{{"educational", 40}, {"promotional", 20}, {"engagement", 20}, {"curated", 20}}, 5,
       {"educational", "promotional", "engagement", "curated", "educational"}},
      {{{"promotional", 1}, {"engagement", 3}}, 4, {"promotional", "engagement", "engagement", "engagement"}},
      {{{"curated", 100}}, 3, {"curated", "curated", "curated"}},
  };
  for (const auto& c : cases) EXPECT_EQ(kinds_for(c.mix, c.n), c.kinds) << json::serialize(c.mix);
}

// Every rule is made on Friday 31 January at 10:00Z. Intervals are measured from that date, at
// 09:00 Berlin time.
TEST(AutopilotSchedule, RuleSlotsFollowTheirInterval) {
  auto berlin = posts::Zone::find("Europe/Berlin");
  const auto made = at("2025-01-31T10:00:00Z");  // a Friday, the 31st
  struct Case {
    const char* kind;
    const char* interval;
    const char* now;
    const char* latest;
  };
  // Daily: 07:59Z is 08:59 local, still before nine, so the latest slot is the day before. Weekly
  // keeps the Friday, so 10 February goes back to the 7th. Monthly on the 31st falls back to 28
  // February. By 31 March summer time applies, giving 07:00Z. An evergreen rule matches at exactly
  // 09:00 local on the 12th, so its slot includes now.
  const Case cases[] = {
      {"recurring", "daily", "2025-02-04T07:59:00Z", "2025-02-03T08:00:00Z"},
      {"recurring", "weekly", "2025-02-10T12:00:00Z", "2025-02-07T08:00:00Z"},
      {"recurring", "monthly", "2025-03-05T12:00:00Z", "2025-02-28T08:00:00Z"},  // February has no 31st
      {"repost_top", "monthly", "2025-04-01T12:00:00Z", "2025-03-31T07:00:00Z"},  // summer time by then
      {"evergreen", "monthly", "2025-02-12T08:00:00Z", "2025-02-12T08:00:00Z"},   // evergreen looks daily
  };
  for (const auto& c : cases) {
    auto slot = automation::latest_rule_slot(c.kind, json::object{{"interval", c.interval}, {"time", "09:00"}}, made,
                                             *berlin, at(c.now));
    ASSERT_TRUE(slot) << c.kind << " " << c.interval;
    EXPECT_EQ(iso(*slot), c.latest) << c.kind << " " << c.interval;
  }
}

}  // namespace
}  // namespace ztv::api::autopilot
