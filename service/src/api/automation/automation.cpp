/*
 * Serves the workspace routes that list, create, replace, toggle, run and delete automation rules,
 * kept in automation_rules through a core::RecordSet. Create and replace rebuild the request with
 * normalised, which checks each field and fills config with every member, before the record helper
 * writes it. find_rule, like the filter in list, scopes a rule to the workspace and the caller's
 * brands, so a rule outside them looks missing. "Run now" hands the rule to automation::run_rule
 * without a slot. The migration also creates automation_runs, where each scheduled slot a rule has
 * used is recorded.
 */
#include "api/automation/automation.h"

#include "api/approvals/brand_scope.h"
#include "api/autopilot/schedule.h"
#include "api/automation/rules_run.h"
#include "core/auth.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/json_body.h"
#include "core/records.h"

namespace ztv::api {
namespace {

namespace json = boost::json;
using http::Response;
using OutsidePtr = std::shared_ptr<const Outside>;

// The same 404 text is given for a missing rule and for a rule outside the caller's brands.
constexpr const char* kMissing = "Automation rule not found.";

// Built once on first use. Fields marked column get their own columns; config is kept in the data
// JSON that rules_run reads. Writing and deleting need publisher rank.
const core::RecordSet& rules() {
  static const core::RecordSet set({.table = "automation_rules",
                                    .fields = {{.name = "kind", .required = true, .column = true,
                                                .choices = {"recurring", "evergreen", "repost_top"}},
                                               {.name = "name", .max_length = 120, .default_value = json::value("")},
                                               {.name = "brand_id", .type = core::FieldType::integer, .column = true},
                                               {.name = "enabled", .type = core::FieldType::boolean, .column = true,
                                                .default_value = json::value(true)},
                                               {.name = "last_run_at", .column = true, .read_only = true},
                                               {.name = "config", .type = core::FieldType::object}},
                                    .write_rank = core::Rank::publisher,
                                    .delete_rank = core::Rank::publisher,
                                    .noun = "Automation rule"});
  return set;
}

// The rule's settings with every member present, checked (422 names `config.<member>`).
json::object read_config(store::Db& db, std::int64_t ws, const std::string& kind, const core::JsonBody& body) {
  // A missing config is treated as empty, so every member falls back to its default below.
  const json::object given = body.optional_object("config") ? *body.optional_object("config") : json::object{};
  core::JsonBody c(given);
  json::object out;
  auto interval = c.optional_choice("interval", {"daily", "weekly", "monthly"});
  out["interval"] = interval.value_or("weekly");
  auto time = c.optional_text("time", {.max = 5, .min = 1}).value_or("09:00");
  // The time must parse as minutes of the day; "25:00" or "9am" give a 422 on config.time.
  if (!autopilot::minutes_of(time)) invalid("config.time", "must be a time like 09:00.");
  out["time"] = time;
  // Returns the fallback when the key is absent; otherwise the value must be an int64 between lo
  // and hi. Example: max_per_day 0 is refused with "from 1 to 10".
  auto number = [&](const char* key, std::int64_t lo, std::int64_t hi, std::int64_t fallback) {
    if (!c.has(key)) return fallback;
    auto* v = given.if_contains(key);
    if (!v->is_int64() || v->as_int64() < lo || v->as_int64() > hi)
      invalid(std::string("config.") + key, "must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) + ".");
    return v->as_int64();
  };
  out["cadence_days"] = number("cadence_days", 1, 365, 30);
  out["max_per_day"] = number("max_per_day", 1, 10, 3);
  // post_id is range-checked first, then must name an undeleted post of this workspace.
  auto post = c.has("post_id") ? std::optional(number("post_id", 1, INT64_MAX, 0)) : std::nullopt;
  if (post && !db.query_one("SELECT id FROM posts WHERE workspace_id = ? AND id = ? AND deleted_at IS NULL", {ws, *post}))
    invalid("config.post_id", "is not a post of this workspace.");
  if (kind == "recurring" && !post) invalid("config.post_id", "is required: pick the post to repeat.");
  // Every member is written, null when no post is given, so readers never meet a missing key.
  out["post_id"] = post ? json::value(*post) : json::value(nullptr);
  out["ai_refresh"] = c.optional_boolean("ai_refresh").value_or(true);
  return out;
}

// The request as the record helper stores it: fields checked, config normalised.
core::JsonBody normalised(store::Db& db, const core::Membership& m, const core::JsonBody& body, const std::string& kind) {
  // The request is rebuilt from scratch, so a PUT is a full replacement: a member left out goes
  // back to its default.
  json::object o;
  o["kind"] = kind;
  o["name"] = body.optional_text("name", {.max = 120, .min = 0}).value_or("");
  auto brand = approvals::read_brand(db, m, body);
  o["brand_id"] = brand ? json::value(*brand) : json::value(nullptr);
  // enabled is only set when sent; otherwise the record helper's value applies.
  if (auto enabled = body.optional_boolean("enabled")) o["enabled"] = *enabled;
  o["config"] = read_config(db, m.workspace_id, kind, body);
  return core::JsonBody(o);
}

json::object rule_json(json::object r) {
  // Keeps workspace_id out of every answer.
  r.erase("workspace_id");
  return r;
}

std::optional<json::object> find_rule(store::Db& db, const core::Membership& m, std::int64_t id) {
  auto r = rules().get(db, m.workspace_id, id);
  if (!r) return std::nullopt;
  // A null brand_id is passed as nullopt to brand_allowed.
  auto brand = r->at("brand_id").is_int64() ? std::optional(r->at("brand_id").as_int64()) : std::nullopt;
  if (!approvals::brand_allowed(m, brand)) return std::nullopt;
  return r;
}

Response list(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::viewer);
  json::array out;
  // Uses the same brand filter as find_rule, so the list holds exactly the rules the other routes
  // accept.
  for (auto& r : rules().list(ctx.svc.store, m.workspace_id)) {
    auto& o = r.as_object();
    auto brand = o.at("brand_id").is_int64() ? std::optional(o.at("brand_id").as_int64()) : std::nullopt;
    if (approvals::brand_allowed(m, brand)) out.push_back(rule_json(o));
  }
  return Response::json(out);
}

Response create(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::publisher);
  auto body = core::JsonBody::parse(ctx);
  auto kind = body.choice("kind", {"recurring", "evergreen", "repost_top"});
  auto& svc = ctx.svc;
  // normalised runs inside the transaction, so the post check and the insert see the same data.
  auto rule = svc.store.in_transaction([&](store::Transaction& tx) {
    return rules().create(tx, m.workspace_id, normalised(tx, m, body, kind), svc.clock.now_text());
  });
  return Response::json(rule_json(rule), 201);
}

Response replace(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::publisher);
  auto id = ctx.id_param("ruleId");
  auto body = core::JsonBody::parse(ctx);
  auto& svc = ctx.svc;
  auto rule = svc.store.in_transaction([&](store::Transaction& tx) {
    auto old = find_rule(tx, m, id);
    if (!old) not_found(kMissing);
    // Without kind in the body the stored kind is kept; every other field is still rebuilt by
    // normalised.
    auto kind = body.has("kind") ? body.choice("kind", {"recurring", "evergreen", "repost_top"})
                                 : std::string(old->at("kind").as_string());
    return *rules().update(tx, m.workspace_id, id, normalised(tx, m, body, kind), svc.clock.now_text());
  });
  return Response::json(rule_json(rule));
}

Response toggle(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::publisher);
  auto id = ctx.id_param("ruleId");
  auto& svc = ctx.svc;
  auto rule = svc.store.in_transaction([&](store::Transaction& tx) {
    if (!find_rule(tx, m, id)) not_found(kMissing);
    // 1 − enabled flips 1 to 0 and 0 to 1; the rule is then read back to answer its new state.
    tx.exec("UPDATE automation_rules SET enabled = 1 - enabled, updated_at = ? WHERE id = ?", {svc.clock.now_text(), id});
    return *rules().get(tx, m.workspace_id, id);
  });
  return Response::json(rule_json(rule));
}

Response run(Context& ctx, const OutsidePtr& out) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::publisher);
  auto id = ctx.id_param("ruleId");
  if (!find_rule(ctx.svc.store, m, id)) not_found(kMissing);
  // No slot is passed, so a manual run claims nothing in automation_runs and does not block the
  // timer's next slot.
  auto r = automation::run_rule(ctx.svc, *out, m.workspace_id, id, std::nullopt);
  return Response::json(json::object{{"created", r.created}, {"detail", r.detail}});
}

Response remove(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::publisher);
  auto id = ctx.id_param("ruleId");
  ctx.svc.store.in_transaction([&](store::Transaction& tx) {
    if (!find_rule(tx, m, id)) not_found(kMissing);
    // The run records go first, since automation_runs.rule_id has no cascade from the rule.
    tx.exec("DELETE FROM automation_runs WHERE rule_id = ?", {id});
    (void)rules().remove(tx, m.workspace_id, id);
  });
  return Response::no_content();
}

}  // namespace

store::MigrationSet automation_migrations() {
  // The rules table comes from the record definition; the unique (rule_id, slot) index is what
  // lets each slot be claimed once.
  return {"automation",
          {{1, rules().create_table_sql() + R"(
CREATE INDEX automation_rules_enabled ON automation_rules(enabled);
CREATE TABLE automation_runs (
  workspace_id BIGINT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  rule_id BIGINT NOT NULL,
  slot TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE UNIQUE INDEX automation_runs_slot ON automation_runs(rule_id, slot);
)"}}};
}

void register_automation_routes(http::Router& r, core::Services& svc) {
  // One Outside is made at registration and shared by every run request through the captured
  // pointer.
  auto out = Outside::make(svc.config);
  const std::string base = "/api/workspaces/{workspaceId}/automation/rules";
  r.get(base, list);
  r.post(base, create);
  r.put(base + "/{ruleId}", replace);
  r.post(base + "/{ruleId}/toggle", toggle);
  r.post(base + "/{ruleId}/run", [out](Context& ctx) { return run(ctx, out); });
  r.del(base + "/{ruleId}", remove);
}

}  // namespace ztv::api
