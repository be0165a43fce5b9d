// Clock: where the service reads the time, so tests can move it (code expiry, token expiry,
// rate-limit windows). Times are stored as UTC ISO-8601 text with a `Z`, to the second, which
// sorts and compares correctly as text.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ztv::core {

using TimePoint = std::chrono::system_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  [[nodiscard]] virtual TimePoint now() const = 0;
  [[nodiscard]] std::string now_text() const;
};

class SystemClock final : public Clock {
 public:
  [[nodiscard]] TimePoint now() const override { return std::chrono::system_clock::now(); }
};

// A clock that stands still until told to move.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(TimePoint start = std::chrono::system_clock::now());
  [[nodiscard]] TimePoint now() const override;
  void advance(std::chrono::seconds by);
  void set(TimePoint t);

 private:
  mutable std::mutex mutex_;
  TimePoint now_;
};

[[nodiscard]] std::string iso_time(TimePoint t);  // 2025-01-31T09:05:00Z
// Accepts "YYYY-MM-DDTHH:MM:SS" with optional fraction and `Z` or ±HH:MM.
[[nodiscard]] std::optional<TimePoint> parse_iso_time(std::string_view text);

}  // namespace ztv::core
