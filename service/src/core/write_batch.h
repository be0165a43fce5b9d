// Writes that would be too many one by one, made few without losing exactness across processes.
//
// CounterBatch: increments (a short link's clicks, an API key's calls) are summed in memory per id
// and written every few seconds as one `+ n` per id, which adds up right however many processes
// add to the same row. Written on the service's housekeeping thread and once more at stop; a
// failed write keeps its sums for the next round.
//
//   auto clicks = std::make_shared<core::CounterBatch>(svc.periodic, svc.store,
//       [](store::Db& db, std::int64_t id, std::int64_t n) {
//         db.exec("UPDATE short_links SET clicks = clicks + ? WHERE id = ?", {n, id});
//       });
//   clicks->add(link_id);
//
// OncePer: "at most once per interval" for writes such as an API key's `last_used_at`. `due(id)`
// answers true at most once per interval per id in this process; guard the write in SQL as well,
// so that several processes together still write it about once per interval:
//
//   static core::OncePer every_minute(std::chrono::minutes(1));   // plain memory: a static is fine
//   if (every_minute.due(key_id))
//     db.exec("UPDATE api_keys SET last_used_at = ? WHERE id = ? AND last_used_at < ?",
//             {now_text, key_id, core::iso_time(now - std::chrono::minutes(1))});
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>

#include "core/periodic.h"
#include "store/store.h"

namespace ztv::core {

class CounterBatch {
 public:
  using Write = std::function<void(store::Db& db, std::int64_t id, std::int64_t add)>;

  CounterBatch(Periodic& periodic, store::Store& store, Write write,
               std::chrono::milliseconds every = std::chrono::seconds(5));
  // Writes what is left.
  ~CounterBatch();
  CounterBatch(const CounterBatch&) = delete;
  CounterBatch& operator=(const CounterBatch&) = delete;

  void add(std::int64_t id, std::int64_t n = 1);
  // Writes the sums now, in one transaction (also what the housekeeping thread calls).
  void flush();
  // Sums not yet written (tests, and reads that want to add them to the stored figure).
  [[nodiscard]] std::int64_t pending(std::int64_t id) const;

 private:
  Periodic& periodic_;
  store::Store& store_;
  Write write_;
  std::uint64_t task_ = 0;
  mutable std::mutex mutex_;
  std::mutex flush_mutex_;  // one flush at a time, so sums put back never overtake newer ones
  std::map<std::int64_t, std::int64_t> sums_;
};

class OncePer {
 public:
  explicit OncePer(std::chrono::milliseconds interval) : interval_(interval) {}
  // True when `id` was not due-checked true within the interval (and marks it now).
  [[nodiscard]] bool due(std::int64_t id);

 private:
  std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::unordered_map<std::int64_t, std::chrono::steady_clock::time_point> last_;
};

}  // namespace ztv::core
