/*
 * Batches counter increments in memory. add sums them per id under mutex_. flush, run by Periodic
 * and once more in the destructor, swaps the sums out and writes them all in one transaction.
 * OncePer remembers when each id was last let through.
 */
#include "core/write_batch.h"

#include "core/log.h"

namespace ztv::core {

CounterBatch::CounterBatch(Periodic& periodic, store::Store& store, Write write, std::chrono::milliseconds every)
    : periodic_(periodic), store_(store), write_(std::move(write)) {
  // The task captures this, so the destructor cancels it before the final flush.
  task_ = periodic_.every(every, [this] { flush(); }, {.at_stop = true});
}

CounterBatch::~CounterBatch() {
  periodic_.cancel(task_);
  try {
    flush();
  } catch (const std::exception& e) {
    log_error(std::string("counters: the last sums were not written: ") + e.what());
  }
}

void CounterBatch::add(std::int64_t id, std::int64_t n) {
  std::lock_guard lock(mutex_);
  sums_[id] += n;
}

std::int64_t CounterBatch::pending(std::int64_t id) const {
  std::lock_guard lock(mutex_);
  auto it = sums_.find(id);
  return it == sums_.end() ? 0 : it->second;
}

void CounterBatch::flush() {
  // Keeps flushes from overlapping, while add can continue during a write because the sums were
  // swapped out first.
  std::lock_guard one_at_a_time(flush_mutex_);
  std::map<std::int64_t, std::int64_t> sums;
  {
    std::lock_guard lock(mutex_);
    sums.swap(sums_);
  }
  if (sums.empty()) return;
  try {
    store_.in_transaction([&](store::Transaction& tx) {
      for (const auto& [id, n] : sums) write_(tx, id, n);
    });
  } catch (...) {
    // Nothing was written (one transaction): the sums wait for the next round.
    std::lock_guard lock(mutex_);
    // Merging keeps increments added meanwhile: 5 held back plus 2 added since gives 7.
    for (const auto& [id, n] : sums) sums_[id] += n;
    throw;
  }
}

bool OncePer::due(std::int64_t id) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  // Past 100,000 entries, those older than one interval are dropped, since they would count as due
  // anyway.
  if (last_.size() > 100000) std::erase_if(last_, [&](const auto& kv) { return now - kv.second >= interval_; });
  // A new id is due at once, a known one only after interval has passed since it was last let
  // through.
  auto [it, fresh] = last_.try_emplace(id, now);
  if (fresh) return true;
  if (now - it->second < interval_) return false;
  it->second = now;
  return true;
}

}  // namespace ztv::core
