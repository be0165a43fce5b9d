/*
 * Runs automation rules: picks the posts a rule re-uses, can reword their captions with the AI
 * provider, finds free posting times and schedules recycled copies. run_due_rules is the timer
 * pass: for each enabled rule it computes the latest slot with latest_rule_slot and skips slots
 * that are too old or already in automation_runs. It then calls run_rule with that slot. run_rule
 * claims the slot by inserting into automation_runs in the same transaction that creates the
 * copies, so only one pass can act on a slot. Manual runs pass no slot and claim nothing.
 */
#include "api/automation/rules_run.h"

#include <algorithm>
#include <map>
#include <set>

#include <boost/json/parse.hpp>

#include "api/autopilot/run_parts.h"
#include "api/autopilot/schedule.h"
#include "api/autopilot/stats.h"
#include "api/posts/networks.h"
#include "api/posts/recycle.h"
#include "api/posts/slots.h"
#include "api/publishing/engine.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/json_util.h"
#include "core/limits.h"
#include "core/log.h"
#include "integrations/ai_provider.h"

namespace ztv::api::automation {
namespace {

namespace json = boost::json;
using namespace std::chrono;

// A slot missed by more than 6 hours (21 600 s) is skipped rather than run late.
constexpr std::int64_t kLateGrace = 6 * 3600;

// Converts between epoch seconds and ISO text; an unparsable time becomes 0.
std::string iso_of(std::int64_t s) { return core::iso_time(core::TimePoint(seconds(s))); }
std::int64_t seconds_of(const std::string& iso) {
  auto t = core::parse_iso_time(iso);
  return t ? duration_cast<seconds>(t->time_since_epoch()).count() : 0;
}

std::int64_t int_of(const json::object& o, const char* key, std::int64_t fallback) {
  auto* v = o.if_contains(key);
  // The fallback applies when the key is absent or not an integer.
  return v && v->is_int64() ? v->as_int64() : fallback;
}

// A rule as loaded for one run; config comes from the data JSON, and created_at anchors weekly and
// monthly timing.
struct Rule {
  std::int64_t id = 0, ws = 0;
  std::string kind;
  std::optional<std::int64_t> brand;
  json::object config;
  std::string created_at;
};

std::optional<Rule> load_rule(store::Db& db, std::int64_t ws, std::int64_t id) {
  // Scoped to the workspace, so an id from another workspace loads nothing.
  auto r = db.query_one("SELECT id, workspace_id, kind, brand_id, data, created_at FROM automation_rules WHERE id = ?"
                        " AND workspace_id = ?",
                        {id, ws});
  if (!r) return std::nullopt;
  auto data = core::parse_object(r->text("data"));
  return Rule{r->integer("id"), r->integer("workspace_id"), r->text("kind"), r->opt_integer("brand_id"),
              autopilot::object_field(data, "config"), r->text("created_at")};
}

struct Candidate {
  std::int64_t id = 0;
  json::object data;
};

// Published posts of the rule's brand (every brand when it has none) that are not copies.
std::vector<Candidate> published_originals(store::Db& db, const Rule& r) {
  std::string sql = "SELECT id, data FROM posts WHERE workspace_id = ? AND status = 'published' AND deleted_at IS NULL";
  store::Params params{r.ws};
  if (r.brand) {
    sql += " AND brand_id = ?";
    params.emplace_back(*r.brand);
  }
  std::vector<Candidate> out;
  // Newest first; repost_top relies on this order to prefer the newest post among equals. Posts
  // carrying recycled_from are copies and are skipped.
  for (const auto& row : db.query(sql + " ORDER BY published_at DESC, id DESC", params)) {
    auto data = core::parse_object(row.text("data"));
    if (data.contains("recycled_from")) continue;
    out.push_back({row.integer("id"), std::move(data)});
  }
  return out;
}

// Returns the ids of the posts to copy; when none come back, detail says why.
std::vector<std::int64_t> pick(store::Db& db, const Rule& r, const std::string& now, std::string& detail) {
  if (r.kind == "recurring") {
    auto id = int_of(r.config, "post_id", 0);
    // For recurring only existence matters, not whether the post was published.
    if (id && db.query_one("SELECT id FROM posts WHERE workspace_id = ? AND id = ? AND deleted_at IS NULL", {r.ws, id}))
      return {id};
    detail = "The post this rule repeats is gone. Edit the rule and pick another post.";
    return {};
  }
  auto all = published_originals(db, r);
  if (r.kind == "evergreen") {
    // Clamped again because stored config may not have passed read_config.
    const auto cadence = std::clamp<std::int64_t>(int_of(r.config, "cadence_days", 30), 1, 365);
    const auto max = std::clamp<std::int64_t>(int_of(r.config, "max_per_day", 3), 1, 10);
    // Example: cadence 30 puts the cutoff 30 × 86 400 s before now; posts recycled after it are
    // not due yet.
    const auto cutoff = iso_of(seconds_of(now) - cadence * 86400);
    std::vector<std::pair<std::string, std::int64_t>> due;  // last recycled (empty: never), id
    for (const auto& c : all) {
      auto* flag = c.data.if_contains("evergreen");
      if (!flag || !flag->is_bool() || !flag->as_bool()) continue;
      auto last = autopilot::text_field(c.data, "last_recycled_at");
      // Compared as ISO text, which orders like time when both share one format.
      if (!last.empty() && last > cutoff) continue;
      due.emplace_back(last, c.id);
    }
    // Pairs sort by last recycle text, and an empty one (never recycled) sorts first; equal times
    // fall back to the lower id.
    std::sort(due.begin(), due.end());
    std::vector<std::int64_t> out;
    for (const auto& d : due) {
      if (static_cast<std::int64_t>(out.size()) >= max) break;
      out.push_back(d.second);
    }
    if (out.empty()) {
      detail = "No evergreen post is due: flag published posts evergreen in the Composer, or wait until they're " +
               std::to_string(cadence) + " days past their last recycle.";
    }
    return out;
  }
  // repost_top: the most engagement; the newest among equals.
  auto engagement = autopilot::published_engagement(db, r.ws, r.brand);
  const Candidate* best = nullptr;
  // Starting at −1 means a post with zero engagement can still be picked; the strict > keeps the
  // first, newest, of equals.
  double best_e = -1;
  for (const auto& c : all) {
    double e = engagement.contains(c.id) ? engagement.at(c.id) : 0;
    if (e > best_e) {
      best = &c;
      best_e = e;
    }
  }
  if (!best) {
    detail = "No published post to repost yet.";
    return {};
  }
  return {best->id};
}

// New captions for a post's networks, reworded by the model; empty when it gave none back.
std::map<std::string, std::string> reworded(const integrations::AiProvider& ai, store::Db& db, std::int64_t post_id) {
  std::vector<std::pair<std::string, std::string>> versions;
  for (const auto& v : db.query("SELECT platform, data FROM post_variants WHERE post_id = ? ORDER BY position", {post_id})) {
    versions.emplace_back(v.text("platform"), autopilot::text_field(core::parse_object(v.text("data")), "caption"));
  }
  std::map<std::string, std::string> out;
  if (versions.empty()) return out;
  std::string user = "Reword each caption so it reads fresh, keeping its meaning, links, mentions and length:";
  for (std::size_t i = 0; i < versions.size(); ++i) {
    user += "\n" + std::to_string(i + 1) + ". (" + posts::network_label(versions[i].first) + ") " + versions[i].second;
  }
  const auto n = static_cast<std::int64_t>(versions.size());
  json::object schema{{"type", "object"},
                      {"properties", json::object{{"captions", json::object{{"type", "array"},
                                                                            {"minItems", n},
                                                                            {"maxItems", n},
                                                                            {"items", json::object{{"type", "string"}}}}}}},
                      {"required", json::array{"captions"}},
                      {"additionalProperties", false}};
  auto answer = ai.complete({{"system", "You refresh social media captions so a repost doesn't read as a duplicate."},
                             {"user", user}},
                            schema, "fresh_captions");
  if (!answer) return out;
  boost::system::error_code ec;
  auto v = json::parse(answer.value(), ec);
  const json::value* list = !ec && v.is_object() ? v.as_object().if_contains("captions") : nullptr;
  if (!list || !list->is_array()) return out;
  for (std::size_t i = 0; i < versions.size() && i < list->as_array().size(); ++i) {
    const auto& c = list->as_array()[i];
    if (!c.is_string() || c.as_string().empty()) continue;
    const auto* rules = posts::find_network(versions[i].first);
    out[versions[i].first] = autopilot::fit_caption(std::string(c.as_string()), rules ? rules->max_chars : 2000);
  }
  return out;
}

// Free posting slots: the workspace's posting schedule, else the rule's time day after day.
std::vector<std::string> free_slots(store::Db& db, const Rule& r, std::int64_t now, std::size_t count) {
  // The workspace's own posting schedule is tried first.
  auto settings = posts::workspace_settings(db, r.ws);
  auto next = posts::next_slots(db, r.ws, settings, core::TimePoint(seconds(now)), static_cast<int>(count));
  std::vector<std::string> out;
  for (const auto& s : next.slots) out.push_back(s.utc_iso);
  if (out.size() >= count) return out;
  std::set<std::string> taken;
  // Times already used by scheduled posts, so the fallback does not put two posts at one moment.
  for (const auto& row : db.query("SELECT scheduled_at FROM posts WHERE workspace_id = ? AND status = 'scheduled'"
                                  " AND deleted_at IS NULL AND scheduled_at > ?",
                                  {r.ws, iso_of(now)}))
    taken.insert(row.text(0));
  auto zone = autopilot::workspace_zone(db, r.ws);
  const auto minute = autopilot::minutes_of(autopilot::text_field(r.config, "time")).value_or(9 * 60);
  // Fallback: the rule's time (09:00 by default) in the workspace zone, one local day after
  // another, for at most 400 days, skipping times at or before now.
  for (auto day = autopilot::local_day(*zone, now); out.size() < count && day < autopilot::local_day(*zone, now) + 400; ++day) {
    posts::WallTime w = posts::civil_from_seconds(day * 86400);
    w.hour = minute / 60;
    w.minute = minute % 60;
    w.second = 0;
    auto at = zone->to_utc(w);
    if (at <= now) continue;
    auto iso = iso_of(at);
    // insert(...).second is false when the time is already taken.
    if (taken.insert(iso).second) out.push_back(iso);
  }
  return out;
}

}  // namespace

// Walks back from today, at most 32 days, to the latest day the interval allows, and answers that
// day's time when it is not after now; today's time not yet reached moves on to earlier days.
// Evergreen always runs daily; an empty interval counts as weekly, on the weekday the rule was
// created.
std::optional<std::int64_t> latest_rule_slot(const std::string& kind, const json::object& config, std::int64_t created_at,
                                             const posts::Zone& zone, std::int64_t now) {
  const int minute = autopilot::minutes_of(autopilot::text_field(config, "time")).value_or(9 * 60);
  auto interval = autopilot::text_field(config, "interval");
  if (kind == "evergreen") interval = "daily";
  const auto anchor = posts::civil_from_seconds(autopilot::local_day(zone, created_at) * 86400);
  const auto anchor_day = posts::days_from_civil(anchor.year, anchor.month, anchor.day);
  const auto today = autopilot::local_day(zone, now);
  for (auto day = today; day >= today - 32; --day) {
    posts::WallTime w = posts::civil_from_seconds(day * 86400);
    bool on = interval == "daily";
    // The double modulo keeps the result in 0–6 when the day is before the anchor: (−3 % 7 + 7) %
    // 7 = 4.
    if (interval == "weekly" || interval.empty()) on = ((day - anchor_day) % 7 + 7) % 7 == 0;
    if (interval == "monthly") {
      // The anchor's day of the month, or the month's last day when it is shorter.
      int last = static_cast<int>(posts::days_from_civil(w.month == 12 ? w.year + 1 : w.year, w.month % 12 + 1, 1) -
                                  posts::days_from_civil(w.year, w.month, 1));
      on = w.day == std::min(anchor.day, last);
    }
    if (!on) continue;
    w.hour = minute / 60;
    w.minute = minute % 60;
    w.second = 0;
    auto at = zone.to_utc(w);
    if (at <= now) return at;
  }
  return std::nullopt;
}

RuleRun run_rule(core::Services& svc, const Outside& out, std::int64_t ws, std::int64_t rule_id,
                 const std::optional<std::string>& slot) {
  RuleRun result;
  auto rule = load_rule(svc.store, ws, rule_id);
  if (!rule) return result;
  const auto now = svc.clock.now_text();
  auto ids = pick(svc.store, *rule, now, result.detail);
  std::map<std::int64_t, std::map<std::string, std::string>> captions;
  // Recurring rules never reword; the other kinds do when ai_refresh is set.
  const bool refresh = rule->kind != "recurring" && autopilot::bool_field(rule->config, "ai_refresh");
  if (!ids.empty() && refresh) {
    auto ai = integrations::make_ai_provider(out.settings.ai, out.http());
    if (!ai) {
      // Only reached when pick found posts, so it does not overwrite pick's own detail.
      result.detail = "Captions kept as they were: the AI provider is not configured on this server.";
    } else {
      for (auto id : ids) captions[id] = reworded(*ai, svc.store, id);
    }
  }
  auto slots = free_slots(svc.store, *rule, seconds_of(now), ids.size());
  bool claimed = true;
  result.created = svc.store.in_transaction([&](store::Transaction& tx) {
    // The insert affects one row only when this slot was not yet recorded; otherwise another pass
    // owns it and nothing is created.
    if (slot && tx.exec("INSERT INTO automation_runs (workspace_id, rule_id, slot, created_at) VALUES (?, ?, ?, ?)"
                        " ON CONFLICT (rule_id, slot) DO NOTHING",
                        {ws, rule_id, *slot, now}) != 1) {
      claimed = false;
      return 0;
    }
    int made = 0;
    if (!ids.empty()) {
      // The plan limit is checked for the whole batch before any copy is made.
      svc.limits.check(tx, "posts_per_month", ws, 0, static_cast<std::int64_t>(ids.size()));
      // Posts beyond the number of free slots are not copied on this run.
      for (std::size_t i = 0; i < ids.size() && i < slots.size(); ++i) {
        posts::RecycleOptions copy{.status = "scheduled", .scheduled_at = slots[i], .source = "automation",
                                   .captions = captions[ids[i]]};
        if (posts::recycle_copy(tx, ws, 0, ids[i], now, copy)) ++made;
      }
    }
    // last_run_at is updated even when no copy was made.
    tx.exec("UPDATE automation_rules SET last_run_at = ?, updated_at = ? WHERE id = ?", {now, now, rule_id});
    return made;
  });
  result.claimed_elsewhere = !claimed;
  if (result.created > 0) {
    // Wakes the publishing engine so the new scheduled copies are picked up.
    if (auto engine = publishing::PublishEngine::of(svc)) engine->wake();
  }
  return result;
}

// Answers how many rules this pass actually ran; slots claimed by another pass are not counted.
int run_due_rules(core::Services& svc, const Outside& out) {
  const auto now = duration_cast<seconds>(svc.clock.now().time_since_epoch()).count();
  int ran = 0;
  for (const auto& r : svc.store.query("SELECT id, workspace_id, kind, data, created_at FROM automation_rules WHERE enabled = 1")) {
    const auto id = r.integer("id"), ws = r.integer("workspace_id");
    auto config = autopilot::object_field(core::parse_object(r.text("data")), "config");
    auto zone = autopilot::workspace_zone(svc.store, ws);
    auto slot = latest_rule_slot(r.text("kind"), config, seconds_of(r.text("created_at")), *zone, now);
    // Skips a slot earlier than the rule's creation, so a new rule does not fire for a past time,
    // and skips slots older than the 6-hour grace.
    if (!slot || *slot < seconds_of(r.text("created_at")) || *slot < now - kLateGrace) continue;
    const auto slot_iso = iso_of(*slot);
    // A quick check before the AI work; the insert inside run_rule is what really guards the slot.
    if (svc.store.query_one("SELECT 1 FROM automation_runs WHERE rule_id = ? AND slot = ?", {id, slot_iso})) continue;
    try {
      if (!run_rule(svc, out, ws, id, slot_iso).claimed_elsewhere) ++ran;
    } catch (const std::exception& e) {
      // Over the plan's posts this month, or a store problem: this slot is given up (not retried
      // every pass) and the rule tries again at its next one.
      core::log_error("automation rule " + std::to_string(id) + ": " + e.what());
      // Records the slot as used so the failure is not repeated on every pass.
      svc.store.exec("INSERT INTO automation_runs (workspace_id, rule_id, slot, created_at) VALUES (?, ?, ?, ?)"
                     " ON CONFLICT (rule_id, slot) DO NOTHING",
                     {ws, id, slot_iso, svc.clock.now_text()});
    }
  }
  return ran;
}

}  // namespace ztv::api::automation
