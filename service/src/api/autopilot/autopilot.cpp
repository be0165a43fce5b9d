/*
 * Serves the autopilot HTTP calls for a workspace: reading and saving per-brand settings, one-off
 * runs, sample previews, queued plan and fill-gaps runs with their status, voice analysis of a
 * website, immediate post generation, stats, and the stored generated images. Workspace handlers
 * first check membership at a rank, viewer to read and publisher to change or start work, then
 * read the body. Most handlers that need the AI provider call require_ai before writing anything,
 * so a missing provider stops them before work starts. register_autopilot_routes defines the run
 * jobs, shares one Outside across the handlers and starts a ticker that calls run_automation_pass.
 */
#include "api/approvals/notices.h"
#include "api/autopilot/autopilot.h"

#include <charconv>
#include <cstdio>
#include <mutex>

#include "api/approvals/brand_scope.h"
#include "api/automation/rules_run.h"
#include "api/autopilot/config.h"
#include "api/autopilot/generate.h"
#include "api/autopilot/run_parts.h"
#include "api/autopilot/runs.h"
#include "api/autopilot/schedule.h"
#include "api/autopilot/stats.h"
#include "api/posts/networks.h"
#include "api/sources/source_store.h"
#include "core/ticker.h"
#include "core/auth.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/crypto.h"
#include "core/errors.h"
#include "core/json_body.h"
#include "core/json_util.h"
#include "core/limits.h"
#include "core/log.h"
#include "integrations/brand_analysis.h"
#include "integrations/crawler.h"

namespace ztv::api {
namespace {

namespace json = boost::json;
using http::Response;
using namespace autopilot;
using OutsidePtr = std::shared_ptr<const Outside>;

// Builds the provider from the Outside's AI settings and HTTP client, and calls unavailable with
// the not-configured message when none comes back. Callers use it as a gate: run and start throw
// the pointer away and keep only this failure path.
std::unique_ptr<integrations::AiProvider> require_ai(const Outside& out) {
  auto ai = integrations::make_ai_provider(out.settings.ai, out.http());
  if (!ai) unavailable(integrations::ai_not_configured().message);
  return ai;
}

// Gives the next slot of the settings' schedule in the workspace's zone, counted from the service
// clock in whole seconds. A disabled config, or a schedule with no next slot, gives an empty
// string, which config_json turns into null.
std::string next_run_of(core::Services& svc, const Config& c) {
  if (!c.enabled) return "";
  auto zone = workspace_zone(svc.store, c.workspace_id);
  auto now = std::chrono::duration_cast<std::chrono::seconds>(svc.clock.now().time_since_epoch()).count();
  auto slot = next_slot(schedule_of(c.record), *zone, now);
  return slot ? core::iso_time(core::TimePoint(std::chrono::seconds(slot->utc))) : "";
}

// load_config answers defaults when no row exists, so a brand whose settings were never saved
// still gets a full answer.
Response get_config(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::viewer);
  auto brand = approvals::query_brand(ctx, ctx.svc.store, m);
  auto c = load_config(ctx.svc.store, m.workspace_id, brand);
  return Response::json(config_json(c, next_run_of(ctx.svc, c)));
}

// Unlike get_config, this lists only saved rows, and it drops those whose brand the member may not
// see, so it can be shorter than list_configs.
Response get_configs(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::viewer);
  json::array out;
  for (const auto& c : list_configs(ctx.svc.store, m.workspace_id)) {
    if (approvals::brand_allowed(m, c.brand_id)) out.push_back(config_json(c, next_run_of(ctx.svc, c)));
  }
  return Response::json(out);
}

Response put_config(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::publisher);
  auto body = core::JsonBody::parse(ctx);
  auto& svc = ctx.svc;
  // save_config inserts, locks and updates the row; the transaction makes those steps land
  // together.
  auto c = svc.store.in_transaction(
      [&](store::Transaction& tx) { return save_config(tx, m, body, svc.clock.now_text()); });
  return Response::json(config_json(c, next_run_of(svc, c)));
}

Response run(Context& ctx, const OutsidePtr& out) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::publisher);
  auto& svc = ctx.svc;
  auto brand = approvals::query_brand(ctx, svc.store, m);
  // Without a provider the answer is the same whatever the run would have found to do.
  (void)require_ai(*out);
  auto c = load_config(svc.store, m.workspace_id, brand);
  // The run is started by the member, and its four result fields are passed through unchanged.
  auto r = run_now(svc, *out, c, m.user_id);
  return Response::json(json::object{
      {"skipped", r.skipped}, {"detail", r.detail}, {"created", r.created}, {"auto_published", r.auto_published}});
}

// The networks a request names, each one Zentrova can post to.
std::vector<std::string> read_platforms(const core::JsonBody& body, std::size_t max) {
  // Entries are lowercased and checked against the known networks, and repeats are dropped in
  // first-seen order, so ["A", "a"] gives just "a". `max` caps the array length: preview passes 2,
  // start and generate pass 20. An absent array gives an empty list; preview and generate reject
  // that, while start accepts it.
  std::vector<std::string> out;
  if (const auto* list = body.optional_array("platforms", max)) {
    for (const auto& p : *list) {
      auto id = core::lower(core::check_text(p, "platforms", {.max = 40, .min = 1}));
      if (!posts::find_network(id)) invalid("platforms", "\"" + id + "\" is not a network Zentrova can post to.");
      if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
    }
  }
  return out;
}

// Writes nothing. It asks the provider for 1 to 3 posts on at most two networks, then flattens
// each post's variants into one sample per network caption.
Response preview(Context& ctx, const OutsidePtr& out) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::publisher);
  auto& svc = ctx.svc;
  auto body = core::JsonBody::parse(ctx);
  auto brand = approvals::read_brand(svc.store, m, body);
  auto platforms = read_platforms(body, 2);
  if (platforms.empty()) invalid("platforms", "must name at least one network.");
  auto per = static_cast<int>(body.optional_integer("per_platform", {.min = 1, .max = 3}).value_or(1));
  auto ai = require_ai(*out);
  auto c = load_config(svc.store, m.workspace_id, brand);
  // The saved guidance is used only when the body gives none.
  auto guidance = body.optional_text("guidance", {.max = 1000, .min = 0}).value_or(text_field(c.record, "guidance"));
  GenRequest req{.platforms = platforms, .posts = per, .guidance = guidance,
                 .kinds = kinds_for(object_field(c.record, "content_mix"), per)};
  auto written = generate_posts(*ai, load_voice(svc.store, m.workspace_id, brand), req);
  if (!written) unavailable(written.error().message);
  json::array samples;
  for (const auto& p : written.value()) {
    for (const auto& v : p.variants) {
      json::array tags;
      for (const auto& t : v.hashtags) tags.emplace_back(t);
      samples.push_back(json::object{{"platform", v.platform}, {"caption", v.caption}, {"hashtags", tags}});
    }
  }
  return Response::json(json::object{{"samples", samples}});
}

Response start(Context& ctx, const OutsidePtr& out, const std::string& kind) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::publisher);
  auto& svc = ctx.svc;
  auto body = core::JsonBody::parse(ctx);
  auto brand = approvals::read_brand(svc.store, m, body);
  PlanRequest req;
  req.kind = kind;
  // A plan needs horizon_days. A fill takes either an `until` day or horizon_days, which defaults
  // to 14.
  if (kind == "plan") {
    req.horizon_days = static_cast<int>(body.integer("horizon_days", {.min = 1, .max = 90}));
  } else {
    req.platforms = read_platforms(body, 20);
    if (auto until = body.optional_text("until", {.max = 10, .min = 1})) {
      int y = 0, mo = 0, d = 0;
      // The text must be exactly ten characters, scan as three numbers, and parse as UTC midnight,
      // so a well-shaped but impossible day is still rejected.
      if (until->size() != 10 || std::sscanf(until->c_str(), "%4d-%2d-%2d", &y, &mo, &d) != 3 ||
          !core::parse_iso_time(*until + "T00:00:00Z"))
        invalid("until", "must be a date like 2025-01-31.");
      // Both bounds are ten-character year-month-day strings like `until`, so comparing the text
      // orders them the same way as the dates. `last` is the day 90 days after the service clock's
      // now.
      auto today = svc.clock.now_text().substr(0, 10);
      auto last = core::iso_time(svc.clock.now() + std::chrono::hours(24 * 90)).substr(0, 10);
      if (*until < today) invalid("until", "is in the past. Pick today or a later day.");
      if (*until > last) invalid("until", "is more than 90 days ahead.");
      req.until = *until;
    } else {
      req.horizon_days = static_cast<int>(body.optional_integer("horizon_days", {.min = 1, .max = 90}).value_or(14));
    }
  }
  (void)require_ai(*out);
  auto started = start_plan(svc, m.workspace_id, brand, req);
  // 202 with status queued; `joined` passes on what start_plan reported.
  return Response::json(json::object{{"id", started.run_id}, {"joined", started.joined}, {"status", "queued"}}, 202);
}

Response plan_status(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::viewer);
  // The run is looked up within the member's workspace, so a run id from another workspace answers
  // not found.
  auto r = ctx.svc.store.query_one(
      "SELECT id, kind, status, created, detail, data FROM autopilot_runs WHERE workspace_id = ? AND id = ?",
      {m.workspace_id, ctx.id_param("runId")});
  if (!r) not_found("Plan not found.");
  auto data = core::parse_object(r->text("data"));
  return Response::json(json::object{{"id", r->integer("id")},
                                     {"kind", r->text("kind")},
                                     {"status", r->text("status")},
                                     {"created", r->integer("created")},
                                     {"detail", r->text("detail")},
                                     {"progress", object_field(data, "progress")}});
}

// The address is normalised and checked. If its host is a literal IP that the HTTP address
// settings do not permit, it is rejected before any request is made.
Response analyze(Context& ctx, const OutsidePtr& out) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::publisher);
  auto& svc = ctx.svc;
  auto body = core::JsonBody::parse(ctx);
  auto url = integrations::normalize_site_url(body.text("url", {.max = 2048, .min = 1}));
  if (!url) invalid("url", "must be a website address (" + url.error().message + ")");
  auto host = integrations::check_web_url(url.value());
  if (!host) invalid("url", "must be a website address (" + host.error().message + ")");
  if (integrations::IpRange::parse(host.value()) && !out->settings.http.addresses.permits_literal(host.value()))
    invalid("url", "points to a private or local network address, which can't be read.");
  auto ai = require_ai(*out);
  auto options = out->settings.crawl;
  // A copy of the crawl settings, capped at five pages for this call only.
  options.max_pages = 5;
  auto site = integrations::crawl_site(out->http(), url.value(), options);
  if (!site) {
    // A blocked address found during the crawl is the caller's input error; any other crawl
    // failure answers 502.
    if (site.error().code == "blocked_address") invalid("url", site.error().message);
    fail(502, "Couldn't read that website: " + site.error().message);
  }
  auto analysis = integrations::analyze_brand(*ai, site.value());
  if (!analysis) unavailable(analysis.error().message);
  const auto& p = analysis.value().profile;
  auto strings = [](const std::vector<std::string>& list) { return json::array(list.begin(), list.end()); };
  json::object profile{{"brand_name", p.brand_name},       {"industry", p.industry},   {"audience", p.audience},
                       {"tone", p.tone},                   {"key_messages", strings(p.key_messages)},
                       {"keywords", strings(p.keywords)}};
  json::array pillars;
  for (const auto& pl : analysis.value().pillars) pillars.push_back(json::object{{"name", pl.name}, {"description", pl.description}});
  const auto now = svc.clock.now_text();
  // One voice per workspace, keyed by workspace id and with no brand, so each analysis replaces
  // the last.
  svc.store.exec("INSERT INTO autopilot_voice (workspace_id, url, profile, pillars, updated_at) VALUES (?, ?, ?, ?, ?)"
                 " ON CONFLICT (workspace_id) DO UPDATE SET url = excluded.url, profile = excluded.profile,"
                 " pillars = excluded.pillars, updated_at = excluded.updated_at",
                 {m.workspace_id, url.value(), core::to_json(profile), core::to_json(pillars), now});
  return Response::json(json::object{{"profile", profile}, {"pillars", pillars}});
}

Response generate(Context& ctx, const OutsidePtr& out) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::publisher);
  auto& svc = ctx.svc;
  auto body = core::JsonBody::parse(ctx);
  auto asked = read_platforms(body, 20);
  if (asked.empty()) invalid("platforms", "must name at least one network.");
  auto per = static_cast<int>(body.optional_integer("per_platform", {.min = 1, .max = 5}).value_or(1));
  // Only requested networks that have a connected account are kept, in the order asked.
  auto connected = approvals::connected_networks(svc.store, m.workspace_id, std::nullopt);
  std::vector<std::string> platforms;
  for (const auto& p : asked) {
    if (std::find(connected.begin(), connected.end(), p) != connected.end()) platforms.push_back(p);
  }
  if (platforms.empty()) invalid("platforms", "must name networks with a connected account. Connect one in Brands → Accounts.");
  auto ai = require_ai(*out);
  // This first check uses the requested count before the provider is called. The one inside the
  // transaction re-checks with the number of posts actually written, in the same transaction as
  // the insert.
  svc.limits.check(svc.store, "posts_per_month", m.workspace_id, m.user_id, per);
  GenRequest req{.platforms = platforms, .posts = per};
  auto written = generate_posts(*ai, load_voice(svc.store, m.workspace_id, std::nullopt), req);
  if (!written) unavailable(written.error().message);
  auto ids = svc.store.in_transaction([&](store::Transaction& tx) {
    svc.limits.check(tx, "posts_per_month", m.workspace_id, m.user_id, static_cast<std::int64_t>(written.value().size()));
    // The posts are written as pending_approval with source "autopilot"; the review notice is sent
    // only after the commit, with the count written.
    return write_posts(tx, m.workspace_id, m.user_id, std::nullopt, written.value(), {{"pending_approval", std::nullopt}},
                       "autopilot", std::nullopt, svc.clock.now_text());
  });
  approvals::send_review_waiting(svc, m.workspace_id, static_cast<std::int64_t>(ids.size()), std::nullopt, "The autopilot");
  return Response::json(json::object{{"created", static_cast<std::int64_t>(ids.size())}});
}

Response stats(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::viewer);
  auto brand = approvals::query_brand(ctx, ctx.svc.store, m);
  int days = 90;
  if (auto q = ctx.req.query_value("days")) {
    // from_chars must consume the whole value, so "30d" is rejected even though it starts with 30.
    // Without the parameter, days stays at 90.
    auto [p, ec] = std::from_chars(q->data(), q->data() + q->size(), days);
    if (ec != std::errc() || p != q->data() + q->size() || days < 1 || days > 366)
      invalid("days", "must be a whole number of days from 1 to 366.");
  }
  return Response::json(autopilot_stats(ctx.svc.store, m.workspace_id, brand, ctx.svc.clock.now(), days));
}

Response generated_image(Context& ctx) {
  // The file name must end in ".png", and the rest is the token, so "abc.png" looks up token
  // "abc".
  std::string name(ctx.req.param("file"));
  if (!name.ends_with(".png")) not_found("Image not found.");
  auto token = name.substr(0, name.size() - 4);
  auto r = ctx.svc.store.query_one("SELECT content_type, data FROM generated_images WHERE token = ?", {token});
  if (!r) not_found("Image not found.");
  auto bytes = core::base64_decode(r->text("data"));
  // Stored data that fails to decode from base64 answers not found, just like a missing token.
  if (!bytes) not_found("Image not found.");
  auto answer = Response::text(std::move(*bytes), r->text("content_type"));
  answer.set_header("Cache-Control", "public, max-age=31536000, immutable");
  return answer;
}


}  // namespace

store::MigrationSet autopilot_migrations() {
  // brand_key holds the brand as a number, and from_row reads 0 as all brands; the unique index
  // allows one config per workspace and key. run_key is unique per workspace, and autopilot_voice
  // has one row per workspace.
  return {"autopilot",
          {{1, R"(
CREATE TABLE autopilot_configs (
  id {{id}},
  workspace_id BIGINT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  brand_key BIGINT NOT NULL,
  enabled BIGINT NOT NULL DEFAULT 0,
  armed_at TEXT NOT NULL DEFAULT '',
  data TEXT NOT NULL DEFAULT '{}',
  last_run_at TEXT NOT NULL DEFAULT '',
  last_detail TEXT NOT NULL DEFAULT '',
  notified_detail TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE UNIQUE INDEX autopilot_configs_key ON autopilot_configs(workspace_id, brand_key);
CREATE INDEX autopilot_configs_enabled ON autopilot_configs(enabled);
CREATE TABLE autopilot_runs (
  id {{id}},
  workspace_id BIGINT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  run_key TEXT NOT NULL,
  kind TEXT NOT NULL,
  config_id BIGINT,
  brand_key BIGINT NOT NULL DEFAULT 0,
  slot TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL,
  job_id BIGINT,
  created BIGINT NOT NULL DEFAULT 0,
  detail TEXT NOT NULL DEFAULT '',
  data TEXT NOT NULL DEFAULT '{}',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE UNIQUE INDEX autopilot_runs_key ON autopilot_runs(workspace_id, run_key);
CREATE TABLE autopilot_voice (
  workspace_id BIGINT PRIMARY KEY REFERENCES workspaces(id) ON DELETE CASCADE,
  url TEXT NOT NULL,
  profile TEXT NOT NULL,
  pillars TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE generated_images (
  id {{id}},
  workspace_id BIGINT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  token TEXT NOT NULL UNIQUE,
  content_type TEXT NOT NULL,
  data TEXT NOT NULL,
  created_at TEXT NOT NULL
);
)"}}};
}

AutomationPass run_automation_pass(core::Services& svc) {
  // Each pass builds its own Outside and runs its three steps in order, reporting the counts.
  auto out = Outside::make(svc.config);
  AutomationPass pass;
  pass.runs_queued = enqueue_due_runs(svc);
  pass.rules_run = automation::run_due_rules(svc, *out);
  pass.sources_polled = sources::poll_due_sources(svc, *out).polled;
  return pass;
}

void register_autopilot_routes(http::Router& r, core::Services& svc) {
  // The handlers share this one Outside. The ticker's callback captures svc by reference, so svc
  // must outlive the router.
  auto out = Outside::make(svc.config);
  define_run_jobs(svc, out);
  // The automation's timed work; owned by the routes, so it stops with them.
  auto timer = std::make_shared<core::Ticker>(
      "automation timer", core::seconds_setting(svc.config, "automation-check-seconds", std::chrono::seconds(30)),
      [&svc] { (void)run_automation_pass(svc); });
  const std::string base = "/api/workspaces/{workspaceId}/autopilot";
  r.get(base + "/config", get_config);
  r.get(base + "/configs", get_configs);
  // Capturing the timer here is what keeps the ticker alive; put_config itself never uses it.
  r.put(base + "/config", [timer](Context& ctx) { return put_config(ctx); });
  r.post(base + "/run", [out](Context& ctx) { return run(ctx, out); });
  r.post(base + "/preview", [out](Context& ctx) { return preview(ctx, out); });
  r.post(base + "/plan", [out](Context& ctx) { return start(ctx, out, "plan"); });
  r.post(base + "/fill-gaps", [out](Context& ctx) { return start(ctx, out, "fill"); });
  r.get(base + "/plans/{runId}", plan_status);
  r.get(base + "/stats", stats);
  r.post(base + "/analyze", [out](Context& ctx) { return analyze(ctx, out); });
  r.post(base + "/generate", [out](Context& ctx) { return generate(ctx, out); });
  r.get("/api/generated/{file}", generated_image);
}

}  // namespace ztv::api
