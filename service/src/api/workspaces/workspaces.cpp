/*
 * Serves the workspace routes: the caller's workspace list with brand and account counts, creating
 * a workspace, deleting one, the overview, and reading and writing the settings record. Settings
 * are stored as a sparse JSON object. GET deep-merges it over a built-in defaults object. PUT
 * first validates the patch, naming the first bad field by its dotted path, then sorts and
 * de-duplicates schedule slots, merges the patch into the stored object inside a transaction, and
 * returns that result merged over the defaults. Route registration also defines the "workspaces"
 * and "team_members" counters that the limits service consults.
 */
#include "api/workspaces/workspaces.h"

#include <algorithm>
#include <array>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "core/alerts.h"
#include "core/auth.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/json_body.h"
#include "core/json_util.h"
#include "core/limits.h"
#include "core/services.h"
#include "core/workspace_data.h"
#include "api/workspaces/overview.h"

namespace ztv::api {
namespace {

using core::JsonBody;
using http::Response;

// Sunday comes first. The same list builds the default posting schedule and is the only set of day
// keys that posting_schedule.days accepts, so keys must be lowercase English day names.
constexpr std::array kWeekdays{"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"};
// Applies to the serialised stored settings after a PUT's merge, not to the request body alone.
constexpr std::size_t kMaxSettingsBytes = 64 * 1024;

// Monday to Friday start switched on and the weekend off, each day with the slots 09:00, 12:00 and
// 17:00. The notifications block comes from core::default_alert_settings, so its shape matches
// what validate_settings_patch accepts. This runs once, through the static in default_settings.
boost::json::object make_defaults() {
  boost::json::object notifications = core::default_alert_settings();

  boost::json::object days;
  for (const char* d : kWeekdays) {
    std::string day = d;
    bool weekend = day == "saturday" || day == "sunday";
    days[d] = boost::json::object{{"on", !weekend}, {"slots", boost::json::array{"09:00", "12:00", "17:00"}}};
  }
  return boost::json::object{
      {"timezone", "UTC"},
      {"time_format", "12h"},
      {"week_start", "sunday"},
      {"landing_page", "overview"},
      {"default_posting_action", "next_available"},
      {"notifications", notifications},
      {"posting_schedule", boost::json::object{{"timezone", "UTC"}, {"days", days}}},
      {"branding", boost::json::object{{"enabled", false}, {"name", ""}, {"logo_url", ""}, {"accent", ""}}},
      {"onboarding",
       boost::json::object{{"role", ""}, {"size", ""}, {"goal", ""}, {"done", false}, {"skipped", false}}},
  };
}

// Templated on the array size so that kWeekdays, whose length is deduced, can be passed without a
// conversion.
template <std::size_t N>
bool in(const std::array<const char*, N>& list, std::string_view v) {
  return std::any_of(list.begin(), list.end(), [&](const char* x) { return v == x; });
}

// A non-object is rejected through invalid() with the dotted field name before as_object() is
// reached.
const boost::json::object& object_at(const boost::json::value& v, const std::string& field) {
  if (!v.is_object()) invalid(field, "must be an object.");
  return v.as_object();
}

bool bool_at(const boost::json::value& v, const std::string& field) {
  if (!v.is_bool()) invalid(field, "must be true or false.");
  return v.as_bool();
}

// The minimum of 0 lets every text setting be cleared to an empty string. Callers choose the
// maximum, for example 64 for time zones, 80 for a brand name and 2048 for a logo address.
std::string text_at(const boost::json::value& v, const std::string& field, std::size_t max) {
  return core::check_text(v, field, {.max = max, .min = 0});
}

// Matching is exact and case-sensitive. On a miss, the message lists every option in order, for
// example "must be one of: 12h, 24h.".
void choice_at(const boost::json::value& v, const std::string& field, std::initializer_list<const char*> allowed) {
  auto s = text_at(v, field, 64);
  for (const char* a : allowed) {
    if (s == a) return;
  }
  std::string list;
  for (const char* a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
  invalid(field, "must be one of: " + list + ".");
}

// Accepts exactly HH:MM with hours 00–23 and minutes 00–59. "9:00" fails the length check, "24:00"
// fails the hour check and "12:60" fails the minute check.
bool is_time_slot(std::string_view s) {
  return s.size() == 5 && s[2] == ':' && std::isdigit(s[0]) && std::isdigit(s[1]) && std::isdigit(s[3]) &&
         std::isdigit(s[4]) && (s[0] - '0') * 10 + (s[1] - '0') < 24 && (s[3] - '0') * 10 + (s[4] - '0') < 60;
}

// An empty string means no accent colour and passes. Otherwise only "#rgb" or "#rrggbb" with hex
// digits pass, so "#12345" fails on length.
bool is_colour(std::string_view s) {
  if (s.empty()) return true;
  if (s[0] != '#' || (s.size() != 4 && s.size() != 7)) return false;
  return std::all_of(s.begin() + 1, s.end(), [](unsigned char c) { return std::isxdigit(c); });
}

// Stops at the first unknown key. An empty `where` marks the top level, so the error names the
// bare key; otherwise it names a path such as "branding.foo".
void check_unknown(const boost::json::object& o, const std::string& where, std::initializer_list<const char*> known) {
  for (const auto& [k, v] : o) {
    bool ok = std::any_of(known.begin(), known.end(), [&](const char* x) { return k == x; });
    if (!ok) invalid(where.empty() ? std::string(k) : where + "." + std::string(k), "is not a setting.");
  }
}

// Sorts and de-duplicates posting times so the schedule stays ascending.
boost::json::array normalised_slots(const boost::json::value& v, const std::string& field) {
  // Every element is checked before the count limit, so a bad time is reported even in an
  // oversized list.
  if (!v.is_array()) invalid(field, "must be a list.");
  std::vector<std::string> slots;
  for (const auto& s : v.as_array()) {
    if (!s.is_string() || !is_time_slot(s.as_string())) invalid(field, "must hold times written as HH:MM.");
    slots.emplace_back(s.as_string());
  }
  // The limit counts entries before de-duplication, so 49 copies of "09:00" are rejected even
  // though they would collapse to one.
  if (slots.size() > 48) invalid(field, "must hold at most 48 times.");
  // Zero-padded fixed-width HH:MM strings sort lexicographically in time order. For example,
  // ["17:00","09:00","17:00"] becomes ["09:00","17:00"].
  std::sort(slots.begin(), slots.end());
  slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
  boost::json::array out;
  for (auto& s : slots) out.emplace_back(s);
  return out;
}

// Rewrites each day's slots in the patch itself. put_settings calls this after
// validate_settings_patch has already rejected bad shapes, so the shape checks here only skip.
void normalise_slots(boost::json::object& patch) {
  auto* ps = patch.if_contains("posting_schedule");
  if (!ps || !ps->is_object()) return;
  auto* days = ps->as_object().if_contains("days");
  if (!days || !days->is_object()) return;
  for (auto& [day, value] : days->as_object()) {
    if (!value.is_object()) continue;
    if (auto* slots = value.as_object().if_contains("slots")) {
      *slots = normalised_slots(*slots, "posting_schedule.days." + std::string(day) + ".slots");
    }
  }
}

// Returns only what was stored, without defaults, and throws not_found when the id has no row.
boost::json::object load_settings(store::Db& db, std::int64_t workspace_id) {
  auto row = db.query_one("SELECT settings FROM workspaces WHERE id = ?", {workspace_id});
  if (!row) not_found("Workspace not found.");
  return core::parse_object(row->text(0));
}

// One row per membership, ordered by workspace id. The counts come from the limits service's
// "brands" and "channels" counters with this workspace and user, so each workspace costs two
// counter calls.
Response list_workspaces(Context& ctx) {
  const auto& user = core::require_user(ctx);
  auto& svc = ctx.svc;
  auto rows = svc.store.query(
      "SELECT w.id, w.name, m.role FROM members m JOIN workspaces w ON w.id = m.workspace_id"
      " WHERE m.user_id = ? ORDER BY w.id",
      {user.id});
  boost::json::array out;
  for (const auto& r : rows) {
    auto ws = r.integer("id");
    out.push_back({{"id", ws},
                   {"name", r.text("name")},
                   {"role", r.text("role")},
                   {"brand_count", svc.limits.used(svc.store, "brands", ws, user.id)},
                   {"account_count", svc.limits.used(svc.store, "channels", ws, user.id)}});
  }
  return Response::json(out);
}

// The plan limit is checked inside the same transaction as the insert. The "workspaces" counter
// counts workspaces the user owns, and 0 stands in for the not-yet-created workspace id. Settings
// and data start as "{}", so every setting comes from default_settings until a PUT stores it. The
// owner's membership row is written in the same transaction, so a workspace never exists without
// its owner. The 201 body has the same shape as a list_workspaces entry.
Response create_workspace(Context& ctx) {
  const auto user = core::require_user(ctx);
  auto& svc = ctx.svc;
  auto body = JsonBody::parse(ctx);
  auto name = body.text("name", {.max = 120, .min = 1});
  auto record = svc.store.in_transaction([&](store::Transaction& tx) {
    svc.limits.check(tx, "workspaces", 0, user.id);
    auto now = svc.clock.now_text();
    auto id = tx.insert(
        "INSERT INTO workspaces (name, owner_id, settings, data, created_at, updated_at) VALUES (?, ?, '{}', '{}', ?, ?)",
        {name, user.id, now, now});
    tx.exec("INSERT INTO members (workspace_id, user_id, role, data, created_at) VALUES (?, ?, 'owner', '{}', ?)",
            {id, user.id, now});
    return boost::json::object{{"id", id}, {"name", name}, {"role", "owner"}, {"brand_count", 0}, {"account_count", 0}};
  });
  return Response::json(record, 201);
}

// Any member down to viewer may read settings. The defaults object is copied before stored values
// are merged over it.
Response get_settings(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::viewer);
  auto merged = default_settings();
  core::deep_merge(merged, load_settings(ctx.svc.store, m.workspace_id));
  return Response::json(merged);
}

// Validation and slot normalisation run before the transaction opens, so a bad patch never touches
// the database. Only stored keys plus the patch are written back; defaults are never stored, so
// later changes to the defaults reach every unset field.
Response put_settings(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::manager);
  auto body = JsonBody::parse(ctx);
  auto patch = body.raw();
  validate_settings_patch(patch);
  normalise_slots(patch);
  auto& svc = ctx.svc;
  auto merged = svc.store.in_transaction([&](store::Transaction& tx) {
    // On Postgres, FOR UPDATE holds the row so that concurrent PUTs apply their read–merge–write
    // one after another. Other dialects get no lock clause.
    std::string lock = tx.dialect() == store::Dialect::postgres ? " FOR UPDATE" : "";
    auto row = tx.query_one("SELECT settings FROM workspaces WHERE id = ?" + lock, {m.workspace_id});
    if (!row) not_found("Workspace not found.");
    auto stored = core::parse_object(row->text(0));
    core::deep_merge(stored, patch);
    auto text = core::to_json(stored);
    // The size check comes before the UPDATE, so an oversized result throws out of the transaction
    // and nothing is saved.
    if (text.size() > kMaxSettingsBytes) fail(413, "These settings are too large to save.");
    tx.exec("UPDATE workspaces SET settings = ?, updated_at = ? WHERE id = ?", {text, svc.clock.now_text(), m.workspace_id});
    // The response has the same shape as GET: what is stored merged over the defaults.
    auto full = default_settings();
    core::deep_merge(full, stored);
    return full;
  });
  return Response::json(merged);
}

// Only the owner deletes a workspace, and never their last one: the app needs one to open.
Response delete_workspace(Context& ctx) {
  // Viewer rank only establishes membership; the real check is the owner_id comparison that
  // follows.
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::viewer);
  auto& svc = ctx.svc;
  auto owner = svc.store.scalar("SELECT owner_id FROM workspaces WHERE id = ?", {m.workspace_id});
  if (owner != m.user_id) forbidden("Only the workspace's owner can delete it.");
  // This counts the caller's memberships in any workspace, not only the ones they own. An owner of
  // A who is also a member of B has a count of 2, so deleting A is allowed.
  if (svc.store.scalar("SELECT COUNT(*) FROM members WHERE user_id = ?", {m.user_id}) <= 1) {
    conflict("This is your only workspace. Create another one before deleting it.");
  }
  core::delete_workspace(svc, m.workspace_id);
  return Response::no_content();
}

// The caller's membership is passed through so that overview parts can narrow their counts to the
// brands this member may see.
Response workspace_overview(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::viewer);
  return Response::json(overview(ctx.svc, ctx.svc.store, m));
}

}  // namespace

// The function-local static is built once, on first use, and returned by reference, so callers
// copy it before merging.
const boost::json::object& default_settings() {
  static const boost::json::object d = make_defaults();
  return d;
}

// Only keys that are present are checked; an empty patch passes. Slot lists are validated through
// normalised_slots, and its sorted result is discarded here.
void validate_settings_patch(const boost::json::object& p) {
  check_unknown(p, "", {"timezone", "time_format", "week_start", "landing_page", "default_posting_action",
                        "notifications", "posting_schedule", "branding", "onboarding"});
  if (auto* v = p.if_contains("timezone")) (void)text_at(*v, "timezone", 64);
  if (auto* v = p.if_contains("time_format")) choice_at(*v, "time_format", {"12h", "24h"});
  if (auto* v = p.if_contains("week_start")) choice_at(*v, "week_start", {"sunday", "monday"});
  if (auto* v = p.if_contains("landing_page")) choice_at(*v, "landing_page", {"overview", "composer", "calendar"});
  if (auto* v = p.if_contains("default_posting_action"))
    choice_at(*v, "default_posting_action", {"next_available", "custom", "now"});

  if (auto* v = p.if_contains("notifications")) {
    for (const auto& [k, value] : object_at(*v, "notifications")) {
      std::string field = "notifications." + std::string(k);
      // "push" is the one nested block: an object of alert keys to booleans. Every other
      // notifications entry is itself an alert key with a boolean value.
      if (k == "push") {
        for (const auto& [pk, pv] : object_at(value, field)) {
          if (!core::is_alert_key(pk)) invalid(field + "." + std::string(pk), "is not a setting.");
          (void)bool_at(pv, field + "." + std::string(pk));
        }
      } else {
        if (!core::is_alert_key(k)) invalid(field, "is not a setting.");
        (void)bool_at(value, field);
      }
    }
  }
  if (auto* v = p.if_contains("posting_schedule")) {
    const auto& ps = object_at(*v, "posting_schedule");
    check_unknown(ps, "posting_schedule", {"timezone", "days"});
    if (auto* tz = ps.if_contains("timezone")) (void)text_at(*tz, "posting_schedule.timezone", 64);
    if (auto* days = ps.if_contains("days")) {
      for (const auto& [day, dv] : object_at(*days, "posting_schedule.days")) {
        std::string field = "posting_schedule.days." + std::string(day);
        if (!in(kWeekdays, day)) invalid(field, "is not a day of the week.");
        const auto& d = object_at(dv, field);
        check_unknown(d, field, {"on", "slots"});
        if (auto* on = d.if_contains("on")) (void)bool_at(*on, field + ".on");
        if (auto* slots = d.if_contains("slots")) (void)normalised_slots(*slots, field + ".slots");
      }
    }
  }
  if (auto* v = p.if_contains("branding")) {
    const auto& b = object_at(*v, "branding");
    check_unknown(b, "branding", {"enabled", "name", "logo_url", "accent"});
    if (auto* x = b.if_contains("enabled")) (void)bool_at(*x, "branding.enabled");
    if (auto* x = b.if_contains("name")) (void)text_at(*x, "branding.name", 80);
    if (auto* x = b.if_contains("logo_url")) {
      auto url = text_at(*x, "branding.logo_url", 2048);
      // An empty value clears the logo. Otherwise only http or https addresses, or a path starting
      // with "/", are accepted.
      if (!url.empty() && !url.starts_with("https://") && !url.starts_with("http://") && !url.starts_with("/"))
        invalid("branding.logo_url", "must be a web address.");
    }
    if (auto* x = b.if_contains("accent")) {
      // A maximum of 7 characters fits "#rrggbb"; is_colour then checks the shape.
      if (!is_colour(text_at(*x, "branding.accent", 7))) invalid("branding.accent", "must be a colour like #1a2b3c.");
    }
  }
  if (auto* v = p.if_contains("onboarding")) {
    const auto& o = object_at(*v, "onboarding");
    check_unknown(o, "onboarding", {"role", "size", "goal", "done", "skipped"});
    for (const char* k : {"role", "size", "goal"}) {
      if (auto* x = o.if_contains(k)) (void)text_at(*x, "onboarding." + std::string(k), 120);
    }
    for (const char* k : {"done", "skipped"}) {
      if (auto* x = o.if_contains(k)) (void)bool_at(*x, "onboarding." + std::string(k));
    }
  }
}

// The "workspaces" counter ignores the workspace id and counts by owner, which is what
// create_workspace checks. The "team_members" counter ignores the user and counts every membership
// row of the workspace.
void register_workspaces_routes(http::Router& r, core::Services& svc) {
  svc.limits.define_counter("workspaces", [](store::Db& db, std::int64_t, std::int64_t user_id) {
    return db.scalar("SELECT COUNT(*) FROM workspaces WHERE owner_id = ?", {user_id});
  });
  svc.limits.define_counter("team_members", [](store::Db& db, std::int64_t ws, std::int64_t) {
    return db.scalar("SELECT COUNT(*) FROM members WHERE workspace_id = ?", {ws});
  });
  r.get("/api/workspaces", list_workspaces);
  r.post("/api/workspaces", create_workspace);
  r.del("/api/workspaces/{workspaceId}", delete_workspace);
  r.get("/api/workspaces/{workspaceId}/overview", workspace_overview);
  // Marked quick. App hands router.is_quick to the server as run_inline, so this read is flagged
  // to be served inline.
  r.get("/api/workspaces/{workspaceId}/settings", get_settings, {.quick = true});
  r.put("/api/workspaces/{workspaceId}/settings", put_settings);
}

}  // namespace ztv::api
