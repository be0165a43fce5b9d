// Autopilot settings: one record per (workspace, brand), one for "all brands" (brand null), kept
// whole in a JSON column beside the columns the scheduler queries. GET answers the defaults when
// nothing is stored; PUT replaces the record (there is no id in the call: brand_id is the key).
//
//   auto cfg = load_config(db, ws, brand);         // stored or defaults
//   auto saved = save_config(tx, ws, body, now);   // validated; 422 names the field
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "core/auth.h"
#include "core/json_body.h"
#include "store/store.h"

namespace ztv::api::autopilot {

struct Config {
  std::int64_t id = 0;  // 0 when nothing is stored
  std::int64_t workspace_id = 0;
  std::optional<std::int64_t> brand_id;
  bool enabled = false;
  boost::json::object record;  // every field of the settings record, defaults filled in
  std::string armed_at;        // switched on, or its schedule changed: earlier slots never run
  std::string last_run_at, last_detail, notified_detail;
};

[[nodiscard]] boost::json::object default_record();
[[nodiscard]] std::optional<Config> find_config(store::Db& db, std::int64_t workspace_id,
                                                std::optional<std::int64_t> brand_id);
[[nodiscard]] Config load_config(store::Db& db, std::int64_t workspace_id, std::optional<std::int64_t> brand_id);
[[nodiscard]] std::optional<Config> config_by_id(store::Db& db, std::int64_t id);
[[nodiscard]] std::vector<Config> list_configs(store::Db& db, std::int64_t workspace_id);
// Enabled records of every workspace (the scheduler's list).
[[nodiscard]] std::vector<Config> enabled_configs(store::Db& db);

// Validates a whole settings record from a request (422 naming the field) and stores it.
Config save_config(store::Db& db, const core::Membership& m, const core::JsonBody& body, const std::string& now);

// The record as the client reads it, with `next_run_at`, `last_run_at` and `last_detail`.
[[nodiscard]] boost::json::object config_json(const Config& c, const std::string& next_run_at);

// Delivery: "approval", "draft" or "auto".
[[nodiscard]] std::string mode_of(const boost::json::object& record);
[[nodiscard]] std::vector<std::string> platforms_of(const boost::json::object& record);
[[nodiscard]] std::optional<std::int64_t> feed_of(const boost::json::object& record);

}  // namespace ztv::api::autopilot
