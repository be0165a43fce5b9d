/*
 * Implements store-backed token buckets with one upsert per take. A new key is inserted already
 * charged, while an existing key is refilled, charged and time-stamped inside the ON CONFLICT
 * update. RETURNING hands back the new tokens and whether the take was granted, and the wait in
 * seconds is worked out from these. available computes the refill without writing; reset and prune
 * delete rows.
 */
#include "core/rate_limit.h"

#include <algorithm>
#include <cmath>

namespace ztv::core {
namespace {

// The bucket's tokens refilled up to now, written once and pasted where the statement needs it
// (SET expressions all see the row as it was before the update).
const std::string kElapsed =
    "(CASE WHEN excluded.at_ms > rate_buckets.at_ms THEN excluded.at_ms - rate_buckets.at_ms ELSE 0 END)";
// Refill capped at burst. Example: tokens 2, 3000 ms elapsed, per_ms 0.001, burst 10 gives 2 + 3 =
// 5.
const std::string kRefilled = "(CASE WHEN rate_buckets.tokens + " + kElapsed + " * excluded.per_ms >= excluded.burst"
                              " THEN excluded.burst ELSE rate_buckets.tokens + " + kElapsed + " * excluded.per_ms END)";
const std::string kCost = "CAST(? AS DOUBLE PRECISION)";
// A new key stores the VALUES as given, with tokens already charged by the caller. An existing key
// grants when the refilled amount covers the cost. at_ms never moves backward, so an older clock
// reading refills nothing.
const std::string kTake =
    "INSERT INTO rate_buckets (bucket_key, tokens, at_ms, burst, per_ms, granted) VALUES (?, ?, ?, ?, ?, ?)"
    " ON CONFLICT (bucket_key) DO UPDATE SET"
    " tokens = CASE WHEN " + kRefilled + " >= " + kCost + " THEN " + kRefilled + " - " + kCost + " ELSE " + kRefilled +
    " END,"
    " granted = CASE WHEN " + kRefilled + " >= " + kCost + " THEN 1 ELSE 0 END,"
    " at_ms = CASE WHEN excluded.at_ms > rate_buckets.at_ms THEN excluded.at_ms ELSE rate_buckets.at_ms END,"
    " burst = excluded.burst, per_ms = excluded.per_ms"
    " RETURNING tokens, granted";

}  // namespace

std::int64_t RateLimits::now_ms() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now().time_since_epoch()).count();
}

std::optional<int> RateLimits::take(std::string_view key, const RateRule& rule, double cost) {
  // A negative per_second counts as no refill.
  const double per_ms = std::max(0.0, rule.per_second) / 1000.0;
  const bool first_fits = rule.burst >= cost;
  // Six VALUES parameters, then cost three times, once for each kCost in the statement.
  auto row = store_.query_one(kTake, {key, first_fits ? rule.burst - cost : rule.burst, now_ms(), rule.burst, per_ms,
                                      first_fits ? 1 : 0, cost, cost, cost});
  if (!row || row->integer("granted") == 1) return std::nullopt;
  if (per_ms <= 0) return 3600;  // never refills: say "much later" rather than "never"
  const double missing = cost - row->real("tokens");
  // Example: cost 1, 0.4 tokens left, 0.5 per second gives a missing 0.6; 0.6/0.5 = 1.2, rounded
  // up to 2 s.
  return std::max(1, static_cast<int>(std::ceil(missing / (per_ms * 1000.0))));
}

double RateLimits::available(std::string_view key, const RateRule& rule) {
  auto row = store_.query_one("SELECT tokens, at_ms FROM rate_buckets WHERE bucket_key = ?", {key});
  if (!row) return rule.burst;
  const auto elapsed = std::max<std::int64_t>(0, now_ms() - row->integer("at_ms"));
  // Computes the refill here without writing, so the stored row is unchanged.
  return std::min(rule.burst, row->real("tokens") + static_cast<double>(elapsed) * rule.per_second / 1000.0);
}

void RateLimits::reset(std::string_view key) { store_.exec("DELETE FROM rate_buckets WHERE bucket_key = ?", {key}); }

void RateLimits::prune(std::chrono::seconds idle) {
  store_.exec("DELETE FROM rate_buckets WHERE at_ms < ?",
              {now_ms() - std::chrono::duration_cast<std::chrono::milliseconds>(idle).count()});
}

}  // namespace ztv::core
