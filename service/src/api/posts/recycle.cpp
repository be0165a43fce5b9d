/*
 * Serves POST …/{postId}/recycle and builds the copy it returns: a new post row, plus one pending
 * variant for each variant of the source, written on the caller's db. The route checks membership,
 * brand access and the posts_per_month limit inside one transaction, then calls recycle_copy. It
 * loads the finished post after commit for the 201 reply. recycle_copy takes only the
 * kCopiedFields keys and each variant's content from the source, applies the caller's status,
 * time, source and caption overrides, and stamps last_recycled_at on the source.
 */
#include "api/posts/recycle.h"

#include "api/posts/post_store.h"
#include "core/auth.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/json_util.h"
#include "core/limits.h"
#include "core/services.h"

namespace ztv::api::posts {
namespace {

namespace json = boost::json;
using http::Response;

// What a copy takes over from its source's record; everything else starts afresh.
constexpr const char* kCopiedFields[] = {"concept", "source", "pillar_id", "campaign_id", "evergreen"};

Response recycle(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::contributor);
  auto source = ctx.id_param("postId");
  auto& svc = ctx.svc;
  auto id = svc.store.in_transaction([&](store::Transaction& tx) {
    auto row = find_post(tx, m.workspace_id, source);
    // A trashed source, and (next line) one whose brand the member can't see, get the same "not
    // found" as a missing post.
    if (!row || row->deleted_at) not_found("Post not found.");
    core::require_brand_access(m, row->brand_id, "Post not found.");
    svc.limits.check(tx, "posts_per_month", m.workspace_id, m.user_id);
    // The limit check and the insert share this transaction, so a limit failure leaves nothing
    // written; default options make the copy a draft with no time.
    return *recycle_copy(tx, m.workspace_id, m.user_id, source, svc.clock.now_text());
  });
  // Loaded after commit, so the reply shows the stored copy with its variants.
  return Response::json(*load_post(svc.store, m.workspace_id, id), 201);
}

}  // namespace

std::optional<std::int64_t> recycle_copy(store::Db& db, std::int64_t ws, std::int64_t user_id, std::int64_t source_id,
                                         const std::string& now, const RecycleOptions& options) {
  // The source must belong to ws and be out of the Trash; otherwise nothing is written.
  auto row = db.query_one("SELECT brand_id, data FROM posts WHERE workspace_id = ? AND id = ? AND deleted_at IS NULL",
                          {ws, source_id});
  if (!row) return std::nullopt;
  auto data = core::parse_object(row->text("data"));
  json::object fields;
  // A key absent from the source stays absent rather than becoming null: source data
  // {"concept":"x","decision":"y"} gives fields {"concept":"x"}.
  for (const char* k : kCopiedFields) {
    if (auto* v = data.if_contains(k)) fields[k] = *v;
  }
  if (options.source) fields["source"] = *options.source;
  fields["recycled_from"] = source_id;
  fields["recycled_at"] = now;
  // created_by is NULL when user_id is 0 or below, as in the header's queued example that passes
  // 0.
  auto id = db.insert(
      "INSERT INTO posts (workspace_id, brand_id, status, scheduled_at, created_by, data, created_at, updated_at)"
      " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      {ws, row->opt_integer("brand_id"), options.status, options.scheduled_at,
       user_id > 0 ? store::Value(user_id) : store::Value(nullptr), core::to_json(fields), now, now});
  // Copied in the source's order (position, then id for ties); each copy starts 'pending' with
  // empty url, id and error, so no publishing result carries over.
  for (const auto& v : db.query("SELECT position, platform, data FROM post_variants WHERE post_id = ? ORDER BY position, id",
                                {source_id})) {
    auto content = core::parse_object(v.text("data"));
    if (auto it = options.captions.find(v.text("platform")); it != options.captions.end()) content["caption"] = it->second;
    db.exec(
        "INSERT INTO post_variants (post_id, workspace_id, position, platform, state, external_url, external_id,"
        " publish_error, data) VALUES (?, ?, ?, ?, 'pending', '', '', '', ?)",
        {id, ws, v.integer("position"), v.text("platform"), core::to_json(content)});
  }
  // Written after the copy exists, onto the data read at the start, so the source's other fields
  // are stored back unchanged.
  data["last_recycled_at"] = now;
  db.exec("UPDATE posts SET data = ? WHERE id = ?", {core::to_json(data), source_id});
  return id;
}

void register_recycle_routes(http::Router& r, const std::string& base) { r.post(base + "/{postId}/recycle", recycle); }

}  // namespace ztv::api::posts
