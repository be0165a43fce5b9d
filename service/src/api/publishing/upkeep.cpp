/*
 * Holds the publishing family's timed work and its setup. `sweep` marks due posts 'queued' inside
 * a transaction and enqueues one `post_expiry` job for each. It also moves the daily token timer
 * forward and enqueues `token_upkeep` when the timer is due. `expire_post` either sends a post
 * that never went out back to Drafts, or calls `remove_published`, then notifies the workspace.
 * `register_publishing_routes` defines both jobs and the removal route, and the migrations add the
 * columns and timer row that these rely on.
 */
#include "api/publishing/upkeep.h"

#include <boost/json/serialize.hpp>

#include "api/accounts/outside.h"
#include "api/accounts/tokens.h"
#include "api/posts/networks.h"
#include "api/publishing/engine_internal.h"
#include "api/publishing/removal.h"
#include "core/clock.h"
#include "core/jobs.h"
#include "core/json_body.h"
#include "core/json_util.h"
#include "core/log.h"
#include "core/notify.h"

namespace ztv::api::publishing {
namespace {

namespace json = boost::json;

constexpr const char* kExpiryJob = "post_expiry";
constexpr const char* kTokenJob = "token_upkeep";
// At most 50 posts are queued per sweep. Any others stay due and go out on later sweeps, oldest
// expire_at first.
constexpr int kExpiryBatch = 50;

std::string quoted(const json::object& data) {
  auto concept_ = core::trim(text_of(data, "concept"));
  return concept_.empty() ? "Your post" : "“" + concept_ + "”";
}

std::string joined(const std::vector<std::string>& labels) {
  std::string out;
  // Labels are joined as prose, so {"A","B","C"} gives "A, B and C", and a single label is
  // returned alone.
  for (std::size_t i = 0; i < labels.size(); ++i) out += (i ? (i + 1 == labels.size() ? " and " : ", ") : "") + labels[i];
  return out;
}

json::value expire_post(core::JobContext& job) {
  auto& svc = job.svc;
  const auto ws = job.workspace_id;
  // A payload without post_id uses id 0. That matches no row, and the job reports the post as
  // gone.
  const auto id = job.payload.contains("post_id") ? job.payload.at("post_id").to_number<std::int64_t>() : 0;
  auto post = svc.store.query_one("SELECT status, data, deleted_at FROM posts WHERE id = ? AND workspace_id = ?", {id, ws});
  if (!post) return json::object{{"post_id", id}, {"gone", true}};
  const auto data = core::parse_object(post->text("data"));
  const bool live = svc.store.scalar("SELECT COUNT(*) FROM post_variants WHERE post_id = ? AND state = 'published'", {id}) > 0;
  const std::string status = post->text("status");
  core::Notification n{"expired", "post", "", "", false, id};
  if (!live) {
    // It never went out: back to Drafts instead of out after its time.
    if (status == "scheduled" || status == "approved") {
      // The post is sent back to Drafts only when no publish claim is held on it. The expiry is
      // marked done either way.
      svc.store.exec("UPDATE posts SET status = 'draft', updated_at = ? WHERE id = ? AND claimed_by IS NULL",
                     {svc.clock.now_text(), id});
    }
    svc.store.exec("UPDATE posts SET expiry_state = 'done' WHERE id = ?", {id});
    // Posts already in draft, published or failed get no notice. A published post with no live
    // variant ends here quietly.
    if (status == "draft" || status == "published" || status == "failed") return json::object{{"post_id", id}, {"removed", 0}};
    n.title = "Post expired before it went out";
    n.body = quoted(data) + " reached its expiry time before it was published, so it went back to Drafts.";
    core::notify(svc, svc.store, ws, n);
    return json::object{{"post_id", id}, {"removed", 0}};
  }
  auto gone = remove_published(svc, ws, id);
  // Clearing expiry_state makes the post due again, so a later sweep queues it once the other
  // claim is released.
  if (gone.busy) {
    // Being published or taken down right now: the sweep picks it up again later.
    svc.store.exec("UPDATE posts SET expiry_state = '' WHERE id = ?", {id});
    return json::object{{"post_id", id}, {"busy", true}};
  }
  svc.store.exec("UPDATE posts SET expiry_state = 'done' WHERE id = ?", {id});
  std::vector<std::string> removed;
  std::string problems;
  for (const auto& r : gone.results) {
    if (r.ok) removed.push_back(posts::network_label(r.platform));
    else problems += " " + r.error;
  }
  n.title = "Post expired";
  // Failure sentences from the removal are appended after the main sentence, each preceded by a
  // space.
  n.body = removed.empty() ? quoted(data) + " reached its expiry time." : quoted(data) + " was taken down from " + joined(removed) + " at its expiry time.";
  n.body += problems;
  core::notify(svc, svc.store, ws, n);
  return json::object{{"post_id", id}, {"removed", gone.deleted}};
}

}  // namespace

void sweep(core::Services& svc) {
  auto& store = svc.store;
  const auto now = svc.clock.now_text();
  const std::string due = " expire_at IS NOT NULL AND expire_at <= ? AND expiry_state = '' AND deleted_at IS NULL"
                          " AND (claimed_by IS NULL OR claim_expires_at <= ?)";
  // A plain count first avoids opening a write transaction on sweeps that find nothing due.
  if (store.scalar("SELECT COUNT(*) FROM posts WHERE" + due, {now, now}) > 0) {
    store.in_transaction([&](store::Transaction& tx) {
      std::string pick = "SELECT id FROM posts WHERE" + due + " ORDER BY expire_at LIMIT " + std::to_string(kExpiryBatch);
      // On Postgres, rows another sweep has locked are skipped rather than waited on.
      if (tx.dialect() == store::Dialect::postgres) pick += " FOR UPDATE SKIP LOCKED";
      // Repeating `expiry_state = ''` in the outer update means a row another process has already
      // queued is not queued twice. Only the returned rows get jobs, and these are enqueued in the
      // same transaction.
      for (const auto& r : tx.query("UPDATE posts SET expiry_state = 'queued' WHERE id IN (" + pick +
                                        ") AND expiry_state = '' RETURNING id, workspace_id",
                                    {now, now})) {
        svc.jobs.enqueue(tx, kExpiryJob, r.integer("workspace_id"), json::object{{"post_id", r.integer("id")}});
      }
    });
  }
  auto timer = store.query_one("SELECT next_at FROM publishing_timers WHERE name = ?", {kTokenJob});
  // The migration seeds next_at as the empty string, which sorts before any time. So the first
  // sweep after setup runs the token job.
  if (timer && timer->text("next_at") <= now) {
    store.in_transaction([&](store::Transaction& tx) {
      const auto next = core::iso_time(svc.clock.now() + std::chrono::hours(24));
      // Only the process whose conditional update changes exactly one row enqueues the job. A
      // concurrent sweep sees next_at already moved and enqueues nothing.
      if (tx.exec("UPDATE publishing_timers SET next_at = ? WHERE name = ? AND next_at <= ?", {next, kTokenJob, now}) == 1) {
        svc.jobs.enqueue(tx, kTokenJob, 0, {});
      }
    });
  }
}

store::MigrationSet publishing_migrations() {
  return {"publishing",
          {{1, R"(
ALTER TABLE post_variants ADD COLUMN progress TEXT NOT NULL DEFAULT '';
ALTER TABLE post_variants ADD COLUMN outcome TEXT NOT NULL DEFAULT '';
ALTER TABLE posts ADD COLUMN expire_at TEXT;
ALTER TABLE posts ADD COLUMN expiry_state TEXT NOT NULL DEFAULT '';
CREATE INDEX posts_expiry ON posts(expire_at);
CREATE TABLE publishing_timers (name TEXT PRIMARY KEY, next_at TEXT NOT NULL);
INSERT INTO publishing_timers (name, next_at) VALUES ('token_upkeep', '');
)"},
           // Posts written before the column existed keep their expiry in the record only.
           {2, [](store::Db& db) {
              // The LIKE test only narrows the rows to read. Each record is still parsed, and only
              // a string "expire_at" is copied into the column.
              for (const auto& r : db.query("SELECT id, data FROM posts WHERE data LIKE '%expire_at%'")) {
                auto data = core::parse_object(r.text("data"));
                auto* e = data.if_contains("expire_at");
                if (e && e->is_string()) db.exec("UPDATE posts SET expire_at = ? WHERE id = ?", {std::string(e->as_string()), r.integer("id")});
              }
            }}}};
}

void register_publishing_routes(http::Router& r, core::Services& svc) {
  svc.jobs.define(kExpiryJob, [](core::JobContext& job) { return expire_post(job); });
  auto outside = Outside::make(svc.config);
  svc.jobs.define(kTokenJob, [outside](core::JobContext& job) -> json::value {
    TokenKeeper tokens(job.svc, outside->settings, outside->http());
    return json::object{{"renewed", tokens.upkeep()}};
  });
  register_removal_routes(r);
}

}  // namespace ztv::api::publishing
