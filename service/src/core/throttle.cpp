/*
 * Keeps one throttle_keys row per SHA-256 of the key, with times in milliseconds from the Clock.
 * failure counts in one upsert and may then lengthen blocked_until_ms. blocked_for only reads that
 * row. success deletes the row, and prune deletes rows that are both quiet and unblocked.
 */
#include "core/throttle.h"

#include <algorithm>

#include "core/crypto.h"

namespace ztv::core {
namespace {

std::int64_t ms(std::chrono::seconds s) { return std::chrono::duration_cast<std::chrono::milliseconds>(s).count(); }

}  // namespace

std::int64_t Throttle::now_ms() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now().time_since_epoch()).count();
}

std::optional<int> Throttle::blocked_for(const std::string& key, const Rule&) const {
  auto row = store_.query_one("SELECT blocked_until_ms FROM throttle_keys WHERE key_hash = ?", {sha256_hex(key)});
  if (!row) return std::nullopt;
  const auto left = row->integer("blocked_until_ms") - now_ms();
  if (left <= 0) return std::nullopt;
  // Whole seconds are rounded down, but never to less than 1: 400 ms left reports 1, and 2 500 ms
  // reports 2.
  return static_cast<int>(std::max<std::int64_t>(1, left / 1000));
}

void Throttle::failure(const std::string& key, const Rule& rule) {
  const auto now = now_ms();
  const auto hash = sha256_hex(key);
  // One statement counts the failure, so failures arriving together on several processes are
  // each counted; a quiet window starts the count again.
  auto row = store_.query_one(
      "INSERT INTO throttle_keys (key_hash, failures, last_ms, blocked_until_ms) VALUES (?, 1, ?, 0)"
      " ON CONFLICT (key_hash) DO UPDATE SET"
      " failures = CASE WHEN excluded.last_ms - throttle_keys.last_ms > ? THEN 1 ELSE throttle_keys.failures + 1 END,"
      " last_ms = excluded.last_ms"
      " RETURNING failures",
      {hash, now, ms(rule.window)});
  // With the default Rule, failures 1 to 5 are free. The 6th blocks 15 s, the 7th 30 s and the 8th
  // 60 s, doubling up to the 900 s max_block. The shift is capped at 20 so the multiplier cannot
  // overflow.
  const auto failures = row ? row->integer("failures") : 1;
  const auto over = failures - rule.free_failures;
  if (over <= 0) return;
  const auto block = std::min(ms(rule.first_block) * (std::int64_t{1} << std::min<std::int64_t>(over - 1, 20)),
                              ms(rule.max_block));
  // Only ever lengthens a block: a slower process must not shorten one set by a later failure.
  store_.exec(
      "UPDATE throttle_keys SET blocked_until_ms = CASE WHEN blocked_until_ms < ? THEN ? ELSE blocked_until_ms END"
      " WHERE key_hash = ?",
      {now + block, now + block, hash});
}

void Throttle::success(const std::string& key) {
  store_.exec("DELETE FROM throttle_keys WHERE key_hash = ?", {sha256_hex(key)});
}

void Throttle::prune(std::chrono::seconds quiet) {
  const auto now = now_ms();
  // A row is kept while it is blocked or has failed recently, whichever lasts longer.
  store_.exec("DELETE FROM throttle_keys WHERE last_ms < ? AND blocked_until_ms < ?", {now - ms(quiet), now});
}

}  // namespace ztv::core
