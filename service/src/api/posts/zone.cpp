/*
 * Reads compiled TZif zone files and converts between UTC seconds and local wall time. Zone::find
 * checks the name, reads the file under the zone directory and caches the parsed Zone, or a null
 * result, under a mutex; set_directory replaces the directory and empties the cache. Zone::parse
 * keeps the transition instants with their UTC offsets and, for files of version 2 or later, the
 * POSIX-style footer rule. Zone::Rule applies that rule after the last transition. days_from_civil
 * and civil_from_seconds do the proleptic Gregorian day arithmetic that both directions rely on.
 */
#include "api/posts/zone.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace ztv::api::posts {
namespace {

// Guards g_dir and g_cache together.
std::mutex g_mutex;
std::string g_dir = "/usr/share/zoneinfo";
std::map<std::string, std::shared_ptr<const Zone>, std::less<>> g_cache;

// Reads `bytes` big-endian bytes. 4-byte values are sign-extended as signed 32-bit; other widths
// are returned as read.
std::int64_t be(std::string_view d, std::size_t pos, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(d[pos + static_cast<std::size_t>(i)]);
  if (bytes == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  return static_cast<std::int64_t>(v);
}

// Zone names are paths below the zone directory: letters, digits and _+- in segments, no dots.
bool safe_zone_name(std::string_view name) {
  // Dots are never accepted, so ".." cannot step out of the directory. Leading, trailing and
  // doubled slashes are refused, and names are limited to 64 characters.
  if (name.empty() || name.size() > 64 || name.front() == '/' || name.back() == '/') return false;
  char prev = '/';
  for (char c : name) {
    bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '+' || c == '-' || c == '/';
    if (!ok || (c == '/' && prev == '/')) return false;
    prev = c;
  }
  return true;
}

}  // namespace

std::int64_t days_from_civil(int y, int m, int d) {
  // Years are counted from March, so the leap day is the last day of a year and January and
  // February belong to the year before. An era is a 400-year cycle of 146097 days, rounded down
  // for negative years.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * static_cast<unsigned>(m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

WallTime civil_from_seconds(std::int64_t s) {
  // Floor division keeps negative inputs right: s = -1 gives day -1 at 23:59:59.
  std::int64_t days = s >= 0 ? s / 86400 : (s - 86399) / 86400;
  std::int64_t rem = s - days * 86400;
  WallTime w;
  // Adding 11 before the second modulo keeps negative day numbers in 0..6. Day 0 gives 4, which is
  // Thursday when 0 is Sunday.
  w.weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  w.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // `mp` counts months from March; values 10 and 11 are January and February of the next year,
  // which is why months up to 2 add one to the year.
  w.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  w.year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (w.month <= 2));
  w.hour = static_cast<int>(rem / 3600);
  w.minute = static_cast<int>(rem / 60 % 60);
  w.second = static_cast<int>(rem % 60);
  return w;
}

// "CET-1CEST,M3.5.0,M10.5.0/3": standard and daylight offsets and the two yearly changes. Only the
// Mm.w.d form of a change is read (the one the zone files use); a zone whose rule has another form
// keeps its standard offset after its last listed transition.
struct Zone::Rule {
  struct Change {
    int month = 0, week = 0, weekday = 0;
    // Without a "/time" part, a change happens at 02:00 local time.
    int time = 7200;  // seconds after local midnight
  };
  int std_offset = 0;
  int dst_offset = 0;
  bool has_dst = false;
  Change start, end;

  static std::optional<Rule> parse(std::string_view s) {
    std::size_t i = 0;
    auto name = [&]() -> bool {
      // A bracketed name such as "<+03>" is skipped whole; a plain name needs at least three
      // letters.
      if (i < s.size() && s[i] == '<') {
        auto close = s.find('>', i);
        if (close == std::string_view::npos) return false;
        i = close + 1;
        return true;
      }
      std::size_t start = i;
      while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
      return i - start >= 3;
    };
    auto number = [&](int& out) -> bool {
      std::size_t start = i;
      out = 0;
      while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) out = out * 10 + (s[i++] - '0');
      return i > start;
    };
    // [+-]hh[:mm[:ss]] in seconds
    auto clock = [&](int& out) -> bool {
      int sign = 1;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) sign = s[i++] == '-' ? -1 : 1;
      int h = 0, m = 0, sec = 0;
      if (!number(h)) return false;
      if (i < s.size() && s[i] == ':') {
        ++i;
        if (!number(m)) return false;
        if (i < s.size() && s[i] == ':') {
          ++i;
          if (!number(sec)) return false;
        }
      }
      out = sign * (h * 3600 + m * 60 + sec);
      return true;
    };
    auto change = [&](Change& c) -> bool {
      if (i >= s.size() || s[i] != 'M') return false;
      ++i;
      if (!number(c.month) || i >= s.size() || s[i++] != '.' || !number(c.week) || i >= s.size() || s[i++] != '.' ||
          !number(c.weekday))
        return false;
      if (i < s.size() && s[i] == '/') {
        ++i;
        if (!clock(c.time)) return false;
      }
      return c.month >= 1 && c.month <= 12 && c.week >= 1 && c.week <= 5 && c.weekday >= 0 && c.weekday <= 6;
    };

    Rule r;
    int posix = 0;
    if (!name() || !clock(posix)) return std::nullopt;
    // In "CET-1", posix is -3600, so std_offset is +3600, one hour east of UTC.
    r.std_offset = -posix;  // POSIX counts hours west of Greenwich
    if (i == s.size()) return r;
    if (!name()) return std::nullopt;
    // Without an explicit DST offset, daylight time is one hour ahead of standard time.
    r.dst_offset = r.std_offset + 3600;
    if (i < s.size() && s[i] != ',') {
      if (!clock(posix)) return std::nullopt;
      r.dst_offset = -posix;
    }
    // A DST name without two valid M-rules is kept only when both offsets are equal; otherwise the
    // rule is dropped.
    if (i >= s.size() || s[i++] != ',' || !change(r.start) || i >= s.size() || s[i++] != ',' || !change(r.end))
      return r.std_offset == r.dst_offset ? std::optional(r) : std::nullopt;
    r.has_dst = true;
    return r;
  }

  // Local midnight-based instant of a change in `year`, as seconds of local time.
  static std::int64_t local_instant(int year, const Change& c) {
    std::int64_t first = days_from_civil(year, c.month, 1);
    int first_weekday = static_cast<int>(((first % 7) + 11) % 7);
    // For example, 1 March 2026 is a Sunday, so M3.5.0 gives day 1 + 0 + 28 = 29 March. The loop
    // below steps back a week whenever a fifth weekday would spill into the next month.
    std::int64_t day = first + (c.weekday - first_weekday + 7) % 7 + (c.week - 1) * 7;
    int next_month = c.month == 12 ? 1 : c.month + 1;
    std::int64_t month_end = days_from_civil(c.month == 12 ? year + 1 : year, next_month, 1);
    while (day >= month_end) day -= 7;  // week 5 means the last such weekday
    return day * 86400 + c.time;
  }

  [[nodiscard]] int offset_at(std::int64_t t) const {
    if (!has_dst) return std_offset;
    // The year is taken from local standard time.
    int year = civil_from_seconds(t + std_offset).year;
    // Before each change the clock shows the old offset, so start is shifted by the standard
    // offset and end by the DST offset. For CET in 2026 both changes fall at 01:00 UTC, on 29
    // March and 25 October.
    std::int64_t on = local_instant(year, start) - std_offset;
    std::int64_t off = local_instant(year, end) - dst_offset;
    // When `on` comes after `off`, daylight time spans the new year, so it covers everything
    // outside [off, on).
    bool dst = on < off ? (t >= on && t < off) : !(t >= off && t < on);
    return dst ? dst_offset : std_offset;
  }
};

std::optional<Zone> Zone::parse(std::string name, std::string_view d) {
  auto header = [&](std::size_t pos, std::int64_t counts[6]) -> bool {
    // The header is 44 bytes: the "TZif" magic, then six 32-bit counts starting at byte 20. Counts
    // above 100000 are refused, which bounds the size arithmetic below.
    if (d.size() < pos + 44 || d.substr(pos, 4) != "TZif") return false;
    for (int k = 0; k < 6; ++k) counts[k] = be(d, pos + 20 + static_cast<std::size_t>(k) * 4, 4);
    for (int k = 0; k < 6; ++k) {
      if (counts[k] < 0 || counts[k] > 100000) return false;
    }
    return true;
  };
  // counts: isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
  std::int64_t c[6];
  if (!header(0, c)) return std::nullopt;
  const char version = d[4];
  std::size_t pos = 44;
  int tbytes = 4;
  if (version >= '2') {
    // Skips the version-1 data block (4-byte times, index bytes, 6-byte types, abbreviation chars,
    // 8-byte leap records and indicator bytes) to reach the second header, which uses 8-byte
    // times.
    pos += static_cast<std::size_t>(c[3] * 4 + c[3] + c[4] * 6 + c[5] + c[2] * 8 + c[1] + c[0]);
    if (!header(pos, c)) return std::nullopt;
    pos += 44;
    tbytes = 8;
  }
  const auto timecnt = static_cast<std::size_t>(c[3]), typecnt = static_cast<std::size_t>(c[4]);
  std::size_t need = timecnt * static_cast<std::size_t>(tbytes) + timecnt + typecnt * 6 +
                     static_cast<std::size_t>(c[5]) + static_cast<std::size_t>(c[2]) * static_cast<std::size_t>(tbytes + 4) +
                     static_cast<std::size_t>(c[1] + c[0]);
  // Truncated data and files without types are refused.
  if (typecnt == 0 || d.size() < pos + need) return std::nullopt;

  Zone z;
  z.name_ = std::move(name);
  std::vector<int> type_offsets(typecnt);
  std::size_t types_at = pos + timecnt * static_cast<std::size_t>(tbytes) + timecnt;
  // Only the UT offset of each 6-byte type record is read; the DST flag and abbreviation index are
  // ignored.
  for (std::size_t k = 0; k < typecnt; ++k) type_offsets[k] = static_cast<int>(be(d, types_at + k * 6, 4));
  z.initial_offset_ = type_offsets[0];
  for (std::size_t k = 0; k < timecnt; ++k) {
    auto idx = static_cast<unsigned char>(d[pos + timecnt * static_cast<std::size_t>(tbytes) + k]);
    // A single out-of-range type index rejects the whole file.
    if (idx >= typecnt) return std::nullopt;
    z.transitions_.push_back(be(d, pos + k * static_cast<std::size_t>(tbytes), tbytes));
    z.transition_offsets_.push_back(type_offsets[idx]);
  }
  if (version >= '2') {
    std::size_t footer = pos + need;
    // The footer rule sits between newlines after the data; if it is missing or unreadable, rule_
    // stays empty.
    if (footer < d.size() && d[footer] == '\n') {
      auto end = d.find('\n', footer + 1);
      if (end != std::string_view::npos) {
        if (auto rule = Rule::parse(d.substr(footer + 1, end - footer - 1))) {
          z.rule_ = std::make_shared<const Rule>(*rule);
        }
      }
    }
  }
  return z;
}

std::shared_ptr<const Zone> Zone::utc() {
  static const auto zone = [] {
    auto z = std::make_shared<Zone>();
    z->name_ = "UTC";
    return std::shared_ptr<const Zone>(z);
  }();
  return zone;
}

void Zone::set_directory(std::string dir) {
  std::lock_guard lock(g_mutex);
  g_dir = std::move(dir);
  // The cache is cleared so that zones read from the old directory are not returned.
  g_cache.clear();
}

std::shared_ptr<const Zone> Zone::find(std::string_view name) {
  // These names never touch the filesystem.
  if (name == "UTC" || name == "Etc/UTC" || name == "Z") return utc();
  if (!safe_zone_name(name)) return nullptr;
  std::lock_guard lock(g_mutex);
  if (auto it = g_cache.find(name); it != g_cache.end()) return it->second;
  std::ifstream in(g_dir + "/" + std::string(name), std::ios::binary);
  std::shared_ptr<const Zone> zone;
  if (in) {
    std::stringstream ss;
    ss << in.rdbuf();
    if (auto z = parse(std::string(name), ss.str())) zone = std::make_shared<const Zone>(std::move(*z));
  }
  // Failed lookups are cached as null, so an unknown name is not read again. Once 1000 entries
  // exist, new names are read on every call and not stored.
  if (g_cache.size() < 1000) g_cache.emplace(std::string(name), zone);
  return zone;
}

int Zone::offset_at(std::int64_t t) const {
  if (transitions_.empty() || t < transitions_.front()) {
    if (transitions_.empty() && rule_) return rule_->offset_at(t);
    return initial_offset_;
  }
  if (t >= transitions_.back() && rule_) return rule_->offset_at(t);
  // upper_bound minus one picks the last transition at or before `t`.
  auto it = std::upper_bound(transitions_.begin(), transitions_.end(), t);
  return transition_offsets_[static_cast<std::size_t>(it - transitions_.begin() - 1)];
}

WallTime Zone::to_local(std::int64_t t) const { return civil_from_seconds(t + offset_at(t)); }

std::int64_t Zone::to_utc(const WallTime& w) const {
  std::int64_t as_utc = days_from_civil(w.year, w.month, w.day) * 86400 + w.hour * 3600 + w.minute * 60 + w.second;
  // Try the offsets in force a day either side; the first one that reads back is the answer.
  int before = offset_at(as_utc - 86400), after = offset_at(as_utc + 86400);
  for (int off : {before, after}) {
    std::int64_t t = as_utc - off;
    if (offset_at(t) == off) return t;
  }
  // In that gap case the result is 01:30 UTC, which reads back as 03:30 local.
  return as_utc - before;  // a wall time inside a gap: read with the offset before the change
}

}  // namespace ztv::api::posts
