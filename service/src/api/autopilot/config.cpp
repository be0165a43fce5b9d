/*
 * Stores autopilot settings, one row per workspace and brand key, and keeps the settings record as
 * JSON in the data column. enabled and brand_id are kept out of that JSON and stored in their own
 * columns. read_record builds a complete, checked record from a request over the defaults, and
 * save_config writes it to a locked row. from_row rebuilds a record by laying the stored data over
 * the current defaults and restoring enabled and brand_id, so keys later added to default_record
 * appear on older rows too. mode_of, platforms_of and feed_of read a record while tolerating
 * missing or mistyped fields.
 */
#include "api/autopilot/config.h"

#include <algorithm>
#include <set>

#include "api/approvals/brand_scope.h"
#include "api/autopilot/generate.h"
#include "api/autopilot/schedule.h"
#include "api/posts/networks.h"
#include "core/errors.h"
#include "core/json_util.h"

namespace ztv::api::autopilot {
namespace {

namespace json = boost::json;

// Every select uses this one column list, so from_row always finds the fields it reads.
constexpr const char* kColumns =
    "id, workspace_id, brand_key, enabled, armed_at, data, last_run_at, last_detail, notified_detail";

Config from_row(const store::Row& r) {
  Config c;
  c.id = r.integer("id");
  c.workspace_id = r.integer("workspace_id");
  auto bk = r.integer("brand_key");
  // A brand_key of 0 is read back as no brand, meaning the all-brands config.
  if (bk != 0) c.brand_id = bk;
  c.enabled = r.boolean("enabled");
  c.record = default_record();
  for (const auto& [k, v] : core::parse_object(r.text("data"))) c.record[k] = v;
  c.record["enabled"] = c.enabled;
  c.record["brand_id"] = c.brand_id ? json::value(*c.brand_id) : json::value(nullptr);
  c.armed_at = r.text("armed_at");
  c.last_run_at = r.text("last_run_at");
  c.last_detail = r.text("last_detail");
  c.notified_detail = r.text("notified_detail");
  return c;
}

std::string time_text(const json::value& v, const std::string& field) {
  // At most five characters, and they must parse through minutes_of.
  auto t = core::check_text(v, field, {.max = 5, .min = 1});
  if (!minutes_of(t)) invalid(field, "must be a time like 09:00.");
  return t;
}

// Every field of the record from the request, checked; absent fields take their defaults.
json::object read_record(store::Db& db, const core::Membership& m, const core::JsonBody& body) {
  // Starting from defaults makes a PUT replace the whole record: a field left out returns to its
  // default instead of keeping the saved value. Omitting guidance clears it, and omitting enabled
  // turns the config off.
  json::object r = default_record();
  const auto& raw = body.raw();
  auto present = [&](const char* k) { return raw.contains(k) && !raw.at(k).is_null(); };
  if (present("enabled")) r["enabled"] = body.boolean("enabled");
  auto brand = approvals::read_brand(db, m, body);
  r["brand_id"] = brand ? json::value(*brand) : json::value(nullptr);

  json::array platforms;
  if (const auto* list = body.optional_array("platforms", 20)) {
    std::set<std::string> seen;
    for (const auto& p : *list) {
      auto id = core::lower(core::check_text(p, "platforms", {.max = 40, .min = 1}));
      if (!posts::find_network(id)) invalid("platforms", "\"" + id + "\" is not a network Zentrova can post to.");
      if (seen.insert(id).second) platforms.emplace_back(id);
    }
  }
  r["platforms"] = platforms;
  if (present("posts_per_day")) r["posts_per_day"] = body.integer("posts_per_day", {.min = 1, .max = 5});

  std::string mode = body.optional_choice("mode", {"", "approval", "draft", "auto"}).value_or("");
  const bool auto_publish = body.optional_boolean("auto_publish").value_or(false);
  // mode wins when given. Without it, auto_publish true gives "auto" and anything else "approval".
  // auto_publish is then rewritten from the mode, so mode "draft" with auto_publish true stores
  // auto_publish false.
  if (mode.empty()) mode = auto_publish ? "auto" : "approval";
  r["mode"] = mode;
  r["auto_publish"] = mode == "auto";

  if (present("best_time")) r["best_time"] = time_text(raw.at("best_time"), "best_time");
  json::array times;
  if (const auto* list = body.optional_array("times", 6)) {
    for (const auto& t : *list) {
      auto text = time_text(t, "times");
      // Up to six times, with repeats dropped in first-seen order.
      if (std::find(times.begin(), times.end(), json::value(text)) == times.end()) times.emplace_back(text);
    }
  }
  r["times"] = times;
  // The set both dedupes and sorts, so [3, 1, 3] is stored as [1, 3].
  std::set<std::int64_t> days;
  if (const auto* list = body.optional_array("days", 7)) {
    for (const auto& d : *list) {
      if (!d.is_int64() || d.as_int64() < 0 || d.as_int64() > 6) invalid("days", "must hold weekday numbers from 0 (Monday) to 6 (Sunday).");
      days.insert(d.as_int64());
    }
  }
  r["days"] = json::array(days.begin(), days.end());
  for (const char* flag : {"auto_best_time", "with_images"}) r[flag] = body.optional_boolean(flag).value_or(false);
  r["guidance"] = body.optional_text("guidance", {.max = 1000, .min = 0}).value_or("");

  // The feed must be a content source of this workspace; without one, the default null stays.
  if (auto feed = body.optional_integer("feed_id", {.min = 1})) {
    if (!db.query_one("SELECT id FROM content_sources WHERE workspace_id = ? AND id = ?", {m.workspace_id, *feed}))
      invalid("feed_id", "is not a content source of this workspace.");
    r["feed_id"] = *feed;
  }
  json::object mix;
  if (const auto* given = body.optional_object("content_mix")) {
    for (const auto& [k, v] : *given) {
      const std::string key(k);
      // Keys must be known content kinds. Values are checked one by one against 0 to 100 and need
      // not add up to anything; null values are left out of the mix.
      if (std::none_of(std::begin(kKinds), std::end(kKinds), [&](const char* kind) { return key == kind; }))
        invalid("content_mix." + key, "is not a content kind.");
      if (v.is_null()) continue;
      if (!v.is_number() || v.to_number<double>() < 0 || v.to_number<double>() > 100)
        invalid("content_mix." + key, "must be a number from 0 to 100.");
      mix[key] = v;
    }
  }
  r["content_mix"] = mix;
  return r;
}

// Compares the four schedule keys, and a key missing on either side counts as a change.
bool schedule_changed(const json::object& a, const json::object& b) {
  for (const char* k : {"times", "best_time", "days", "posts_per_day"}) {
    if (a.if_contains(k) == nullptr || b.if_contains(k) == nullptr || a.at(k) != b.at(k)) return true;
  }
  return false;
}

}  // namespace

json::object default_record() {
  return json::object{{"enabled", false},         {"brand_id", nullptr},     {"platforms", json::array()},
                      {"posts_per_day", 1},       {"auto_publish", false},   {"mode", "approval"},
                      {"best_time", "09:00"},     {"times", json::array()},  {"days", json::array()},
                      {"auto_best_time", false},  {"with_images", false},    {"guidance", ""},
                      {"feed_id", nullptr},       {"content_mix", json::object()}};
}

std::optional<Config> find_config(store::Db& db, std::int64_t ws, std::optional<std::int64_t> brand) {
  auto r = db.query_one(std::string("SELECT ") + kColumns + " FROM autopilot_configs WHERE workspace_id = ? AND brand_key = ?",
                        {ws, approvals::brand_key(brand)});
  if (!r) return std::nullopt;
  return from_row(*r);
}

// For an unsaved config the record holds defaults with the asked brand, and the id is left as the
// Config default.
Config load_config(store::Db& db, std::int64_t ws, std::optional<std::int64_t> brand) {
  if (auto c = find_config(db, ws, brand)) return *c;
  Config c;
  c.workspace_id = ws;
  c.brand_id = brand;
  c.record = default_record();
  c.record["brand_id"] = brand ? json::value(*brand) : json::value(nullptr);
  return c;
}

std::optional<Config> config_by_id(store::Db& db, std::int64_t id) {
  auto r = db.query_one(std::string("SELECT ") + kColumns + " FROM autopilot_configs WHERE id = ?", {id});
  if (!r) return std::nullopt;
  return from_row(*r);
}

std::vector<Config> list_configs(store::Db& db, std::int64_t ws) {
  std::vector<Config> out;
  for (const auto& r : db.query(std::string("SELECT ") + kColumns + " FROM autopilot_configs WHERE workspace_id = ? ORDER BY id", {ws}))
    out.push_back(from_row(r));
  return out;
}

std::vector<Config> enabled_configs(store::Db& db) {
  std::vector<Config> out;
  for (const auto& r : db.query(std::string("SELECT ") + kColumns + " FROM autopilot_configs WHERE enabled = 1 ORDER BY id"))
    out.push_back(from_row(r));
  return out;
}

Config save_config(store::Db& db, const core::Membership& m, const core::JsonBody& body, const std::string& now) {
  auto record = read_record(db, m, body);
  std::optional<std::int64_t> brand;
  if (record.at("brand_id").is_int64()) brand = record.at("brand_id").as_int64();
  const bool enabled = record.at("enabled").as_bool();
  const auto bk = approvals::brand_key(brand);
  // The row exists before it is locked, so two first saves cannot both insert.
  db.exec("INSERT INTO autopilot_configs (workspace_id, brand_key, enabled, armed_at, data, created_at, updated_at)"
          " VALUES (?, ?, 0, '', '{}', ?, ?) ON CONFLICT (workspace_id, brand_key) DO NOTHING",
          {m.workspace_id, bk, now, now});
  // Only Postgres gets the row-lock clause; on other dialects the select is plain.
  std::string lock = db.dialect() == store::Dialect::postgres ? " FOR UPDATE" : "";
  auto old = db.query_one(std::string("SELECT ") + kColumns + " FROM autopilot_configs WHERE workspace_id = ? AND brand_key = ?" + lock,
                          {m.workspace_id, bk});
  // The row must exist here because of the insert above.
  auto before = from_row(*old);
  // Switching it on, or moving its times, arms it now: a slot already past today does not run.
  std::string armed = before.armed_at;
  // Switching on, changing the schedule, or enabling with no armed time stamps armed_at with now.
  // Saving an enabled config unchanged keeps the old stamp, and turning it off keeps the old stamp
  // as well.
  if (enabled && (!before.enabled || schedule_changed(before.record, record) || armed.empty())) armed = now;
  json::object data = record;
  // enabled and brand_id live in their own columns, and from_row restores them into the record.
  data.erase("enabled");
  data.erase("brand_id");
  db.exec("UPDATE autopilot_configs SET enabled = ?, armed_at = ?, data = ?, updated_at = ? WHERE id = ?",
          {enabled, armed, core::to_json(data), now, before.id});
  return *config_by_id(db, before.id);
}

// Adds the row fields to the record. An empty last_run_at or next_run_at and an id of 0 become
// null, while last_detail is always a string.
json::object config_json(const Config& c, const std::string& next_run_at) {
  json::object o = c.record;
  o["id"] = c.id ? json::value(c.id) : json::value(nullptr);
  o["last_run_at"] = c.last_run_at.empty() ? json::value(nullptr) : json::value(c.last_run_at);
  o["last_detail"] = c.last_detail;
  o["next_run_at"] = next_run_at.empty() ? json::value(nullptr) : json::value(next_run_at);
  return o;
}

// Falls back to auto_publish when mode is absent or unknown, and to "approval" when neither gives
// an answer.
std::string mode_of(const json::object& r) {
  auto* v = r.if_contains("mode");
  std::string mode = v && v->is_string() ? std::string(v->as_string()) : "";
  if (mode == "approval" || mode == "draft" || mode == "auto") return mode;
  auto* a = r.if_contains("auto_publish");
  return a && a->is_bool() && a->as_bool() ? "auto" : "approval";
}

// Skips non-strings and names that are not known networks, so a stored record never yields an
// unusable network.
std::vector<std::string> platforms_of(const json::object& r) {
  std::vector<std::string> out;
  if (auto* v = r.if_contains("platforms"); v && v->is_array()) {
    for (const auto& p : v->as_array()) {
      if (p.is_string() && posts::find_network(p.as_string())) out.emplace_back(p.as_string());
    }
  }
  return out;
}

std::optional<std::int64_t> feed_of(const json::object& r) {
  auto* v = r.if_contains("feed_id");
  // Only an int64 value counts as a feed; anything else gives none.
  if (v && v->is_int64()) return v->as_int64();
  return std::nullopt;
}

}  // namespace ztv::api::autopilot
