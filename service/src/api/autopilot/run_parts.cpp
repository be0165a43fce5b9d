/*
 * Helpers shared by the autopilot runs and plans. They read loosely typed fields from a record's
 * JSON and work out which brands and networks a settings record covers. They also count that
 * record's autopilot posts still awaiting approval, take unused feed items after polling the
 * source, record a failed run's reason and resolve the workspace time zone. targets_for gives the
 * brand list that pending_for and the callers loop over. note_problem keeps last_detail and
 * notified_detail in autopilot_configs, so a repeated reason raises a single notification.
 */
#include "api/autopilot/run_parts.h"

#include <set>

#include "api/approvals/brand_scope.h"
#include "api/autopilot/runs.h"
#include "api/posts/slots.h"
#include "api/sources/source_store.h"
#include "core/notify.h"

namespace ztv::api::autopilot {

namespace json = boost::json;

// A missing key or a non-string value gives an empty string, so callers cannot tell an absent
// field from "".
std::string text_field(const json::object& o, const char* key) {
  auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// True only for a present boolean true; a string "true" or a number counts as false.
bool bool_field(const json::object& o, const char* key) {
  auto* v = o.if_contains(key);
  return v && v->is_bool() && v->as_bool();
}

// Answers the nested object, or an empty object when the key is absent or holds another type.
json::object object_field(const json::object& o, const char* key) {
  auto* v = o.if_contains(key);
  return v && v->is_object() ? v->as_object() : json::object{};
}

std::vector<Target> targets_for(store::Db& db, const Config& c) {
  std::vector<Target> out;
  // A record tied to one brand covers just that brand.
  if (c.brand_id) {
    out.push_back({c.brand_id, networks_for(db, c, c.brand_id)});
    return out;
  }
  // Brands that have an enabled record of their own; rows with brand_key 0 are left out of this
  // set.
  std::set<std::int64_t> own;
  for (const auto& r : db.query("SELECT brand_key FROM autopilot_configs WHERE workspace_id = ? AND enabled = 1 AND brand_key <> 0",
                                {c.workspace_id}))
    own.insert(r.integer(0));
  auto brands = db.query("SELECT id FROM brands WHERE workspace_id = ? ORDER BY sort_order, id DESC", {c.workspace_id});
  // A workspace without brands gets a single target with no brand. If every brand has its own
  // record, the result is empty, which prepare reports as nothing to do.
  if (brands.empty()) {
    out.push_back({std::nullopt, networks_for(db, c, std::nullopt)});
    return out;
  }
  for (const auto& b : brands) {
    auto id = b.integer(0);
    // Order follows sort_order, then the newest id first.
    if (!own.contains(id)) out.push_back({id, networks_for(db, c, id)});
  }
  return out;
}

// One COUNT per target, summed: two brands with 2 and 1 waiting posts answer 3.
std::int64_t pending_for(store::Db& db, std::int64_t ws, const std::vector<Target>& targets) {
  std::int64_t n = 0;
  for (const auto& t : targets) {
    // Autopilot posts are found by the text "source":"autopilot" inside the stored JSON, so the
    // match depends on that exact spacing.
    std::string sql =
        "SELECT COUNT(*) FROM posts WHERE workspace_id = ? AND status = 'pending_approval' AND deleted_at IS NULL"
        " AND data LIKE '%\"source\":\"autopilot\"%'";
    store::Params params{ws};
    if (t.brand) {
      sql += " AND brand_id = ?";
      params.emplace_back(*t.brand);
    } else {
      // The no-brand target counts only posts whose brand_id is null.
      sql += " AND brand_id IS NULL";
    }
    n += db.scalar(sql, params);
  }
  return n;
}

TakenItems take_items(core::Services& svc, const Outside& out, std::int64_t ws, std::int64_t source_id,
                      std::optional<std::int64_t> brand, int count) {
  TakenItems taken;
  // A removed source is reported without polling.
  auto source = sources::find_source(svc.store, ws, source_id);
  if (!source) {
    taken.detail = "The feed Autopilot writes from was removed. Pick another source or switch to Brand voice.";
    return taken;
  }
  // Polling first lets fresh items be taken. A poll error does not stop items already stored from
  // being used; it only shapes the message when none are found.
  auto polled = sources::poll_source(svc, out, ws, source_id, sources::PollWhy::scheduled);
  // A negative count is clamped to 0.
  for (const auto& i : sources::unused_items(svc.store, ws, approvals::brand_key(brand), source_id,
                                             static_cast<std::size_t>(std::max(count, 0)))) {
    taken.items.push_back({source_id, i.key, i.title, i.link, i.summary});
  }
  if (taken.items.empty()) {
    taken.detail = !polled.error.empty() ? "Could not read " + source->name + ": " + polled.error
                                         : "No new items in " + source->name + " since the last run — nothing to post.";
  }
  return taken;
}

void note_problem(core::Services& svc, const Config& c, const std::string& detail, bool tell) {
  // A config without an id records nothing.
  if (!c.id) return;
  // The latest reason is stored even when no notification is raised.
  svc.store.exec("UPDATE autopilot_configs SET last_detail = ? WHERE id = ?", {detail, c.id});
  if (!tell) return;
  // Claimed in the store, so the same reason is told once however many runs or processes meet it.
  if (svc.store.exec("UPDATE autopilot_configs SET notified_detail = ? WHERE id = ? AND notified_detail <> ?",
                     {detail, c.id, detail}) == 1) {
    core::notify(svc, c.workspace_id, "autopilot", "autopilot", "Autopilot couldn't make today's posts", detail);
  }
}

std::shared_ptr<const posts::Zone> workspace_zone(store::Db& db, std::int64_t ws) {
  auto settings = posts::workspace_settings(db, ws);
  std::string name;
  // An empty or unknown zone name falls back to UTC.
  if (auto* v = settings.if_contains("timezone"); v && v->is_string()) name = std::string(v->as_string());
  auto zone = name.empty() ? nullptr : posts::Zone::find(name);
  return zone ? zone : posts::Zone::utc();
}

}  // namespace ztv::api::autopilot
