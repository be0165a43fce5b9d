/*
 * Makes autopilot batches. prepare checks the targets, pending approvals and networks, then asks
 * the AI provider for each brand's posts outside any transaction. close_run writes those posts and
 * marks the run done in one transaction. enqueue_due_runs claims a timed slot by inserting a run
 * row keyed by record and slot and queues its job in the same transaction. run_job executes that
 * run, and run_now does the same work at once without a run row. Problems end up on the run row
 * and through note_problem.
 */
#include "api/approvals/notices.h"
#include "api/autopilot/runs.h"

#include <boost/json/parse.hpp>

#include "api/approvals/brand_scope.h"
#include "api/autopilot/generate.h"
#include "api/autopilot/run_parts.h"
#include "api/autopilot/schedule.h"
#include "api/posts/slots.h"
#include "api/posts/zone.h"
#include "api/publishing/engine.h"
#include "api/sources/source_store.h"
#include "core/clock.h"
#include "core/crypto.h"
#include "core/errors.h"
#include "core/jobs.h"
#include "core/json_util.h"
#include "core/limits.h"
#include "core/log.h"
#include "core/notify.h"

namespace ztv::api::autopilot {
namespace {

namespace json = boost::json;
using namespace std::chrono;

// Example: a slot at 09:00 missed during downtime still runs if the service is back at 14:00, but
// not at 15:30, because then it is older than now minus six hours.
constexpr seconds kLateGrace = hours(6);  // a slot missed while the service was down still runs this long after

std::int64_t seconds_of(core::TimePoint t) { return duration_cast<seconds>(t.time_since_epoch()).count(); }
// Epoch seconds to the ISO text used in run keys and in the comparison with armed_at.
std::string iso_of(std::int64_t s) { return core::iso_time(core::TimePoint(seconds(s))); }

// What a run prepared outside any transaction: the posts of each brand it covers.
struct Batch {
  Target target;
  std::vector<GenPost> posts;
};

// Either batches to write, or skipped set with its reason.
struct Prepared {
  std::vector<Batch> batches;
  std::optional<RunOutcome> skipped;
};

// Writes the generated ideas for each brand the run covers, or says why there is nothing to do.
// Throws RunProblem when the AI provider is missing or failed.
Prepared prepare(core::Services& svc, const Outside& out, const Config& c, int posts_each) {
  Prepared p;
  auto targets = targets_for(svc.store, c);
  // Answers a copy of p with skipped set: a skipped outcome with no posts created and nothing
  // auto-published.
  auto skip = [&](std::string detail) {
    p.skipped = RunOutcome{true, std::move(detail), 0, false};
    return p;
  };
  // For a brand's own record or a brandless workspace, targets always has one entry, so this case
  // arises only for the all-brands record.
  if (targets.empty()) return skip("Every brand has an autopilot of its own, so the all-brands autopilot has nothing to do.");
  // A single waiting autopilot post across any target blocks the whole run.
  if (auto waiting = pending_for(svc.store, c.workspace_id, targets); waiting > 0) {
    return skip("You have " + std::to_string(waiting) + (waiting == 1 ? " post" : " posts") +
                " waiting for approval — clear them first, then Autopilot makes the next batch.");
  }
  // Only one target needs a network; targets without any are passed over in the loop below.
  bool any_network = false;
  for (const auto& t : targets) any_network = any_network || !t.platforms.empty();
  if (!any_network) {
    return skip(std::string("No connected account") + (c.brand_id ? " for this brand" : "") +
                " to post to. Connect one in Brands → Accounts.");
  }
  // The provider is made only after the cheap checks, so a skipped run never needs the AI
  // settings.
  auto ai = integrations::make_ai_provider(out.settings.ai, out.http());
  if (!ai) throw RunProblem{503, integrations::ai_not_configured().message};
  std::string no_items;
  for (auto& t : targets) {
    if (t.platforms.empty()) continue;
    GenRequest req{.platforms = t.platforms,
                   .posts = posts_each,
                   .guidance = text_field(c.record, "guidance"),
                   .kinds = kinds_for(object_field(c.record, "content_mix"), posts_each),
                   .with_images = bool_field(c.record, "with_images")};
    // With a feed, the post count becomes the number of items taken: 3 asked and 2 unused items
    // give 2 posts. A brand with no items is passed over, and the last item message is kept for
    // the skip reason.
    if (auto feed = feed_of(c.record)) {
      auto items = take_items(svc, out, c.workspace_id, *feed, t.brand, posts_each);
      if (!items.detail.empty()) no_items = items.detail;
      if (items.items.empty()) continue;
      req.items = std::move(items.items);
      req.posts = static_cast<int>(req.items.size());
    }
    auto written = generate_posts(*ai, load_voice(svc.store, c.workspace_id, t.brand), req,
                                  [&](const std::string& png) { return keep_generated_image(svc, c.workspace_id, png); });
    // A failure for any brand throws, so no posts are stored for the brands generated before it.
    if (!written) throw RunProblem{503, written.error().message};
    p.batches.push_back({t, std::move(written.value())});
  }
  // Every target lacked networks or feed items.
  if (p.batches.empty()) return skip(no_items.empty() ? "Nothing to post right now." : no_items);
  return p;
}

// Closes the run: its posts and its "done" in one transaction. -1 when another process (or an
// earlier attempt of this job) closed it already.
int close_run(core::Services& svc, const Config& c, std::optional<std::int64_t> run_id, const Prepared& p,
              const WriteTarget& target, std::int64_t user_id) {
  return svc.store.in_transaction([&](store::Transaction& tx) {
    const auto now = svc.clock.now_text();
    // The status guard claims the run. If another attempt already closed it, the update changes no
    // row and nothing is written. run_now passes no run_id and skips this claim.
    if (run_id && tx.exec("UPDATE autopilot_runs SET status = 'done', updated_at = ? WHERE id = ? AND status IN ('queued', 'running')",
                          {now, *run_id}) != 1) {
      return -1;
    }
    std::int64_t total = 0;
    for (const auto& b : p.batches) total += static_cast<std::int64_t>(b.posts.size());
    // The limit is checked against the whole batch before any post is written.
    svc.limits.check(tx, "posts_per_month", c.workspace_id, user_id, total);
    int created = 0;
    for (const auto& b : p.batches) {
      created += static_cast<int>(write_posts(tx, c.workspace_id, user_id, b.target.brand, b.posts, {target}, "autopilot",
                                              run_id, now)
                                      .size());
    }
    if (run_id) tx.exec("UPDATE autopilot_runs SET created = ? WHERE id = ?", {created, *run_id});
    // Success clears both details, so a problem that comes back later is told again.
    if (c.id) {
      tx.exec("UPDATE autopilot_configs SET last_run_at = ?, last_detail = '', notified_detail = '' WHERE id = ?",
              {now, c.id});
    }
    return created;
  });
}

// auto: scheduled at the slot, or now when there is none. draft: no time. Any other mode: pending
// approval at the slot, which run_now leaves empty.
WriteTarget target_for(const std::string& mode, const std::optional<std::string>& slot, const std::string& now) {
  if (mode == "auto") return {"scheduled", slot.value_or(now)};
  if (mode == "draft") return {"draft", std::nullopt};
  return {"pending_approval", slot};
}

void finish_run(core::Services& svc, std::int64_t run_id, const std::string& status, const std::string& detail) {
  // Only an open run is changed; a closed one keeps its status.
  svc.store.exec("UPDATE autopilot_runs SET status = ?, detail = ?, updated_at = ? WHERE id = ? AND status IN ('queued', 'running')",
                 {status, detail, svc.clock.now_text(), run_id});
}

json::value run_job(core::JobContext& job, const Outside& out) {
  auto& svc = job.svc;
  // A payload without run_id looks up id 0 and normally ends as missing.
  const auto run_id = job.payload.contains("run_id") ? job.payload.at("run_id").as_int64() : 0;
  auto run = svc.store.query_one("SELECT status, config_id, slot, data FROM autopilot_runs WHERE id = ?", {run_id});
  if (!run) return json::object{{"missing", true}};
  const auto status = run->text("status");
  // A run already done, skipped or failed is not redone when the job repeats.
  if (status != "queued" && status != "running") return json::object{{"closed", status}};
  // Only a queued run moves to running; a retried running run keeps its status.
  svc.store.exec("UPDATE autopilot_runs SET status = 'running', job_id = ?, updated_at = ? WHERE id = ? AND status = 'queued'",
                 {job.id, svc.clock.now_text(), run_id});
  auto config = config_by_id(svc.store, run->integer("config_id"));
  if (!config || !config->enabled) {
    finish_run(svc, run_id, "skipped", "Autopilot was switched off before this run.");
    return json::object{{"skipped", true}};
  }
  auto data = core::parse_object(run->text("data"));
  // The post count stored at claim time, 1 when absent or not an integer.
  const int posts = data.contains("posts") && data.at("posts").is_int64() ? static_cast<int>(data.at("posts").as_int64()) : 1;
  const std::string slot = run->text("slot");
  try {
    auto prepared = prepare(svc, out, *config, posts);
    if (prepared.skipped) {
      finish_run(svc, run_id, "skipped", prepared.skipped->detail);
      // Skips are recorded but never notified.
      note_problem(svc, *config, prepared.skipped->detail, false);
      return json::object{{"skipped", true}};
    }
    const auto mode = mode_of(config->record);
    int created = close_run(svc, *config, run_id, prepared, target_for(mode, slot, svc.clock.now_text()), 0);
    // Another process or an earlier attempt closed the run, so nothing more is done here.
    if (created < 0) return json::object{{"closed", "elsewhere"}};
    // Auto mode wakes the publisher for the scheduled posts; the other modes notify only when
    // posts were made.
    if (mode == "auto") {
      if (auto engine = publishing::PublishEngine::of(svc)) engine->wake();
    } else if (created > 0) {
      const bool drafts = mode == "draft";
      core::notify(svc, config->workspace_id, "autopilot", "autopilot",
                   "Autopilot made " + std::to_string(created) + (created == 1 ? " post" : " posts"),
                   drafts ? "They're in your Drafts to edit and post whenever you like."
                          : "They're waiting in Approvals for your OK.");
      // Review notices go out for approval mode only.
      if (!drafts) approvals::send_review_waiting(svc, config->workspace_id, created, std::nullopt, "The autopilot");
    }
    return json::object{{"created", created}};
  } catch (const RunProblem& e) {
    finish_run(svc, run_id, "failed", e.detail);
    note_problem(svc, *config, e.detail, true);
    return json::object{{"failed", e.detail}};
  } catch (const ApiError& e) {  // the plan's posts this month are used up
    std::string detail = std::string("Autopilot stopped: ") + e.detail();
    finish_run(svc, run_id, "failed", detail);
    note_problem(svc, *config, detail, true);
    return json::object{{"failed", detail}};
  }
}

}  // namespace

RunOutcome run_now(core::Services& svc, const Outside& out, const Config& c, std::int64_t user_id) {
  // Generate now makes the full day's count of the schedule at once.
  const auto posts = schedule_of(c.record).posts_per_day;
  Prepared prepared;
  try {
    prepared = prepare(svc, out, c, posts);
  } catch (const RunProblem& e) {
    // A RunProblem becomes a request failure with its status; errors from close_run reach the
    // caller unchanged.
    fail(e.status, e.detail);
  }
  if (prepared.skipped) return *prepared.skipped;
  const auto mode = mode_of(c.record);
  const auto now = svc.clock.now_text();
  // There is no run row, so two simultaneous requests can each write a batch.
  int created = close_run(svc, c, std::nullopt, prepared, target_for(mode, std::nullopt, now), user_id);
  if (mode == "auto") {
    if (auto engine = publishing::PublishEngine::of(svc)) engine->wake();
  } else if (mode != "draft") {
    approvals::send_review_waiting(svc, c.workspace_id, created, std::nullopt, "The autopilot");
  }
  return RunOutcome{false, "", created, mode == "auto"};
}

int enqueue_due_runs(core::Services& svc) {
  const auto now = svc.clock.now();
  const auto now_s = seconds_of(now);
  int queued = 0;
  for (const auto& c : enabled_configs(svc.store)) {
    auto zone = workspace_zone(svc.store, c.workspace_id);
    auto slot = latest_slot(schedule_of(c.record), *zone, now_s);
    // Records never armed, or with no slot yet, are passed over.
    if (!slot || c.armed_at.empty()) continue;
    const auto slot_iso = iso_of(slot->utc);
    // Slots before the record was armed, or older than the grace window, are ignored; both checks
    // compare ISO text and epoch seconds respectively.
    if (slot_iso < c.armed_at || slot->utc < now_s - kLateGrace.count()) continue;
    // The key joins record id and slot, so ON CONFLICT lets only the first pass or process insert
    // the row.
    const std::string key = "timed:" + std::to_string(c.id) + ":" + slot_iso;
    svc.store.in_transaction([&](store::Transaction& tx) {
      const auto ts = core::iso_time(now);
      auto row = tx.query_one(
          "INSERT INTO autopilot_runs (workspace_id, run_key, kind, config_id, brand_key, slot, status, data, created_at,"
          " updated_at) VALUES (?, ?, 'timed', ?, ?, ?, 'queued', ?, ?, ?) ON CONFLICT (workspace_id, run_key) DO NOTHING"
          " RETURNING id",
          {c.workspace_id, key, c.id, approvals::brand_key(c.brand_id), slot_iso,
           core::to_json(json::object{{"posts", slot->posts}}), ts, ts});
      // The row already existed, so nothing is queued.
      if (!row) return;
      auto run_id = row->integer("id");
      // The job is queued in the run's own transaction, so a run row never exists without its job.
      auto job = svc.jobs.enqueue(tx, kRunJob, c.workspace_id, json::object{{"run_id", run_id}});
      tx.exec("UPDATE autopilot_runs SET job_id = ? WHERE id = ?", {job, run_id});
      ++queued;
    });
  }
  return queued;
}

std::vector<std::string> networks_for(store::Db& db, const Config& c, std::optional<std::int64_t> brand) {
  auto own = platforms_of(c.record);
  // The record's own networks win over the brand's connected ones.
  if (!own.empty()) return own;
  return approvals::connected_networks(db, c.workspace_id, brand);
}

std::string keep_generated_image(core::Services& svc, std::int64_t ws, const std::string& png) {
  // Empty images and images over 16 MiB are rejected with an empty address.
  if (png.empty() || png.size() > 16 * 1024 * 1024) return "";
  // A random token names the stored image and forms its address.
  const auto token = core::random_token(16);
  svc.store.exec("INSERT INTO generated_images (workspace_id, token, content_type, data, created_at) VALUES (?, ?, ?, ?, ?)",
                 {ws, token, "image/png", png, svc.clock.now_text()});
  return "/api/generated/" + token + ".png";
}

void define_run_jobs(core::Services& svc, std::shared_ptr<const Outside> out) {
  // Each job body keeps its own shared reference to out, so Outside lives as long as the
  // definitions.
  svc.jobs.define(kRunJob, [out](core::JobContext& job) -> json::value { return run_job(job, *out); });
  svc.jobs.define(kPlanJob, [out](core::JobContext& job) -> json::value { return plan_job(job, *out); });
}

}  // namespace ztv::api::autopilot
