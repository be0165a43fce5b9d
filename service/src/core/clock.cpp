/*
 * Provides time sources and the text form of times. SystemClock reads the real clock; ManualClock
 * holds a time under a mutex that tests move with advance() or set(). Both print through
 * iso_time() in UTC. parse_iso_time() reads that text back, also accepting fractions and offsets,
 * and converts the result to UTC.
 */
#include "core/clock.h"

#include <charconv>
#include <ctime>

namespace ztv::core {

std::string Clock::now_text() const { return iso_time(now()); }

// The start is cut to whole seconds so that now_text() and parse_iso_time() round-trip exactly;
// set() does not truncate.
ManualClock::ManualClock(TimePoint start) : now_(std::chrono::time_point_cast<std::chrono::seconds>(start)) {}

TimePoint ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void ManualClock::advance(std::chrono::seconds by) {
  std::lock_guard lock(mutex_);
  now_ += by;
}

void ManualClock::set(TimePoint t) {
  std::lock_guard lock(mutex_);
  now_ = t;
}

std::string iso_time(TimePoint t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  // gmtime_r gives UTC fields, matching the Z printed below.
  gmtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::optional<TimePoint> parse_iso_time(std::string_view s) {
  auto num = [&](std::size_t pos, std::size_t len, int& out) {
    if (pos + len > s.size()) return false;
    auto [p, ec] = std::from_chars(s.data() + pos, s.data() + pos + len, out);
    return ec == std::errc() && p == s.data() + pos + len;
  };
  int y, mo, d, h, mi, sec;
  if (s.size() < 19 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != ' ') || s[13] != ':' ||
      s[16] != ':')
    return std::nullopt;
  if (!num(0, 4, y) || !num(5, 2, mo) || !num(8, 2, d) || !num(11, 2, h) || !num(14, 2, mi) || !num(17, 2, sec))
    return std::nullopt;
  // A second of 60 is admitted as a leap second; adding it below simply rolls into the next
  // minute.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60) return std::nullopt;
  std::size_t i = 19;
  // Fraction digits are skipped, not kept, so the result is whole seconds.
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  }
  int offset = 0;
  if (i < s.size()) {
    if (s[i] == 'Z' || s[i] == 'z') {
      ++i;
    } else if (s[i] == '+' || s[i] == '-') {
      int oh, om;
      if (i + 6 > s.size() || s[i + 3] != ':' || !num(i + 1, 2, oh) || !num(i + 4, 2, om)) return std::nullopt;
      // Example: "+02:00" gives 7200, which is subtracted below, so 12:00+02:00 becomes 10:00 UTC.
      offset = (oh * 60 + om) * 60 * (s[i] == '-' ? -1 : 1);
      i += 6;
    }
  }
  if (i != s.size()) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(mo)),
                                  std::chrono::day(static_cast<unsigned>(d))};
  // Catches dates the range check let through, such as 02-30 or 04-31.
  if (!ymd.ok()) return std::nullopt;
  auto tp = std::chrono::sys_days(ymd) + std::chrono::hours(h) + std::chrono::minutes(mi) + std::chrono::seconds(sec) -
            std::chrono::seconds(offset);
  return TimePoint(tp);
}

}  // namespace ztv::core
