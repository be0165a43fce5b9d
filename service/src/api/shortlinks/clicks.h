// ClickCounter: counts the people who follow short links, without a store write per click.
// A click is remembered in memory per link and per day; a thread adds what piled up to the store
// every second (`clicks = clicks + n`, so several processes on one store add up), and stop()
// writes the rest. The same visitor on the same link within the window counts once; a visitor is
// a keyed 64-bit hash of address and User-Agent, held in memory only, never stored.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "core/clock.h"
#include "store/store.h"

namespace ztv::api::shortlinks {

class ClickCounter {
 public:
  // `visitor_key`: at least 16 bytes of secret for the visitor hash.
  ClickCounter(store::Store& store, const core::Clock& clock, std::string visitor_key,
               std::chrono::seconds window = std::chrono::seconds(60));
  ~ClickCounter();
  ClickCounter(const ClickCounter&) = delete;
  ClickCounter& operator=(const ClickCounter&) = delete;

  void start();  // the thread that writes every second
  void stop();   // ends it and writes what is pending

  // Counts a click unless this visitor counted on this link within the window; true when counted.
  bool count(std::int64_t link_id, std::int64_t workspace_id, std::string_view address, std::string_view user_agent);
  // Writes what is pending in one transaction; on failure keeps it for the next try.
  bool flush();

 private:
  struct Key {
    std::int64_t link_id;
    std::int32_t day;  // days since 1970-01-01, UTC
    auto operator<=>(const Key&) const = default;
  };
  struct Pending {
    std::int64_t workspace_id = 0;
    std::int64_t clicks = 0;
  };
  void forget_old_visitors(std::int64_t now_s);
  void loop();

  store::Store& store_;
  const core::Clock& clock_;
  std::string visitor_key_;
  std::int64_t window_s_;

  std::mutex mutex_;  // guards seen_, pending_ and pruned_at_
  std::unordered_map<std::uint64_t, std::int64_t> seen_;  // visitor hash → second of the counted click
  std::map<Key, Pending> pending_;  // ordered by link id, so concurrent flushes lock rows alike
  std::int64_t pruned_at_ = 0;

  std::mutex flush_mutex_;  // one flush at a time
  bool failing_ = false;

  std::mutex run_mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace ztv::api::shortlinks
