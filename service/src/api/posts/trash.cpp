/*
 * Serves the post Trash routes and the daily purge of posts trashed long ago. restore, purge and
 * clear_unpublished each require the publisher rank in the workspace and access to the post's
 * brand, then change rows inside one store transaction. In this file posts are deleted only
 * through delete_posts_where, which removes a post's variants before the post rows. For the purge,
 * a ticker calls start_trash_purge, which claims the current day in post_trash_sweeps and enqueues
 * the purge job only when this call made the claim. The job runs purge_expired_trash.
 */
#include "api/posts/trash.h"

#include <charconv>
#include <mutex>

#include "api/posts/networks.h"
#include "api/posts/post_store.h"
#include "api/posts/slots.h"
#include "api/posts/zone.h"
#include "api/publishing/engine.h"
#include "core/ticker.h"
#include "core/auth.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/jobs.h"
#include "core/json_body.h"
#include "core/json_util.h"
#include "core/log.h"

namespace ztv::api::posts {
namespace {

namespace json = boost::json;
using http::Response;

constexpr const char* kMissing = "Post not found.";
constexpr const char* kNotTrashed = "This post is not in the Trash.";

// This runs after in_transaction returns, so a restored scheduled post can be picked up by the
// engine straight away.
void wake_engine(core::Services& svc) {
  if (auto engine = publishing::PublishEngine::of(svc)) engine->wake();
}

Response restore(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::publisher);
  auto post_id = ctx.id_param("postId");
  auto& svc = ctx.svc;
  svc.store.in_transaction([&](store::Transaction& tx) {
    auto row = find_post(tx, m.workspace_id, post_id, true);
    if (!row) not_found(kMissing);
    // The message matches a missing post, so a post of a brand the member cannot access reads as
    // not found.
    core::require_brand_access(m, row->brand_id, kMissing);
    if (!row->deleted_at) conflict(kNotTrashed);
    auto now = svc.clock.now_text();
    // A post whose time went by while it was in the Trash comes back as a draft: going out the
    // moment it is restored would surprise everyone.
    bool due = row->status == "scheduled" || row->status == "approved";
    // Both values are ISO text, which compares in time order when the formats match. For example,
    // a post scheduled for 09:00 that is restored at 10:00 becomes a draft with no time.
    if (due && row->scheduled_at && *row->scheduled_at <= now) {
      tx.exec("UPDATE posts SET deleted_at = NULL, status = 'draft', scheduled_at = NULL, updated_at = ? WHERE id = ?",
              {now, post_id});
    } else {
      tx.exec("UPDATE posts SET deleted_at = NULL, updated_at = ? WHERE id = ?", {now, post_id});
    }
  });
  wake_engine(svc);
  // The post is reloaded after the commit so the response shows its status as stored.
  return Response::json(*load_post(svc.store, m.workspace_id, post_id));
}

// `where` is pasted into both statements and the same params are bound to each, so it must hold
// only placeholders for its values. Variants go first because their subquery selects through post
// rows that must still exist.
void delete_posts_where(store::Db& db, const std::string& where, const store::Params& params) {
  db.exec("DELETE FROM post_variants WHERE post_id IN (SELECT id FROM posts WHERE " + where + ")", params);
  db.exec("DELETE FROM posts WHERE " + where, params);
}

Response purge(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::publisher);
  auto post_id = ctx.id_param("postId");
  ctx.svc.store.in_transaction([&](store::Transaction& tx) {
    auto row = find_post(tx, m.workspace_id, post_id, true);
    if (!row) not_found(kMissing);
    core::require_brand_access(m, row->brand_id, kMissing);
    // Deleting for good is a second step, open only to posts already in the Trash.
    if (!row->deleted_at) conflict("Move this post to the Trash before deleting it for good.");
    delete_posts_where(tx, "workspace_id = ? AND id = ?", {m.workspace_id, post_id});
  });
  return Response::no_content();
}

// "2026-09-01" → {2026, 9, 1}; 422 naming the field otherwise.
WallTime read_date(const std::string& text, const char* field) {
  WallTime w;
  auto number = [&](std::size_t at, std::size_t len, int& out) {
    // from_chars must consume exactly `len` characters, so a sign or a stray character inside a
    // field fails the parse.
    auto [p, ec] = std::from_chars(text.data() + at, text.data() + at + len, out);
    return ec == std::errc() && p == text.data() + at + len;
  };
  bool ok = text.size() == 10 && text[4] == '-' && text[7] == '-' && number(0, 4, w.year) && number(5, 2, w.month) &&
            number(8, 2, w.day) && w.month >= 1 && w.month <= 12 && w.day >= 1 && w.day <= 31;
  if (ok) {
    // Rejects 31 April and 29 February of a common year: the day must come back unchanged.
    auto days = days_from_civil(w.year, w.month, w.day);
    // For example, 2026-04-31 counts as 1 May, so the month comes back as 5 and the date is
    // rejected.
    auto back = civil_from_seconds(days * 86400);
    ok = back.month == w.month && back.day == w.day;
  }
  if (!ok) invalid(field, "must be a date like 2026-09-01.");
  return w;
}

// Drafts, scheduled posts and posts waiting for review, none of which has reached a network or is
// being sent right now.
Response clear_unpublished(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::publisher);
  auto body = core::JsonBody::parse(ctx);
  // In "count" mode nothing changes and only the number of matching posts is returned. "trash"
  // sets deleted_at, and "permanent" deletes the rows.
  auto mode = body.choice("mode", {"count", "trash", "permanent"});
  ListFilter f;
  f.brand_id = body.optional_integer("brand_id", {.min = 1});
  f.statuses = {"draft", "scheduled", "pending_approval"};
  std::vector<std::string> platforms;
  if (const auto* list = body.optional_array("platforms", 50)) {
    for (std::size_t i = 0; i < list->size(); ++i) {
      std::string field = "platforms[" + std::to_string(i) + "]";
      // Names are lowercased before the lookup, so mixed-case names are accepted.
      auto p = core::lower(core::check_text((*list)[i], field, {.max = 40, .min = 1}));
      if (!find_network(p)) invalid(field, "\"" + p + "\" is not a network Zentrova can post to.");
      platforms.push_back(p);
    }
  }
  auto& svc = ctx.svc;
  auto settings = workspace_settings(svc.store, m.workspace_id);
  auto* tz = settings.if_contains("timezone");
  // The workspace zone is used here, not the posting schedule's zone; an unknown name falls back
  // to UTC.
  auto zone = Zone::find(tz && tz->is_string() ? std::string_view(tz->as_string()) : std::string_view());
  if (!zone) zone = Zone::utc();
  // Dates are whole days of the workspace's calendar; a post's date is its time, else its creation.
  std::optional<std::string> from, to;
  if (auto t = body.optional_text("from", {.max = 10}); t && !t->empty()) {
    // `from` is the UTC instant of local midnight starting that date, and it is an inclusive
    // bound.
    from = core::iso_time(core::TimePoint(std::chrono::seconds(zone->to_utc(read_date(*t, "from")))));
  }
  if (auto t = body.optional_text("to", {.max = 10}); t && !t->empty()) {
    auto end = read_date(*t, "to");
    // `to` is exclusive. For example, "2026-09-30" becomes local midnight at the start of 1
    // October, so all of 30 September is included.
    auto next = civil_from_seconds((days_from_civil(end.year, end.month, end.day) + 1) * 86400);
    next.hour = next.minute = next.second = 0;
    to = core::iso_time(core::TimePoint(std::chrono::seconds(zone->to_utc(next))));
  }
  // Equal dates pass because `to` is already the following midnight; only a `to` date earlier than
  // `from` fails.
  if (from && to && *to <= *from) invalid("to", "must not be before from.");

  auto now = svc.clock.now_text();
  std::string where;
  store::Params params;
  scope_posts(where, params, m, f, "p");
  where += " AND (p.claimed_by IS NULL OR p.claim_expires_at IS NULL OR p.claim_expires_at <= ?)";
  params.emplace_back(now);
  where += " AND NOT EXISTS (SELECT 1 FROM post_variants lv WHERE lv.post_id = p.id AND lv.external_url <> '')";
  if (from) {
    where += " AND COALESCE(p.scheduled_at, p.created_at) >= ?";
    params.emplace_back(*from);
  }
  if (to) {
    where += " AND COALESCE(p.scheduled_at, p.created_at) < ?";
    params.emplace_back(*to);
  }
  if (!platforms.empty()) {
    where += " AND EXISTS (SELECT 1 FROM post_variants nv WHERE nv.post_id = p.id AND nv.platform IN (";
    for (std::size_t i = 0; i < platforms.size(); ++i) {
      where += i ? ", ?" : "?";
      params.emplace_back(platforms[i]);
    }
    where += "))";
  }
  // The filter is wrapped as an id subquery so UPDATE and DELETE can use it without the `p` alias
  // on the target table.
  const std::string matching = "id IN (SELECT p.id FROM posts p WHERE" + where + ")";
  auto count = svc.store.in_transaction([&](store::Transaction& tx) -> std::int64_t {
    // Counting and changing happen in one transaction. In "trash" mode the count is replaced by
    // the rows the UPDATE touched.
    auto n = tx.scalar("SELECT COUNT(*) FROM posts p WHERE" + where, params);
    if (mode == "trash") {
      // The SET placeholders come before those of the WHERE clause, so the two `now` values are
      // placed ahead of the filter params.
      store::Params with_now{now, now};
      with_now.insert(with_now.end(), params.begin(), params.end());
      n = static_cast<std::int64_t>(tx.exec("UPDATE posts SET deleted_at = ?, updated_at = ? WHERE " + matching, with_now));
    } else if (mode == "permanent") {
      delete_posts_where(tx, matching, params);
    }
    return n;
  });
  return Response::json(json::object{{"count", count}, {"mode", mode}});
}


}  // namespace

// The day as primary key allows one row per day; a second insert for the same day conflicts, which
// is how a day is claimed.
std::string trash_sweeps_table_sql() {
  return "CREATE TABLE post_trash_sweeps (day TEXT PRIMARY KEY, job_id BIGINT, created_at TEXT NOT NULL);";
}

std::int64_t purge_expired_trash(store::Store& store, core::TimePoint now) {
  // With 30 days the cutoff is `now` minus 720 hours, compared with deleted_at as ISO text.
  auto cutoff = core::iso_time(now - std::chrono::hours(24 * kTrashDays));
  return store.in_transaction([&](store::Transaction& tx) {
    auto n = tx.scalar("SELECT COUNT(*) FROM posts WHERE deleted_at IS NOT NULL AND deleted_at <= ?", {cutoff});
    // When nothing has expired, the delete statements are skipped.
    if (n > 0) delete_posts_where(tx, "deleted_at IS NOT NULL AND deleted_at <= ?", {cutoff});
    return n;
  });
}

std::optional<std::int64_t> start_trash_purge(core::Services& svc) {
  auto now = svc.clock.now_text();
  return svc.store.in_transaction([&](store::Transaction& tx) -> std::optional<std::int64_t> {
    // The day is the first ten characters of the clock text, its YYYY-MM-DD. A result of 0 rows
    // means another process already claimed the day.
    auto claimed = tx.exec("INSERT INTO post_trash_sweeps (day, created_at) VALUES (?, ?) ON CONFLICT (day) DO NOTHING",
                           {now.substr(0, 10), now});
    if (claimed == 0) return std::nullopt;
    // The job id is written back to the day's row, which records which job ran that day's purge.
    auto id = svc.jobs.enqueue(tx, kTrashPurgeJob, 0, {});
    tx.exec("UPDATE post_trash_sweeps SET job_id = ? WHERE day = ?", {id, now.substr(0, 10)});
    return id;
  });
}

void register_trash(http::Router& r, core::Services& svc, const std::string& base) {
  // The job's result reports how many posts were removed.
  svc.jobs.define(kTrashPurgeJob, [](core::JobContext& job) -> json::value {
    return json::object{{"purged", purge_expired_trash(job.svc.store, job.svc.clock.now())}};
  });
  // Looks once an hour whether today's purge has been queued.
  auto sweeper = std::make_shared<core::Ticker>(
      "trash purge", core::seconds_setting(svc.config, "trash-check-seconds", std::chrono::seconds(3600)),
      [&svc] { (void)start_trash_purge(svc); }, true);
  // The restore handler captures the ticker, so the ticker lives as long as the route. The ticker
  // holds `svc` by reference, so `svc` must outlive it.
  r.post(base + "/{postId}/restore", [sweeper](Context& ctx) { return restore(ctx); });
  r.del(base + "/{postId}/purge", purge);
  r.post(base + "/clear-unpublished", clear_unpublished);
}

}  // namespace ztv::api::posts
