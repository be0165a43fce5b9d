/*
 * HTTP handlers for a workspace's posts: list, read, create, edit, move to the Trash and move to a
 * new time, plus route registration. Create and update read the body with read_post. Inside one
 * transaction they then check the brand, choose a status with decide_status, check rank, expiry
 * and limits, and write. Afterwards they reload the saved post, wake the publishing engine and
 * send a review notice when a post has just started waiting for approval. Edit, delete and
 * reschedule load the row with for_update and refuse while a publishing claim is live.
 */
#include "api/approvals/notices.h"
#include "api/posts/posts.h"

#include "api/accounts/account_data.h"
#include "api/posts/calendar.h"
#include "api/posts/import_export.h"
#include "api/posts/new_time.h"
#include "api/posts/post_store.h"
#include "api/posts/recycle.h"
#include "api/posts/sending.h"
#include "api/posts/trash.h"
#include "api/posts/slots.h"
#include "api/publishing/engine.h"
#include "core/auth.h"
#include "core/brand_access.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/json_body.h"
#include "core/json_util.h"
#include "core/limits.h"

namespace ztv::api {
namespace {

namespace json = boost::json;
using http::Response;
using posts::PostInput;

// Also passed to require_brand_access as the message for a post outside the member's brands.
constexpr const char* kMissing = "Post not found.";
constexpr const char* kBusy = "This post is being published right now. Try again in a moment.";
// The client refuses times more than a minute in the past; the same grace here absorbs clock skew.
constexpr std::chrono::seconds kPastGrace{60};

// Keeps the "YYYY-MM-" prefix of the clock text and appends the first day at midnight, so
// "YYYY-MM-17T09:30:00Z" becomes "YYYY-MM-01T00:00:00Z". The posts_per_month counter compares this
// text against created_at.
std::string month_start(const core::Clock& clock) {
  auto text = clock.now_text();  // YYYY-MM-DDTHH:MM:SSZ
  return text.substr(0, 8) + "01T00:00:00Z";
}

// A post with no brand passes. A brand id that does not belong to the workspace fails with an
// error naming prefix + "brand_id".
void check_brand(store::Db& db, std::int64_t ws, const PostInput& in, const std::string& prefix) {
  if (in.brand_id && !posts::brand_exists(db, ws, *in.brand_id)) invalid(prefix + "brand_id", "is not a brand of this workspace.");
}

// A claim blocks only while it has both a claimant and an expiry later than now. The two ISO UTC
// texts are compared as strings, so an expired claim no longer blocks.
bool claimed_now(const posts::PostRow& row, const std::string& now) {
  return row.claimed_by && row.claim_expires_at && *row.claim_expires_at > now;
}

// The status a new or edited post gets, with `in.scheduled_at` filled when the service picks the time.
std::string decide_status(store::Db& db, Context& ctx, std::int64_t ws, PostInput& in, const std::string& prefix,
                          const std::optional<std::string>& current) {
  auto& svc = ctx.svc;
  const auto now = svc.clock.now();
  std::string status;
  // The order decides precedence. An explicit draft or pending_approval wins even when a time is
  // sent. Otherwise any time makes the post scheduled, and "scheduled" without a time is rejected.
  if (in.status == "draft" || in.status == "pending_approval") {
    status = *in.status;
  } else if (in.scheduled_at) {
    status = "scheduled";
  } else if (in.status == "scheduled") {
    invalid(prefix + "scheduled_at", "is required to schedule a post.");
  } else if (current) {
    // An edit without a time keeps a post waiting for review where it is; anything else is a draft.
    bool keep = *current == "pending_approval" || *current == "approved" || *current == "rejected" ||
                *current == "published" || *current == "failed";
    status = keep ? *current : "draft";
  } else {
    // A new post with neither a status nor a time follows the workspace's default_posting_action.
    // That setting falls back to next_available when it is absent or not a string. "now" schedules
    // at the current time, and next_available takes the first free slot. When no slot is free, and
    // for any other value, the post stays a draft.
    auto settings = posts::workspace_settings(db, ws);
    auto* action = settings.if_contains("default_posting_action");
    std::string what = action && action->is_string() ? std::string(action->as_string()) : "next_available";
    status = "draft";
    if (what == "now") {
      in.scheduled_at = core::iso_time(now);
      status = "scheduled";
    } else if (what == "next_available") {
      auto next = posts::next_slots(db, ws, settings, now, 1);
      if (!next.slots.empty()) {
        in.scheduled_at = next.slots.front().utc_iso;
        status = "scheduled";
      }
    }
  }
  // Every path that reaches "scheduled" has set scheduled_at, so the dereference holds. An
  // unparseable time is not rejected here. Times more than 60 seconds past are rejected. Caption
  // limits apply only to scheduled posts, so drafts and kept statuses may exceed them.
  if (status == "scheduled") {
    auto at = core::parse_iso_time(*in.scheduled_at);
    if (at && *at < now - kPastGrace) invalid(prefix + "scheduled_at", "is in the past. Pick a future date and time.");
    posts::require_publishable_lengths(in, prefix);
  }
  return status;
}

// Below publisher, only draft and pending_approval results are allowed. For example, a contributor
// who sends a time gets "scheduled" from decide_status and is refused here.
void require_rank_for(const core::Membership& m, const std::string& status) {
  if (m.rank >= core::Rank::publisher) return;
  if (status != "draft" && status != "pending_approval") {
    forbidden("Your role can save drafts and send posts for approval, but not schedule or publish them.");
  }
}

// Every post that matches, newest first; `limit` with `cursor` (the last id of the page before)
// pages through them. Without a limit nothing is left out.
Response list(Context& ctx) {
  // limit runs from 1 to 1000 and cursor is the last id of the previous page. The trashed and
  // failed flags are on only for "true" or "1", so any other value means off.
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::viewer);
  posts::ListFilter f;
  f.brand_id = posts::query_number(ctx, "brand_id", 1, INT64_MAX);
  if (auto s = ctx.req.query_value("status"); s && !s->empty()) f.statuses = posts::read_statuses(*s, "status");
  f.limit = posts::query_number(ctx, "limit", 1, 1000);
  f.before_id = posts::query_number(ctx, "cursor", 1, INT64_MAX);
  if (auto t = ctx.req.query_value("trashed")) f.trashed = *t == "true" || *t == "1";
  if (auto t = ctx.req.query_value("failed")) f.failed_only = *t == "true" || *t == "1";
  return Response::json(posts::list_posts(ctx.svc.store, m, f));
}

Response get(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::viewer);
  // The post is loaded first because brand access is judged by the stored brand_id. A missing or
  // non-integer brand counts as no brand.
  auto post = posts::load_post(ctx.svc.store, m.workspace_id, ctx.id_param("postId"));
  if (!post) not_found(kMissing);
  auto* brand = post->if_contains("brand_id");
  core::require_brand_access(m, brand && brand->is_int64() ? std::optional(brand->as_int64()) : std::nullopt, kMissing);
  return Response::json(*post);
}

Response create(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::contributor);
  auto body = core::JsonBody::parse(ctx);
  auto in = posts::read_post(body.raw(), "");
  auto& svc = ctx.svc;
  // Checked before the transaction against the brand the body names.
  core::require_brand_access(m, in.brand_id, "brand_id is not a brand you can post to.");
  bool waiting = false;
  auto id = svc.store.in_transaction([&](store::Transaction& tx) {
    check_brand(tx, m.workspace_id, in, "");
    // decide_status must run before require_valid_expiry because it may fill scheduled_at, and
    // expiry is checked against that time.
    auto status = decide_status(tx, ctx, m.workspace_id, in, "", std::nullopt);
    waiting = status == "pending_approval";
    require_rank_for(m, status);
    posts::require_valid_expiry(in, svc.clock.now_text(), "");
    svc.limits.check(tx, "posts_per_month", m.workspace_id, m.user_id);
    return posts::insert_post(tx, m.workspace_id, m.user_id, in, status, svc.clock.now_text());
  });
  // The answer is the post as saved: read before the engine, woken, may already be sending it.
  auto saved = *posts::load_post(svc.store, m.workspace_id, id);
  if (auto engine = publishing::PublishEngine::of(svc)) engine->wake();
  // Sent only after the transaction commits, so a create that rolled back never notifies
  // reviewers.
  if (waiting) approvals::send_review_waiting(svc, m.workspace_id, 1, in.brand_id, ctx.user->name);
  return Response::json(std::move(saved), 201);
}

Response update(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::contributor);
  auto post_id = ctx.id_param("postId");
  auto body = core::JsonBody::parse(ctx);
  auto in = posts::read_post(body.raw(), "");
  auto& svc = ctx.svc;
  bool waiting = false;
  svc.store.in_transaction([&](store::Transaction& tx) {
    // The row is loaded with for_update inside the transaction that rewrites it, so the claim and
    // status checks see the same row that replace_post changes.
    auto row = posts::find_post(tx, m.workspace_id, post_id, true);
    if (!row || row->deleted_at) not_found(kMissing);
    // The stored brand and the new brand are both checked, so a post cannot be moved out of or
    // into a brand the member lacks.
    core::require_brand_access(m, row->brand_id, kMissing);
    core::require_brand_access(m, in.brand_id, "brand_id is not a brand you can post to.");
    if (claimed_now(*row, svc.clock.now_text())) conflict(kBusy);
    // Below publisher, a member may edit only drafts, posts waiting for approval and rejected
    // posts.
    if (m.rank < core::Rank::publisher && row->status != "draft" && row->status != "pending_approval" &&
        row->status != "rejected") {
      forbidden("Your role can edit drafts and posts waiting for approval only.");
    }
    check_brand(tx, m.workspace_id, in, "");
    auto status = decide_status(tx, ctx, m.workspace_id, in, "", row->status);
    require_rank_for(m, status);
    // Passing the stored expire_at lets an unchanged expiry skip the check that it lies in the
    // future.
    posts::require_valid_expiry(in, svc.clock.now_text(), "", row->expire_at);
    posts::replace_post(tx, m.workspace_id, post_id, in, status, svc.clock.now_text());
    // True only when the post newly enters pending_approval, so re-saving a post that already
    // waits sends no second notice.
    waiting = status == "pending_approval" && row->status != "pending_approval";
  });
  auto saved = *posts::load_post(svc.store, m.workspace_id, post_id);  // as saved, before the engine runs
  if (auto engine = publishing::PublishEngine::of(svc)) engine->wake();
  if (waiting) approvals::send_review_waiting(svc, m.workspace_id, 1, in.brand_id, ctx.user->name);
  return Response::json(std::move(saved));
}

Response remove(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::publisher);
  auto post_id = ctx.id_param("postId");
  auto& svc = ctx.svc;
  // A soft delete: deleted_at moves the post to the Trash. A post already there answers not found.
  svc.store.in_transaction([&](store::Transaction& tx) {
    auto row = posts::find_post(tx, m.workspace_id, post_id, true);
    if (!row || row->deleted_at) not_found(kMissing);
    core::require_brand_access(m, row->brand_id, kMissing);
    if (claimed_now(*row, svc.clock.now_text())) conflict(kBusy);
    auto now = svc.clock.now_text();
    tx.exec("UPDATE posts SET deleted_at = ?, updated_at = ? WHERE id = ?", {now, now, post_id});
  });
  return Response::no_content();
}

Response reschedule(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::publisher);
  auto post_id = ctx.id_param("postId");
  auto& svc = ctx.svc;
  // The new time is read and validated before the transaction opens.
  const auto at = posts::read_new_time(core::JsonBody::parse(ctx), svc.clock);
  svc.store.in_transaction([&](store::Transaction& tx) {
    auto row = posts::find_post(tx, m.workspace_id, post_id, true);
    if (!row || row->deleted_at) not_found(kMissing);
    core::require_brand_access(m, row->brand_id, kMissing);
    if (claimed_now(*row, svc.clock.now_text())) conflict(kBusy);
    if (row->status == "published") conflict("This post is already published.");
    posts::require_before_expiry(at, row->expire_at);
    // A post nobody has reviewed yet keeps waiting for review at its new time; publishing it
    // because it was moved would skip the approval.
    std::string status = row->status == "pending_approval" ? "pending_approval" : "scheduled";
    // Any status other than published and pending_approval, such as draft, failed, approved or
    // rejected, becomes scheduled.
    tx.exec("UPDATE posts SET scheduled_at = ?, status = ?, updated_at = ? WHERE id = ?",
            {core::iso_time(at), status, svc.clock.now_text(), post_id});
  });
  auto saved = *posts::load_post(svc.store, m.workspace_id, post_id);  // as saved, before the engine runs
  if (auto engine = publishing::PublishEngine::of(svc)) engine->wake();
  return Response::json(std::move(saved));
}

}  // namespace

store::MigrationSet posts_migrations() { return posts::post_tables(); }

void register_posts_routes(http::Router& r, core::Services& svc) {
  // Counts posts created in the workspace since the start of the current month, trashed ones
  // included. The user argument is ignored.
  svc.limits.define_counter("posts_per_month", [&svc](store::Db& db, std::int64_t ws, std::int64_t) {
    return db.scalar("SELECT COUNT(*) FROM posts WHERE workspace_id = ? AND created_at >= ?", {ws, month_start(svc.clock)});
  });
  // A disconnected account's purge takes the network versions made through it; a post left with
  // no network goes with them.
  register_account_data_owner({
      .name = "posts",
      .count =
          [](store::Db& db, const AccountRef& a) {
            AccountDataCounts c;
            c.variants = db.scalar("SELECT COUNT(*) FROM post_variants WHERE workspace_id = ? AND account_id = ?",
                                   {a.workspace_id, a.id});
            // Posts with at least one variant through this account and none through another
            // account or without an account. This is the same set the purge deletes.
            c.posts_removed = db.scalar(
                "SELECT COUNT(*) FROM posts p WHERE p.workspace_id = ? AND EXISTS (SELECT 1 FROM post_variants v"
                " WHERE v.post_id = p.id AND v.account_id = ?) AND NOT EXISTS (SELECT 1 FROM post_variants v"
                " WHERE v.post_id = p.id AND (v.account_id IS NULL OR v.account_id <> ?))",
                {a.workspace_id, a.id, a.id});
            return c;
          },
      .purge =
          [](store::Db& db, const AccountRef& a) {
            // Posts are deleted while their variants still exist, because the EXISTS test finds
            // them through those variants. Deleting the variants first would leave these posts
            // matching nothing.
            db.exec(
                "DELETE FROM posts WHERE workspace_id = ? AND EXISTS (SELECT 1 FROM post_variants v WHERE v.post_id = posts.id"
                " AND v.account_id = ?) AND NOT EXISTS (SELECT 1 FROM post_variants v WHERE v.post_id = posts.id AND"
                " (v.account_id IS NULL OR v.account_id <> ?))",
                {a.workspace_id, a.id, a.id});
            // Removes this account's variants from the posts that keep other networks.
            db.exec("DELETE FROM post_variants WHERE workspace_id = ? AND account_id = ?", {a.workspace_id, a.id});
          },
  });

  // Attached to the services so handlers reach it through PublishEngine::of, and started before
  // any route can wake it.
  auto engine = std::make_shared<publishing::PublishEngine>(svc, publishing::EngineOptions::from(svc.config));
  publishing::PublishEngine::attach(svc, engine);
  engine->start();

  const std::string base = "/api/workspaces/{workspaceId}/posts";
  r.get(base, list);
  // The route handlers own the engine: it stops when the service's routes go away.
  r.post(base, [engine](Context& ctx) { return create(ctx); });
  r.get(base + "/{postId}", get);
  r.put(base + "/{postId}", update);
  r.del(base + "/{postId}", remove);
  r.patch(base + "/{postId}/schedule", reschedule);
  posts::register_sending_routes(r, base);
  posts::register_recycle_routes(r, base);
  posts::register_trash(r, svc, base);
  posts::register_import_export_routes(r, base);
  posts::register_calendar_routes(r, base);
  // Registered outside the posts base path because it answers for the workspace settings, not for
  // a post.
  r.get("/api/workspaces/{workspaceId}/settings/next-slots", posts::next_slots_route);
}

}  // namespace ztv::api
