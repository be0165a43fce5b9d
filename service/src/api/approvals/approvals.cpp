/*
 * Handles the approval queue and edits to posts under review. Each handler requires membership at
 * some rank, then inside a store transaction locks the post with hold_post, checks its status, and
 * writes the status and decision fields through save. Alerts for the author are raised inside the
 * transaction but published only after it returns, so a throw in the transaction publishes
 * nothing. approve may go on to publish at once through the engine, and every handler answers with
 * the reloaded post from post_answer.
 */
#include "api/approvals/approvals.h"

#include "api/approvals/brand_scope.h"
#include "api/approvals/notices.h"
#include "core/alerts.h"
#include "api/posts/networks.h"
#include "api/posts/new_time.h"
#include "api/posts/post_store.h"
#include "api/publishing/engine.h"
#include "core/auth.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/json_body.h"
#include "core/json_util.h"

namespace ztv::api {
namespace {

namespace json = boost::json;
using http::Response;

constexpr const char* kMissing = "Post not found.";
constexpr const char* kBusy = "This post is being published right now. Try again in a moment.";

// A snapshot of the posts row. data is the parsed JSON object that save writes back whole.
struct Held {
  std::int64_t id = 0;
  std::optional<std::int64_t> brand_id;
  std::string status;
  std::optional<std::string> scheduled_at;
  std::optional<std::string> expire_at;
  json::object data;
  std::int64_t author_id = 0;
};

// The post, locked for this transaction; 404 when it is not there, trashed or out of reach, 409
// while the engine holds it.
Held hold_post(store::Db& db, const core::Membership& m, std::int64_t post_id, const std::string& now) {
  // FOR UPDATE is added only on Postgres; other dialects rely on the transaction alone.
  std::string sql =
      "SELECT id, brand_id, status, scheduled_at, expire_at, deleted_at, claimed_by, claim_expires_at, created_by, data FROM posts"
      " WHERE workspace_id = ? AND id = ?";
  if (db.dialect() == store::Dialect::postgres) sql += " FOR UPDATE";
  auto r = db.query_one(sql, {m.workspace_id, post_id});
  // A trashed post answers 404, the same as a missing one.
  if (!r || r->opt_text("deleted_at")) not_found(kMissing);
  Held h{r->integer("id"), r->opt_integer("brand_id"), r->text("status"), r->opt_text("scheduled_at"),
         r->opt_text("expire_at"), core::parse_object(r->text("data")), r->opt_integer("created_by").value_or(0)};
  // A post whose brand is outside the member's allowed brands also answers 404.
  if (!approvals::brand_allowed(m, h.brand_id)) not_found(kMissing);
  auto claim = r->opt_text("claim_expires_at");
  // A claim blocks only while it has an owner and its expiry is later than now; an expired claim
  // is ignored.
  if (r->opt_text("claimed_by") && claim && *claim > now) conflict(kBusy);
  return h;
}

void require_waiting(const Held& h) {
  if (h.status != "pending_approval") conflict("This post isn't waiting for approval any more.");
}

// Captions over a network's limit would only fail at publishing time: say so before approving.
void require_fitting_captions(store::Db& db, std::int64_t post_id) {
  // Variants are read in position order, so the first over-long caption is the one reported.
  // Variants of unknown networks, or without a string caption, are skipped.
  for (const auto& v : db.query("SELECT platform, data FROM post_variants WHERE post_id = ? ORDER BY position", {post_id})) {
    auto data = core::parse_object(v.text("data"));
    auto* caption = data.if_contains("caption");
    const auto* rules = posts::find_network(v.text("platform"));
    if (!rules || !caption || !caption->is_string()) continue;
    auto len = posts::caption_length(caption->as_string());
    if (len > rules->max_chars) {
      invalid("caption", "of the " + std::string(rules->label) + " version is " + std::to_string(len) + " characters; " +
                             rules->label + " allows " + std::to_string(rules->max_chars) + ". Edit it first.");
    }
  }
}

// Writes the status, the scheduled time (null when absent), the whole data object and updated_at,
// all in one statement.
void save(store::Db& db, const Held& h, const std::string& status, const std::optional<std::string>& scheduled_at,
          const std::string& now) {
  db.exec("UPDATE posts SET status = ?, scheduled_at = ?, data = ?, updated_at = ? WHERE id = ?",
          {status, scheduled_at, core::to_json(h.data), now, h.id});
}

std::string concept_of(const Held& h) {
  auto* c = h.data.if_contains("concept");
  return c && c->is_string() ? std::string(c->as_string()) : std::string();
}

// The author hears of a decision someone else made on their post.
void tell_author(core::Services& svc, store::Db& db, const core::Membership& m, const Held& h, const std::string& outcome,
                 std::vector<core::RaisedAlert>& raised) {
  // A decision taken by the post's own author raises no alert.
  if (h.author_id == m.user_id) return;
  if (auto a = approvals::author_told(h.author_id, h.id, concept_of(h), outcome))
    raised.push_back(core::raise_alert(svc, db, m.workspace_id, *a));
}

void publish_all(core::Services& svc, std::int64_t ws, const std::vector<core::RaisedAlert>& raised) {
  for (const auto& a : raised) core::publish_alert(svc, ws, a);
}

Response post_answer(Context& ctx, std::int64_t ws, std::int64_t id, std::optional<bool> published = std::nullopt) {
  auto post = posts::load_post(ctx.svc.store, ws, id);
  if (!post) not_found(kMissing);
  if (published) (*post)["published"] = *published;
  return Response::json(*post);
}

// Approves a waiting post. A future scheduled time keeps it scheduled; otherwise it is set to
// "approved" with scheduled_at set to now, and an attempt is made to publish it at once.
Response approve(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::publisher);
  auto post_id = ctx.id_param("postId");
  auto& svc = ctx.svc;
  const auto now = svc.clock.now();
  const auto now_text = core::iso_time(now);
  bool publish_now = false;
  std::vector<core::RaisedAlert> raised;
  svc.store.in_transaction([&](store::Transaction& tx) {
    auto h = hold_post(tx, m, post_id, now_text);
    require_waiting(h);
    require_fitting_captions(tx, post_id);
    // Approval clears any open change request.
    h.data.erase("change_request");
    tell_author(svc, tx, m, h, "approved", raised);
    h.data["decision"] = "approved";
    h.data["decided_at"] = now_text;
    h.data["decided_by"] = m.user_id;
    // A missing or unparseable scheduled_at counts as due now.
    auto at = h.scheduled_at ? core::parse_iso_time(*h.scheduled_at) : std::nullopt;
    if (at && *at > now) {
      save(tx, h, "scheduled", h.scheduled_at, now_text);
    } else {
      // Due now: the engine's scheduler would pick it up too; publishing here answers at once.
      publish_now = true;
      save(tx, h, "approved", now_text, now_text);
    }
  });
  publish_all(svc, m.workspace_id, raised);
  auto engine = publishing::PublishEngine::of(svc);
  // With no engine the post stays approved, and the answer reports published false.
  if (!engine) return post_answer(ctx, m.workspace_id, post_id, false);
  if (!publish_now) {
    // Wakes the scheduler so it notices the newly scheduled time.
    engine->wake();
    return post_answer(ctx, m.workspace_id, post_id, false);
  }
  auto outcome = engine->publish_now(m.workspace_id, {post_id}, publishing::PublishMode::all_open).front();
  // The post counts as published if any network succeeded. failed collects the labels of attempted
  // networks that failed, such as "X, LinkedIn".
  bool published = false, attempted = false;
  std::string failed;
  for (const auto& n : outcome.networks) {
    published = published || n.ok;
    attempted = attempted || n.attempted;
    if (n.attempted && !n.ok) {
      const auto* rules = posts::find_network(n.platform);
      failed += (failed.empty() ? "" : ", ") + std::string(rules ? rules->label : n.platform);
    }
  }
  if (!outcome.claimed) engine->wake();  // the scheduler is sending it already
  // Approved but out nowhere: say so, rather than answering as if it had gone out.
  if (outcome.claimed && attempted && !published)
    fail(502, "Approved, but publishing failed on " + failed + ". The post is in Failed; check the account and retry.");
  return post_answer(ctx, m.workspace_id, post_id, published);
}

// reject needs a post waiting for approval; draft also accepts a rejected post. Both keep the
// scheduled time and record who decided, and when.
Response decide(Context& ctx, const std::string& action) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::publisher);
  auto post_id = ctx.id_param("postId");
  auto& svc = ctx.svc;
  const auto now = svc.clock.now_text();
  std::vector<core::RaisedAlert> raised;
  svc.store.in_transaction([&](store::Transaction& tx) {
    auto h = hold_post(tx, m, post_id, now);
    if (action == "reject") {
      require_waiting(h);
    } else if (h.status != "pending_approval" && h.status != "rejected") {
      conflict("Only posts waiting for approval or rejected can go back to the drafts.");
    }
    h.data["decision"] = action == "reject" ? "rejected" : "draft";
    h.data["decided_at"] = now;
    h.data["decided_by"] = m.user_id;
    save(tx, h, action == "reject" ? "rejected" : "draft", h.scheduled_at, now);
    tell_author(svc, tx, m, h, action == "reject" ? "rejected" : "draft", raised);
  });
  publish_all(svc, m.workspace_id, raised);
  return post_answer(ctx, m.workspace_id, post_id);
}

// Dispatches on the {action} path segment; any other action answers 404.
Response act(Context& ctx) {
  auto action = std::string(ctx.req.param("action"));
  if (action == "approve") return approve(ctx);
  if (action == "reject" || action == "draft") return decide(ctx, action);
  not_found("There is no such approval action.");
}

// Moves the time of a waiting post. The time must pass read_new_time and fall before the post's
// expiry, and the status stays unchanged.
Response reschedule(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::publisher);
  auto post_id = ctx.id_param("postId");
  auto& svc = ctx.svc;
  const auto at = posts::read_new_time(core::JsonBody::parse(ctx), svc.clock);
  const auto now = svc.clock.now_text();
  svc.store.in_transaction([&](store::Transaction& tx) {
    auto h = hold_post(tx, m, post_id, now);
    require_waiting(h);
    posts::require_before_expiry(at, h.expire_at);
    save(tx, h, h.status, core::iso_time(at), now);
  });
  return post_answer(ctx, m.workspace_id, post_id);
}

// Accepts up to 60 tags of at most 100 characters each. Leading '#' signs are stripped, so
// "##launch" becomes "launch", and empty tags are dropped. A tag with a space, tab or newline
// inside is rejected with a 422.
json::array read_hashtags(const core::JsonBody& body) {
  json::array tags;
  const auto* list = body.optional_array("hashtags", 60);
  if (!list) return tags;
  for (const auto& t : *list) {
    auto tag = core::check_text(t, "hashtags", {.max = 100, .min = 0});
    while (!tag.empty() && tag.front() == '#') tag.erase(tag.begin());
    if (!tag.empty() && tag.find_first_of(" \t\n") == std::string::npos) tags.emplace_back(tag);
    else if (!tag.empty()) invalid("hashtags", "must be single words (\"" + tag + "\" has a blank).");
  }
  return tags;
}

// Edits one network version of a post. The caption is kept untrimmed and may be empty. hashtags
// replaces the stored list only when the key is present, so an empty list clears it.
Response edit_variant(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::contributor);
  auto post_id = ctx.id_param("postId");
  auto variant_id = ctx.id_param("variantId");
  auto body = core::JsonBody::parse(ctx);
  auto caption = body.optional_text("caption", {.max = 100000, .min = 0, .trim = false});
  std::optional<json::array> tags;
  if (body.has("hashtags")) tags = read_hashtags(body);
  auto& svc = ctx.svc;
  const auto now = svc.clock.now_text();
  svc.store.in_transaction([&](store::Transaction& tx) {
    auto h = hold_post(tx, m, post_id, now);
    if (h.status == "published") conflict("This post is already published.");
    // Below publisher, only drafts, posts waiting for approval and rejected posts can be edited.
    if (m.rank < core::Rank::publisher && h.status != "draft" && h.status != "pending_approval" && h.status != "rejected")
      forbidden("Your role can edit drafts and posts waiting for approval only.");
    auto v = tx.query_one("SELECT platform, state, data FROM post_variants WHERE id = ? AND post_id = ?", {variant_id, post_id});
    if (!v) not_found("This network version of the post was not found.");
    // A version already published on its network cannot change, even if the post as a whole has
    // not been published.
    if (v->text("state") == "published") conflict("This network already has the post; it can't be edited here.");
    auto data = core::parse_object(v->text("data"));
    if (caption) {
      const auto* rules = posts::find_network(v->text("platform"));
      auto len = posts::caption_length(*caption);
      if (rules && len > rules->max_chars)
        invalid("caption", "is " + std::to_string(len) + " characters; " + rules->label + " allows " +
                               std::to_string(rules->max_chars) + ".");
      data["caption"] = *caption;
    }
    if (tags) data["hashtags"] = *tags;
    tx.exec("UPDATE post_variants SET data = ? WHERE id = ?", {core::to_json(data), variant_id});
    // Bumps the post's updated_at as well, since the change was made only to its variant.
    tx.exec("UPDATE posts SET updated_at = ? WHERE id = ?", {now, post_id});
  });
  return post_answer(ctx, m.workspace_id, post_id);
}

// Lists waiting autopilot posts, capped at 1000. list_posts already filters by the query's brand;
// a post whose brand the member may not see is still dropped here.
Response queue(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::viewer);
  posts::ListFilter f;
  f.statuses = {"pending_approval"};
  f.brand_id = approvals::query_brand(ctx, ctx.svc.store, m);
  f.limit = 1000;
  json::array out;
  for (auto& p : posts::list_posts(ctx.svc.store, m, f)) {
    const auto& post = p.as_object();
    auto brand = post.at("brand_id").is_int64() ? std::optional(post.at("brand_id").as_int64()) : std::nullopt;
    if (post.at("source") != "autopilot" || !approvals::brand_allowed(m, brand)) continue;
    out.push_back(std::move(p));
  }
  return Response::json(out);
}

}  // namespace

// Version 1 creates post_notes, whose rows go away with their workspace or post. The index serves
// listing a post's notes in id order.
store::MigrationSet approvals_migrations() {
  return {"approvals",
          {{1, R"(
CREATE TABLE post_notes (
  id {{id}},
  workspace_id BIGINT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  post_id BIGINT NOT NULL REFERENCES posts(id) ON DELETE CASCADE,
  author_id BIGINT NOT NULL,
  author TEXT NOT NULL,
  text TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX post_notes_post ON post_notes(post_id, id);
)"}}};
}

// Registers the note and review routes, the queue, rescheduling, the approve, reject and draft
// actions, and editing a single variant.
void register_approvals_routes(http::Router& r, core::Services&) {
  register_note_routes(r);
  register_review_routes(r);
  const std::string ws = "/api/workspaces/{workspaceId}";
  r.get(ws + "/autopilot/approvals", queue);
  r.patch(ws + "/autopilot/approvals/{postId}/reschedule", reschedule);
  r.post(ws + "/autopilot/approvals/{postId}/{action}", act);
  r.patch(ws + "/posts/{postId}/variants/{variantId}", edit_variant);
}

}  // namespace ztv::api
