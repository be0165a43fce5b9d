// Plans ("Plan a week / a month") and fill-gaps (the calendar's "Fill gaps"): jobs that write
// posts into the free slots of a horizon. A slot that already holds a post of that brand for a
// network is left alone for that network, so planning twice fills, never doubles, and a job that
// stopped half way continues where it was when it runs again.
#include <cstdio>
#include <map>
#include <set>

#include "api/approvals/notices.h"
#include "api/approvals/brand_scope.h"
#include "api/autopilot/run_parts.h"
#include "api/autopilot/runs.h"
#include "api/autopilot/schedule.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/json_util.h"
#include "core/limits.h"
#include "core/log.h"
#include "core/notify.h"
#include "api/publishing/engine.h"

namespace ztv::api::autopilot {
namespace {

namespace json = boost::json;
using namespace std::chrono;

// Consecutive units with the same brand and networks go to the model together, up to this many per
// call.
constexpr int kChunk = 5;  // posts per request to the model

// Slot times are rendered by this for both query bounds and map keys; plan_units finds a slot's
// posts only when the stored scheduled_at text matches it exactly.
std::string iso_of(std::int64_t s) { return core::iso_time(core::TimePoint(seconds(s))); }

// Posts of one brand at one instant, for some networks.
struct Unit {
  std::optional<std::int64_t> brand;
  std::int64_t at = 0;
  std::vector<std::string> networks;
};

// Networks already holding a post of this brand, per instant (plan) or per local day (fill).
std::map<std::string, std::map<std::string, int>> existing(store::Db& db, std::int64_t ws, std::optional<std::int64_t> brand,
                                                           const std::string& from, const std::string& to,
                                                           const posts::Zone* by_day) {
  // Counts variants per network; the range excludes from and includes to; rejected and deleted
  // posts do not count, so their slots are filled again; a null brand matches only posts without a
  // brand.
  std::string sql =
      "SELECT p.scheduled_at, v.platform FROM posts p JOIN post_variants v ON v.post_id = p.id WHERE p.workspace_id = ?"
      " AND p.deleted_at IS NULL AND p.status <> 'rejected' AND p.scheduled_at > ? AND p.scheduled_at <= ?";
  store::Params params{ws, from, to};
  if (brand) {
    sql += " AND p.brand_id = ?";
    params.emplace_back(*brand);
  } else {
    sql += " AND p.brand_id IS NULL";
  }
  std::map<std::string, std::map<std::string, int>> out;
  for (const auto& r : db.query(sql, params)) {
    std::string key = r.text(0);
    // Fill keys by local day number instead of the timestamp; rows whose time does not parse are
    // ignored.
    if (by_day) {
      auto t = core::parse_iso_time(key);
      if (!t) continue;
      key = std::to_string(local_day(*by_day, duration_cast<seconds>(t->time_since_epoch()).count()));
    }
    ++out[key][r.text(1)];
  }
  return out;
}

// For a slot of slot.posts posts, unit j takes a network only while that network holds j or fewer
// posts there. Example: 2 posts, mastodon already has 1, another network none: unit 0 gets only
// the other network, unit 1 gets both.
std::vector<Unit> plan_units(store::Db& db, const Config& c, const Target& t, const posts::Zone& zone, std::int64_t now,
                             std::int64_t end) {
  std::vector<Unit> units;
  auto have = existing(db, c.workspace_id, t.brand, iso_of(now), iso_of(end), nullptr);
  for (const auto& slot : slots_between(schedule_of(c.record), zone, now, end)) {
    // operator[] gives an empty map for a slot with no posts, which admits every network.
    const auto& at = have[iso_of(slot.utc)];
    for (int j = 0; j < slot.posts; ++j) {
      Unit u{t.brand, slot.utc, {}};
      for (const auto& n : t.platforms) {
        auto it = at.find(n);
        if (it == at.end() || it->second <= j) u.networks.push_back(n);
      }
      if (!u.networks.empty()) units.push_back(std::move(u));
    }
  }
  return units;
}

std::vector<Unit> fill_units(store::Db& db, const Config& c, const Target& t, const posts::Zone& zone, std::int64_t now,
                             std::int64_t end) {
  std::vector<Unit> units;
  const auto sched = schedule_of(c.record);
  // The query is widened by a day on each side so that the first and last local days are counted
  // in full.
  auto have = existing(db, c.workspace_id, t.brand, iso_of(now - 86400), iso_of(end + 86400), &zone);
  for (auto day = local_day(zone, now); day <= local_day(zone, end); ++day) {
    posts::WallTime w = posts::civil_from_seconds(day * 86400);
    if (!sched.days[static_cast<std::size_t>((w.weekday + 6) % 7)]) continue;
    // Fill writes at the schedule's first time of day, in minutes since midnight (570 is 09:30);
    // the schedule must have at least one time.
    w.hour = sched.times.front() / 60;
    w.minute = sched.times.front() % 60;
    w.second = 0;
    auto at = zone.to_utc(w);
    // A day whose slot is already past or beyond the horizon is skipped, so today counts only when
    // its time is still ahead.
    if (at <= now || at > end) continue;
    const auto& on_day = have[std::to_string(day)];
    Unit u{t.brand, at, {}};
    for (const auto& n : t.platforms) {
      if (!on_day.contains(n)) u.networks.push_back(n);
    }
    if (!u.networks.empty()) units.push_back(std::move(u));
  }
  return units;
}

std::vector<std::string> strings_of(const json::object& o, const char* key) {
  std::vector<std::string> out;
  if (auto* v = o.if_contains(key); v && v->is_array()) {
    for (const auto& s : v->as_array()) {
      if (s.is_string()) out.emplace_back(s.as_string());
    }
  }
  return out;
}

// The end of the horizon: `until`'s day in the zone, else now plus the horizon.
std::int64_t horizon_end(const json::object& req, const posts::Zone& zone, std::int64_t now) {
  // "YYYY-MM-DD" ends at the last second of that day in the zone (the next midnight in UTC minus
  // one); otherwise horizon_days from now, 7 when absent or not an integer.
  auto until = text_field(req, "until");
  int y = 0, m = 0, d = 0;
  if (until.size() == 10 && std::sscanf(until.c_str(), "%4d-%2d-%2d", &y, &m, &d) == 3) {
    posts::WallTime next = posts::civil_from_seconds((posts::days_from_civil(y, m, d) + 1) * 86400);
    return zone.to_utc(next) - 1;
  }
  std::int64_t days = 7;
  if (auto* v = req.if_contains("horizon_days"); v && v->is_int64()) days = v->as_int64();
  return now + days * 86400;
}

struct PlanRun {
  std::int64_t id = 0;
  std::int64_t ws = 0;
  std::string kind;
  // 0 for all brands.
  std::int64_t brand_key = 0;
  json::object data;
};

// Rewrites run_key with the run id, so it no longer equals "kind:brand_key" and start_plan's ON
// CONFLICT no longer finds this run.
void finish(core::Services& svc, const PlanRun& run, const std::string& status, int created, const std::string& detail) {
  // Frees the brand's "one at a time" key, so the next request starts a new plan.
  svc.store.exec("UPDATE autopilot_runs SET status = ?, created = ?, detail = ?, run_key = ?, updated_at = ? WHERE id = ?",
                 {status, created, detail, run.kind + ":" + std::to_string(run.brand_key) + ":" + std::to_string(run.id),
                  svc.clock.now_text(), run.id});
}

void tell(core::Services& svc, const PlanRun& run, int created, const std::string& problem, bool scheduled) {
  std::string title, body;
  const auto days = run.data.contains("horizon_days") ? run.data.at("horizon_days").as_int64() : 0;
  // A horizon of 30 days reads as "month", 7 as "week", any other as "calendar".
  const std::string span = days == 30 ? "month" : days == 7 ? "week" : "calendar";
  const std::string where = scheduled ? "They're scheduled on your calendar." : "They're waiting in Approvals for your OK.";
  const std::string posts = std::to_string(created) + (created == 1 ? " post" : " posts");
  if (!problem.empty()) {
    title = run.kind == "fill" ? "Filling empty days stopped" : "Planning stopped";
    body = (created > 0 ? "Autopilot wrote " + posts + " before it stopped. " : std::string()) + problem;
  } else if (run.kind == "fill") {
    title = "Empty days filled";
    body = created > 0 ? "Autopilot wrote " + posts + " for your empty days. " + where
                       : "Every day in that window already has a post, so nothing new was written.";
  } else {
    title = "Your " + span + " is planned";
    body = created > 0 ? "Autopilot wrote " + posts + " for the next " + std::to_string(days) + " days. " + where
                       : "Every slot in the next " + std::to_string(days) + " days already has a post, so nothing new was written.";
  }
  core::notify(svc, run.ws, "autopilot", "autopilot", title, body);
}

}  // namespace

// run_key "kind:brand_key" allows one open run per kind and brand in a workspace: a conflict
// answers the existing run id with true. Otherwise the job is enqueued and its id stored in the
// same transaction as the run.
PlanStart start_plan(core::Services& svc, std::int64_t ws, std::optional<std::int64_t> brand, const PlanRequest& req) {
  const auto bk = approvals::brand_key(brand);
  const std::string key = req.kind + ":" + std::to_string(bk);
  json::array platforms;
  for (const auto& p : req.platforms) platforms.emplace_back(p);
  json::object data{{"horizon_days", req.horizon_days}, {"until", req.until}, {"platforms", platforms},
                    {"progress", json::object{{"done", 0}, {"total", 0}}}};
  return svc.store.in_transaction([&](store::Transaction& tx) {
    const auto now = svc.clock.now_text();
    auto row = tx.query_one(
        "INSERT INTO autopilot_runs (workspace_id, run_key, kind, brand_key, status, data, created_at, updated_at)"
        " VALUES (?, ?, ?, ?, 'queued', ?, ?, ?) ON CONFLICT (workspace_id, run_key) DO NOTHING RETURNING id",
        {ws, key, req.kind, bk, core::to_json(data), now, now});
    if (!row) {
      return PlanStart{tx.scalar("SELECT id FROM autopilot_runs WHERE workspace_id = ? AND run_key = ?", {ws, key}), true};
    }
    auto id = row->integer("id");
    auto job = svc.jobs.enqueue(tx, kPlanJob, ws, json::object{{"run_id", id}});
    tx.exec("UPDATE autopilot_runs SET job_id = ? WHERE id = ?", {job, id});
    return PlanStart{id, false};
  });
}

json::value plan_job(core::JobContext& job, const Outside& out) {
  auto& svc = job.svc;
  // A missing run, or one already done or failed, returns without work, so a repeated delivery of
  // the job does nothing.
  const auto run_id = job.payload.contains("run_id") ? job.payload.at("run_id").as_int64() : 0;
  auto row = svc.store.query_one("SELECT workspace_id, kind, brand_key, status, data FROM autopilot_runs WHERE id = ?", {run_id});
  if (!row) return json::object{{"missing", true}};
  if (row->text("status") != "queued" && row->text("status") != "running") return json::object{{"closed", row->text("status")}};
  PlanRun run{run_id, row->integer("workspace_id"), row->text("kind"), row->integer("brand_key"),
              core::parse_object(row->text("data"))};
  svc.store.exec("UPDATE autopilot_runs SET status = 'running', updated_at = ? WHERE id = ?", {svc.clock.now_text(), run_id});
  auto brand = run.brand_key ? std::optional(run.brand_key) : std::nullopt;
  int created = 0;
  auto progress = object_field(run.data, "progress");
  // created resumes from the saved progress, so a run stopped half way keeps counting from where
  // it was.
  if (auto* d = progress.if_contains("done"); d && d->is_int64()) created = static_cast<int>(d->as_int64());
  try {
    auto config = load_config(svc.store, run.ws, brand);
    auto zone = workspace_zone(svc.store, run.ws);
    const auto now = duration_cast<seconds>(svc.clock.now().time_since_epoch()).count();
    const auto end = horizon_end(run.data, *zone, now);
    auto chosen = strings_of(run.data, "platforms");
    std::vector<Unit> units;
    for (auto t : targets_for(svc.store, config)) {
      // Fill may narrow the networks to those in the request; plan always uses each target's own
      // networks.
      if (run.kind == "fill" && !chosen.empty()) t.platforms = chosen;
      auto more = run.kind == "fill" ? fill_units(svc.store, config, t, *zone, now, end)
                                     : plan_units(svc.store, config, t, *zone, now, end);
      units.insert(units.end(), more.begin(), more.end());
    }
    // total is the posts already written plus the units still open.
    const int total = created + static_cast<int>(units.size());
    // Only plans in auto mode schedule posts directly; fill always sends them to approval.
    const bool scheduled = run.kind == "plan" && mode_of(config.record) == "auto";
    auto ai = integrations::make_ai_provider(out.settings.ai, out.http());
    if (!units.empty() && !ai) throw RunProblem{503, integrations::ai_not_configured().message};
    std::string problem;
    for (std::size_t i = 0; i < units.size() && problem.empty();) {
      if (job.stopping()) return json::object{{"stopped", true}};  // runs again; filled slots are skipped then
      std::size_t j = i + 1;
      while (j < units.size() && j - i < kChunk && units[j].networks == units[i].networks && units[j].brand == units[i].brand) ++j;
      const int n = static_cast<int>(j - i);
      GenRequest req{.platforms = units[i].networks,
                     .posts = n,
                     .guidance = text_field(config.record, "guidance"),
                     .kinds = kinds_for(object_field(config.record, "content_mix"), n),
                     .with_images = bool_field(config.record, "with_images")};
      // With a feed the posts are written from its items, and the count shrinks to the items
      // taken; when none are left the run stops with the feed's detail.
      if (auto feed = feed_of(config.record)) {
        auto items = take_items(svc, out, run.ws, *feed, units[i].brand, n);
        if (items.items.empty()) {
          problem = items.detail;
          break;
        }
        req.items = std::move(items.items);
        req.posts = static_cast<int>(req.items.size());
      }
      auto written = generate_posts(*ai, load_voice(svc.store, run.ws, units[i].brand), req,
                                    [&](const std::string& png) { return keep_generated_image(svc, run.ws, png); });
      // A model failure ends the run as failed, keeping the posts already written.
      if (!written) throw RunProblem{503, written.error().message};
      std::vector<WriteTarget> targets;
      // Targets are paired by position with units from i, one per post answered.
      for (std::size_t k = i; k < i + written.value().size(); ++k) {
        targets.push_back({scheduled ? "scheduled" : "pending_approval", core::iso_time(core::TimePoint(seconds(units[k].at)))});
      }
      try {
        // Each chunk commits on its own: limit check, posts and progress together, so a refused
        // chunk rolls back alone and earlier chunks stay; its ApiError detail ends the loop.
        created += svc.store.in_transaction([&](store::Transaction& tx) {
          svc.limits.check(tx, "posts_per_month", run.ws, 0, static_cast<std::int64_t>(written.value().size()));
          auto ids = write_posts(tx, run.ws, 0, units[i].brand, written.value(), targets, "autopilot", run.id,
                                 svc.clock.now_text());
          // Progress counts ids written, which can fall below the posts answered when feed items
          // were already claimed.
          progress["done"] = created + static_cast<int>(ids.size());
          progress["total"] = total;
          run.data["progress"] = progress;
          tx.exec("UPDATE autopilot_runs SET data = ?, created = ?, updated_at = ? WHERE id = ?",
                  {core::to_json(run.data), created + static_cast<int>(ids.size()), svc.clock.now_text(), run.id});
          return static_cast<int>(ids.size());
        });
      } catch (const ApiError& e) {
        problem = e.detail();
      }
      job.progress(progress);
      i = j;
    }
    if (scheduled && created > 0) {
      // Scheduled posts wake the publishing engine when one is running.
      if (auto engine = publishing::PublishEngine::of(svc)) engine->wake();
    }
    finish(svc, run, problem.empty() ? "done" : "failed", created, problem);
    tell(svc, run, created, problem, scheduled);
    // Posts sent to approval also send the review-waiting notice.
    if (!scheduled) approvals::send_review_waiting(svc, run.ws, created, std::nullopt, "The autopilot");
    return json::object{{"created", created}};
  } catch (const RunProblem& e) {
    finish(svc, run, "failed", created, e.detail);
    tell(svc, run, created, e.detail, false);
    return json::object{{"failed", e.detail}};
  } catch (const std::exception& e) {
    core::log_error(std::string("autopilot plan failed: ") + e.what());
    finish(svc, run, "failed", created, "Planning stopped because of a problem on our side. Try again.");
    return json::object{{"failed", "internal"}};
  }
}

}  // namespace ztv::api::autopilot
