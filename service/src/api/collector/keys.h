// Collector keys: the opaque site keys ("ztv_" and 24 lower-case hex digits) that the service
// issues, each for one owner in a workspace (the bio page now; brands' websites later). Only an
// active issued key records hits, so nobody can fill the store by inventing keys. A key is never
// reused: retiring one keeps its row (its history stays readable) and stops it recording.
//
//   auto key = collector::key_for(tx, ws, "bio", page_id, now);   // issues one on first use
//   if (collector::records(db, config, k)) { … store the hit … }
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/config.h"
#include "store/store.h"

namespace ztv::api::collector {

// A fresh key from the system's random source.
[[nodiscard]] std::string new_site_key();

// The owner's active key, issued (and stored) when it has none.
[[nodiscard]] std::string key_for(store::Db& db, std::int64_t workspace_id, std::string_view owner_kind,
                                  std::int64_t owner_id, const std::string& now);
[[nodiscard]] std::optional<std::string> active_key(store::Db& db, std::string_view owner_kind, std::int64_t owner_id);

// The service's own tracker key (setting `site_key`, the same value the client's page template
// carries).
[[nodiscard]] std::string own_site_key(const core::Config& config);

// True when hits for this key are stored: the service's own key or an active issued one.
[[nodiscard]] bool records(store::Db& db, const core::Config& config, std::string_view key);

}  // namespace ztv::api::collector
