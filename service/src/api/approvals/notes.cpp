// Team notes on a post: short texts the reviewers keep beside it. Contributors and above add
// them (the author is the signed-in member); only the author or a manager removes one.
#include "api/approvals/approvals.h"

#include "api/approvals/brand_scope.h"
#include "core/auth.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/json_body.h"

namespace ztv::api {
namespace {

namespace json = boost::json;
using http::Response;

// Longest note text add_note accepts; the minimum of 1 also refuses empty notes.
constexpr std::size_t kMaxNote = 2000;

// The post must be the workspace's, out of the Trash and within the member's brands.
void require_post(store::Db& db, const core::Membership& m, std::int64_t post_id) {
  // A trashed post, or one of a brand outside the member's access, gives the same 404 as a missing
  // post. Callers cannot tell these cases apart.
  auto row = db.query_one("SELECT brand_id, deleted_at FROM posts WHERE workspace_id = ? AND id = ?", {m.workspace_id, post_id});
  if (!row || row->opt_text("deleted_at") || !approvals::brand_allowed(m, row->opt_integer("brand_id")))
    not_found("Post not found.");
}

// Viewers and above may read notes. They come back in id order, which is the order they were
// added.
Response list_notes(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::viewer);
  auto post_id = ctx.id_param("postId");
  auto& db = ctx.svc.store;
  require_post(db, m, post_id);
  json::array out;
  for (const auto& r : db.query("SELECT id, author_id, author, text, created_at FROM post_notes"
                                " WHERE workspace_id = ? AND post_id = ? ORDER BY id",
                                {m.workspace_id, post_id})) {
    out.push_back({{"id", r.integer("id")},
                   {"author", r.text("author")},
                   {"author_id", r.integer("author_id")},
                   {"text", r.text("text")},
                   {"created_at", r.text("created_at")}});
  }
  return Response::json(out);
}

Response add_note(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::contributor);
  auto post_id = ctx.id_param("postId");
  auto body = core::JsonBody::parse(ctx);
  auto text = body.text("text", {.max = kMaxNote, .min = 1});
  // The author's name, or the e-mail when the name is empty, is stored as text with the note. A
  // later rename does not change notes already written.
  const std::string author = ctx.user->name.empty() ? ctx.user->email : ctx.user->name;
  // The post check and the insert run in one transaction, and the new row's id is returned for the
  // 201 body.
  auto id = ctx.svc.store.in_transaction([&](store::Transaction& tx) {
    require_post(tx, m, post_id);
    return tx.insert("INSERT INTO post_notes (workspace_id, post_id, author_id, author, text, created_at) VALUES (?, ?, ?, ?, ?, ?)",
                     {m.workspace_id, post_id, m.user_id, author, text, ctx.svc.clock.now_text()});
  });
  return Response::json(json::object{{"id", id}, {"author", author}, {"text", text}}, 201);
}

Response delete_note(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::contributor);
  auto post_id = ctx.id_param("postId");
  auto note_id = ctx.id_param("noteId");
  ctx.svc.store.in_transaction([&](store::Transaction& tx) {
    require_post(tx, m, post_id);
    auto row = tx.query_one("SELECT author_id FROM post_notes WHERE workspace_id = ? AND post_id = ? AND id = ?",
                            {m.workspace_id, post_id, note_id});
    if (!row) not_found("Note not found.");
    // The rank test uses enum order, so manager and any rank above it may delete other members'
    // notes. Contributors may delete only their own.
    if (row->integer("author_id") != m.user_id && m.rank < core::Rank::manager)
      forbidden("Only the note's author or a manager can delete it.");
    // The id alone is enough here because the SELECT above already tied this note to the workspace
    // and the post.
    tx.exec("DELETE FROM post_notes WHERE id = ?", {note_id});
  });
  return Response::no_content();
}

}  // namespace

// All three routes need a session; the rank checks live in each handler.
void register_note_routes(http::Router& r) {
  const std::string base = "/api/workspaces/{workspaceId}/posts/{postId}/notes";
  r.get(base, list_notes);
  r.post(base, add_note);
  r.del(base + "/{noteId}", delete_note);
}

}  // namespace ztv::api
