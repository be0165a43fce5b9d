// Zone: an IANA time zone read from the system's zone files (TZif), so the service can turn a
// workspace's wall-clock posting times into UTC instants and back. Zones are loaded once and kept.
//
//   auto zone = Zone::find("Asia/Kolkata");            // nullopt for a name that is no zone
//   auto utc = zone->to_utc({2025, 3, 1, 9, 0});        // 03:30Z
//   auto wall = zone->to_local(utc);                    // {2025, 3, 1, 9, 0}
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ztv::api::posts {

struct WallTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int weekday = 4;  // 0 = Sunday; filled by Zone::to_local
};

// Days since 1970-01-01 for a civil date, and back (proleptic Gregorian).
[[nodiscard]] std::int64_t days_from_civil(int year, int month, int day);
[[nodiscard]] WallTime civil_from_seconds(std::int64_t seconds);

class Zone {
 public:
  // "UTC", "Etc/UTC", "" and an unknown or malformed name: see find(); `utc()` always works.
  [[nodiscard]] static std::shared_ptr<const Zone> utc();
  // A zone by IANA name, read from the zone directory; nullopt when there is no such zone.
  [[nodiscard]] static std::shared_ptr<const Zone> find(std::string_view name);
  // Where zone files are read from (tests point it at a fixture folder); default /usr/share/zoneinfo.
  static void set_directory(std::string dir);

  [[nodiscard]] const std::string& name() const { return name_; }
  // Seconds east of UTC in force at this UTC instant.
  [[nodiscard]] int offset_at(std::int64_t utc_seconds) const;
  [[nodiscard]] WallTime to_local(std::int64_t utc_seconds) const;
  // The instant a wall-clock reading names. In a gap (clocks jumped forward) the reading is taken
  // with the offset before the change; in an overlap the earlier instant wins.
  [[nodiscard]] std::int64_t to_utc(const WallTime& wall) const;

  // Parses TZif data (versions 1 to 4). Exposed for tests.
  [[nodiscard]] static std::optional<Zone> parse(std::string name, std::string_view data);

 private:
  struct Rule;  // the POSIX TZ string that holds after the last transition
  std::string name_;
  std::vector<std::int64_t> transitions_;
  std::vector<int> transition_offsets_;
  int initial_offset_ = 0;
  std::shared_ptr<const Rule> rule_;
};

}  // namespace ztv::api::posts
