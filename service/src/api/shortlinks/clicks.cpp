/*
 * Counts short-link clicks in memory and adds them to the store in batches. count() hashes the
 * visitor with the secret key, ignores a repeat inside the window through seen_, and adds to
 * pending_ under the link and UTC day; flush() swaps pending_ out, writes it in one transaction
 * and merges it back on failure. start() runs loop(), which flushes about once a second until
 * stop() wakes it, joins it and flushes what is left.
 */
#include "api/shortlinks/clicks.h"

#include <sodium.h>

#include <cstdio>

#include "core/log.h"

namespace ztv::api::shortlinks {
namespace {

// Past this many remembered visitors (a flood of distinct ones), the memory is emptied rather
// than grown: repeats may then count twice, which costs less than the memory.
constexpr std::size_t kMaxVisitors = 1'000'000;

std::string day_text(std::int32_t day) {
  std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{day}}};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return buf;
}

}  // namespace

ClickCounter::ClickCounter(store::Store& store, const core::Clock& clock, std::string visitor_key,
                           std::chrono::seconds window)
    : store_(store), clock_(clock), visitor_key_(std::move(visitor_key)), window_s_(window.count()) {
  // Cut or zero-padded to exactly KEYBYTES, the number of key bytes crypto_shorthash reads.
  visitor_key_.resize(crypto_shorthash_KEYBYTES, '\0');
}

ClickCounter::~ClickCounter() { stop(); }

void ClickCounter::start() {
  std::lock_guard lock(run_mutex_);
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this] { loop(); });
}

// stopping_ is set under run_mutex_ so loop's wait predicate cannot miss it; the last flush
// follows the join, so nothing counted before stop() stays pending.
void ClickCounter::stop() {
  {
    std::lock_guard lock(run_mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  flush();
}

void ClickCounter::loop() {
  std::unique_lock lock(run_mutex_);
  while (!stopping_) {
    wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; });
    if (stopping_) break;
    // The lock is released during the flush so stop() can set stopping_ meanwhile.
    lock.unlock();
    flush();
    lock.lock();
  }
}

bool ClickCounter::count(std::int64_t link_id, std::int64_t workspace_id, std::string_view address,
                         std::string_view user_agent) {
  std::string message;
  message.reserve(address.size() + user_agent.size() + 10);
  // NUL separators keep address "a" with agent "bc" apart from "ab" with "c"; the link id makes
  // one visitor count separately on each link.
  message.append(address).push_back('\0');
  message.append(user_agent).push_back('\0');
  message.append(reinterpret_cast<const char*>(&link_id), sizeof link_id);
  std::uint64_t visitor = 0;
  crypto_shorthash(reinterpret_cast<unsigned char*>(&visitor), reinterpret_cast<const unsigned char*>(message.data()),
                   message.size(), reinterpret_cast<const unsigned char*>(visitor_key_.data()));

  auto now_s = std::chrono::duration_cast<std::chrono::seconds>(clock_.now().time_since_epoch()).count();
  // Floor division: now_s = -1 gives day -1, not 0.
  auto day = static_cast<std::int32_t>(now_s >= 0 ? now_s / 86400 : (now_s - 86399) / 86400);
  std::lock_guard lock(mutex_);
  // With a 60 s window and a count at second 100, a click at 159 is refused and one at 160 counts
  // and moves the mark; refused clicks never move it.
  auto [it, fresh] = seen_.try_emplace(visitor, now_s);
  if (!fresh) {
    if (now_s - it->second < window_s_) return false;
    it->second = now_s;
  }
  auto& p = pending_[Key{link_id, day}];
  p.workspace_id = workspace_id;
  p.clicks += 1;
  return true;
}

void ClickCounter::forget_old_visitors(std::int64_t now_s) {
  // Prunes at most every 10 seconds unless the map has reached kMaxVisitors.
  if (now_s - pruned_at_ < 10 && seen_.size() < kMaxVisitors) return;
  pruned_at_ = now_s;
  std::erase_if(seen_, [&](const auto& kv) { return now_s - kv.second >= window_s_; });
  if (seen_.size() >= kMaxVisitors) seen_.clear();
}

bool ClickCounter::flush() {
  std::lock_guard one(flush_mutex_);
  std::map<Key, Pending> batch;
  {
    std::lock_guard lock(mutex_);
    forget_old_visitors(std::chrono::duration_cast<std::chrono::seconds>(clock_.now().time_since_epoch()).count());
    // Swapping under mutex_ lets count() fill a fresh pending_ while the store write runs without
    // that lock.
    batch.swap(pending_);
  }
  if (batch.empty()) return true;
  try {
    store_.in_transaction([&](store::Db& tx) {
      for (const auto& [key, p] : batch) {
        // A link deleted meanwhile changes no row, and its clicks go with it.
        if (tx.exec("UPDATE shortlinks SET clicks = clicks + ? WHERE id = ?", {p.clicks, key.link_id}) == 0) continue;
        tx.exec("INSERT INTO shortlink_days (link_id, workspace_id, day, clicks) VALUES (?, ?, ?, ?)"
                " ON CONFLICT (link_id, day) DO UPDATE SET clicks = shortlink_days.clicks + excluded.clicks",
                {key.link_id, p.workspace_id, day_text(key.day), p.clicks});
      }
    });
  } catch (const std::exception& e) {
    // Nothing of the batch was written: put it back for the next try.
    std::lock_guard lock(mutex_);
    for (const auto& [key, p] : batch) {
      auto& into = pending_[key];
      into.workspace_id = p.workspace_id;
      // Added, not assigned, since count() may have piled up more clicks for the same key
      // meanwhile.
      into.clicks += p.clicks;
    }
    // Only the first failure of a run is logged, and one line once writing works again.
    if (!failing_) core::log_error(std::string("short-link clicks not written yet, will retry: ") + e.what());
    failing_ = true;
    return false;
  }
  if (failing_) core::log_info("short-link clicks written again");
  failing_ = false;
  return true;
}

}  // namespace ztv::api::shortlinks
