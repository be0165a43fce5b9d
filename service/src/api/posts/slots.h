// Posting slots: the workspace's weekly posting times (`posting_schedule`) turned into the next
// free instants, for the queue. A slot already taken by a scheduled post is skipped, so several
// posts queued one after another fill consecutive slots.
//
//   auto settings = workspace_settings(db, ws);
//   auto next = next_slots(db, ws, settings, clock.now(), 3);   // {configured, slots}
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "core/clock.h"
#include "store/store.h"

namespace ztv::api::posts {

// The workspace's settings: defaults with the stored settings merged over them.
[[nodiscard]] boost::json::object workspace_settings(store::Db& db, std::int64_t workspace_id);

struct Slot {
  std::string label;    // "Tue, Dec 17 at 9:00 AM", in the schedule's zone and clock format
  std::string utc_iso;  // 2025-12-17T09:00:00Z
};

struct NextSlots {
  bool configured = false;  // at least one day is on and has a time
  std::vector<Slot> slots;
};

[[nodiscard]] NextSlots next_slots(store::Db& db, std::int64_t workspace_id, const boost::json::object& settings,
                                   core::TimePoint now, int count);

}  // namespace ztv::api::posts
