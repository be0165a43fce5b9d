/*
 * Parses an RFC 3339 date-time into seconds since the Unix epoch in UTC, plus nanoseconds and the
 * written offset, returning the first problem found as error text. The Reader cursor walks the
 * string left to right. parse_rfc3339 reads the date, the separator, the time, an optional
 * fraction and a mandatory zone in that order, then requires the whole input to be used.
 * days_in_month checks the calendar, and days_from_civil turns the date into a day count that is
 * combined with the time and shifted by the offset.
 */
#include "rfc3339.h"

#include <string>

namespace ztv::updater {
namespace {

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1..12, which the caller checks before calling, or days[m - 1] reads outside the
  // table; (2023, 2) gives 28 and (2024, 2) gives 29.
  return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t days_from_civil(int y, int m, int d) {
  // January and February count as the last months of the previous year, so the leap day ends the
  // year; tracing 1970-01-01 gives y=1969, era=4, yoe=369, doy=306, doe=135080, and
  // 4*146097+135080-719468=0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = static_cast<int>(y - era * 400);
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}
  // Reads exactly `count` ASCII digits; on failure neither pos_ nor out changes.
  bool digits(int count, int& out) {
    if (pos_ + static_cast<std::size_t>(count) > s_.size()) return false;
    int v = 0;
    for (int i = 0; i < count; ++i) {
      char c = s_[pos_ + static_cast<std::size_t>(i)];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    pos_ += static_cast<std::size_t>(count);
    out = v;
    return true;
  }
  bool literal(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) { ++pos_; return true; }
    return false;
  }
  // Returns '\0' at the end, so comparisons against letters or digits fail without a separate
  // bounds check.
  [[nodiscard]] char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
  void skip() { ++pos_; }
  [[nodiscard]] bool done() const { return pos_ == s_.size(); }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

}  // namespace

Result<DateTime> parse_rfc3339(std::string_view text) {
  Reader r(text);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!r.digits(4, year) || !r.literal('-') || !r.digits(2, month) || !r.literal('-') ||
      !r.digits(2, day)) {
    return fail("input is not a date in the form YYYY-MM-DD");
  }
  if (month < 1 || month > 12) return fail("month is out of range");
  if (day < 1 || day > days_in_month(year, month)) return fail("day is out of range");
  const char sep = r.peek();
  // Input that ends after the date, such as "2025-06-01", fails here because peek gives '\0'.
  if (sep != 'T' && sep != 't' && sep != ' ') return fail("date must be followed by a time");
  r.skip();
  if (!r.digits(2, hour) || !r.literal(':') || !r.digits(2, minute) || !r.literal(':') ||
      !r.digits(2, second)) {
    return fail("time is not in the form HH:MM:SS");
  }
  // 60 is allowed for a leap second, as RFC 3339 permits.
  if (hour > 23 || minute > 59 || second > 60) return fail("time is out of range");
  DateTime out;
  if (r.literal('.')) {
    // Only the first nine digits are kept, and later ones are consumed but dropped; ".5" gives
    // frac=5 with digits=1, and padding then makes 500000000.
    int digits = 0;
    std::int64_t frac = 0;
    while (r.peek() >= '0' && r.peek() <= '9') {
      if (digits < 9) frac = frac * 10 + (r.peek() - '0');
      ++digits;
      r.skip();
    }
    // "12:00:00.Z" fails here.
    if (digits == 0) return fail("fractional seconds need at least one digit");
    for (int i = digits; i < 9; ++i) frac *= 10;
    out.nanoseconds = static_cast<std::int32_t>(frac);
  }
  const char zone = r.peek();
  if (zone == 'Z' || zone == 'z') {
    r.skip();
  } else if (zone == '+' || zone == '-') {
    r.skip();
    int oh = 0, om = 0;
    if (!r.digits(2, oh) || !r.literal(':') || !r.digits(2, om)) {
      return fail("time offset is not in the form +HH:MM");
    }
    if (oh > 23 || om > 59) return fail("time offset is out of range");
    // "-05:30" gives -(5*60+30) = -330.
    out.offset_minutes = (zone == '-' ? -1 : 1) * (oh * 60 + om);
  } else {
    return fail("time offset is missing (expected Z or +HH:MM)");
  }
  if (!r.done()) return fail("trailing input after the date-time");
  // Subtracting the offset turns local time into UTC, and nanoseconds are not added in. A leap
  // second of 60 lands on the next minute's first second, so 2016-12-31T23:59:60Z equals
  // 2017-01-01T00:00:00Z.
  out.unix_seconds = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 +
                     second - static_cast<std::int64_t>(out.offset_minutes) * 60;
  return out;
}

}  // namespace ztv::updater
