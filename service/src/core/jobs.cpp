/*
 * Runs background jobs stored as rows of jobs. define registers a function per kind and set_lease
 * sets the claim length, both before start. start launches the worker threads plus one lease
 * keeper. A worker claims the oldest claimable job of a defined kind in a single UPDATE, stamping
 * it with this runner's random id and a lease expiry. It runs the function outside any lock and
 * writes the outcome only while the row is still claimed by it. The keeper renews those leases
 * meanwhile; stop sets the shared stopping flag, wakes every thread and joins them.
 */
#include "core/jobs.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "core/clock.h"
#include "core/crypto.h"
#include "core/log.h"
#include "core/services.h"

namespace ztv::core {
namespace {

// Empty or malformed JSON in a column reads as null instead of throwing, so one bad row does not
// break get or run_one.
boost::json::value parse_or_null(const std::string& text) {
  if (text.empty()) return nullptr;
  boost::system::error_code ec;
  auto v = boost::json::parse(text, ec);
  return ec ? boost::json::value(nullptr) : v;
}

}  // namespace

void JobContext::progress(const boost::json::object& progress) {
  // Each call replaces the stored progress rather than merging into it.
  svc.store.exec("UPDATE jobs SET progress = ?, updated_at = ? WHERE id = ?",
                 {boost::json::serialize(progress), svc.clock.now_text(), id});
}

JobRunner::~JobRunner() { stop(); }

void JobRunner::define(const std::string& kind, Fn fn) { kinds_[kind] = std::move(fn); }

std::int64_t JobRunner::enqueue(store::Db& db, const std::string& kind, std::int64_t workspace_id,
                                const boost::json::object& payload) {
  // Both timestamps start at the same instant; the job begins queued, with empty progress, result
  // and error.
  auto now = iso_time(std::chrono::system_clock::now());
  auto id = db.insert(
      "INSERT INTO jobs (kind, workspace_id, status, payload, progress, result, error, created_at, updated_at)"
      " VALUES (?, ?, 'queued', ?, '{}', '', '', ?, ?)",
      {kind, workspace_id, boost::json::serialize(payload), now, now});
  // The wake lets an idle worker look right away; a row not yet committed is found by a later
  // poll.
  wake();
  return id;
}

std::optional<JobRecord> JobRunner::get(store::Db& db, std::int64_t id) const {
  auto row = db.query_one(
      "SELECT id, kind, workspace_id, status, progress, result, error, created_at, updated_at FROM jobs WHERE id = ?",
      {id});
  if (!row) return std::nullopt;
  return JobRecord{row->integer("id"),           row->text("kind"),   row->integer("workspace_id"),
                   row->text("status"),          parse_or_null(row->text("progress")),
                   parse_or_null(row->text("result")), row->text("error"), row->text("created_at"),
                   row->text("updated_at")};
}

void JobRunner::start(Services& svc, int threads) {
  // No re-queuing of "running" jobs here: another process may be running them right now. Their
  // leases tell; an expired one is claimed again by run_one.
  runner_id_ = random_token(12);
  stopping_ = false;
  // svc is captured by reference and must stay valid until stop has joined these threads. There
  // are threads workers plus one lease keeper.
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this, &svc] { work(svc); });
  threads_.emplace_back([this, &svc] { keep_leases(svc); });
}

void JobRunner::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Setting woken_ as well makes the workers' wait predicate true at once.
    woken_ = true;
  }
  cv_.notify_all();
  lease_cv_.notify_all();
  // Joining waits for any running job function to return; a job sees the shutdown through its
  // context's stopping flag.
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

void JobRunner::wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  cv_.notify_all();
}

void JobRunner::work(Services& svc) {
  while (!stopping_) {
    bool ran = false;
    try {
      // An exception from claiming or from the store is logged and the loop goes on, so a store
      // outage does not end the worker.
      ran = run_one(svc);
    } catch (const std::exception& e) {
      log_error(std::string("job runner: ") + e.what());
    }
    // After a job has run, the next one is looked for without waiting.
    if (ran) continue;
    std::unique_lock lock(mutex_);
    // Polling as well as waking: a job enqueued inside a transaction becomes visible only at commit.
    cv_.wait_for(lock, std::chrono::milliseconds(500), [this] { return woken_ || stopping_.load(); });
    // Cleared after each wait, so one wake() does not keep every worker looping.
    woken_ = false;
  }
}

void JobRunner::keep_leases(Services& svc) {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // Renews every third of the lease, every 20 s for the default 60 s, which leaves room for a
    // failed renewal before a claim runs out.
    lease_cv_.wait_for(lock, lease_ / 3, [this] { return stopping_.load(); });
    if (stopping_) break;
    // The mutex is released during the store call, so wake and stop are not held up by it.
    lock.unlock();
    try {
      svc.store.exec("UPDATE jobs SET lease_expires_at = ? WHERE claimed_by = ? AND status = 'running'",
                     {iso_time(svc.clock.now() + lease_), runner_id_});
    } catch (const std::exception& e) {
      log_error(std::string("job runner: could not renew leases: ") + e.what());
    }
    lock.lock();
  }
}

bool JobRunner::run_one(Services& svc) {
  std::string kinds;
  // Kind names are joined into a quoted SQL list such as 'brand_crawl','report'. With no kinds
  // defined, nothing is ever claimed.
  for (const auto& [k, fn] : kinds_) kinds += (kinds.empty() ? "'" : ",'") + k + "'";
  if (kinds.empty()) return false;
  // Claimable: queued, or running under a lease that has run out (its runner stopped or died).
  // The outer WHERE repeats the test so that a row another process claimed meanwhile is left alone.
  const std::string claimable = "(status = 'queued' OR (status = 'running' AND lease_expires_at <= ?))";
  std::string pick = "SELECT id FROM jobs WHERE " + claimable + " AND kind IN (" + kinds + ") ORDER BY id LIMIT 1";
  // On PostgreSQL, rows another transaction is claiming are skipped instead of waited on.
  if (svc.store.dialect() == store::Dialect::postgres) pick += " FOR UPDATE SKIP LOCKED";
  const auto now = svc.clock.now();
  const auto now_text = iso_time(now);
  // The five parameters follow the placeholders in order: claimant, new expiry, updated_at, then
  // now for the inner lease test and for the outer one.
  auto row = svc.store.query_one(
      "UPDATE jobs SET status = 'running', claimed_by = ?, lease_expires_at = ?, updated_at = ? WHERE id = (" + pick +
          ") AND " + claimable + " RETURNING id, kind, workspace_id, payload",
      {runner_id_, iso_time(now + lease_), now_text, now_text, now_text});
  if (!row) return false;
  auto id = row->integer("id");
  auto payload = parse_or_null(row->text("payload"));
  // A payload that is not a JSON object reaches the function as an empty object.
  JobContext ctx(svc, id, row->text("kind"), row->integer("workspace_id"),
                 payload.is_object() ? payload.as_object() : boost::json::object{}, stopping_);
  try {
    // kinds_.at finds the kind, because only defined kinds can be claimed.
    auto result = kinds_.at(ctx.kind)(ctx);
    // Every outcome is written only while the claim is still ours: a runner that lost its lease
    // (paused too long) must not overwrite the work of the one that took over.
    if (stopping_) {
      // On shutdown the result is discarded and the job is queued again for the next start, unless
      // the claim was lost meanwhile.
      svc.store.exec("UPDATE jobs SET status = 'queued', claimed_by = '', lease_expires_at = ''"
                     " WHERE id = ? AND status = 'running' AND claimed_by = ?",
                     {id, runner_id_});
      return true;
    }
    svc.store.exec("UPDATE jobs SET status = 'done', result = ?, updated_at = ? WHERE id = ? AND claimed_by = ?",
                   {boost::json::serialize(result), svc.clock.now_text(), id, runner_id_});
  } catch (const std::exception& e) {
    log_error("job " + std::to_string(id) + " (" + ctx.kind + ") failed: " + e.what());
    // The job is marked failed with the exception's text and is not picked up again.
    svc.store.exec("UPDATE jobs SET status = 'failed', error = ?, updated_at = ? WHERE id = ? AND claimed_by = ?",
                   {std::string(e.what()), svc.clock.now_text(), id, runner_id_});
  }
  return true;
}

}  // namespace ztv::core
