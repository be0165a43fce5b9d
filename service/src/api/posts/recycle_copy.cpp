/*
 * Makes a recycled copy for the automation rules, starting from the source's whole data object
 * rather than a list of kept keys. It drops the approval fields and any earlier last_recycled_at,
 * sets source, recycled_from and recycled_at, and inserts the post under the source's brand and
 * creator. Each variant is copied as pending, optionally with a per-network caption, and the
 * source is then stamped. Returns nullopt, writing nothing, when the source is missing or trashed.
 */
#include "api/posts/recycle_copy.h"

#include "core/json_util.h"

namespace ztv::api::posts {

std::optional<std::int64_t> recycle_copy(store::Db& db, std::int64_t ws, std::int64_t post_id, const RecycleCopy& copy) {
  auto src = db.query_one(
      "SELECT brand_id, created_by, data FROM posts WHERE workspace_id = ? AND id = ? AND deleted_at IS NULL",
      {ws, post_id});
  if (!src) return std::nullopt;
  auto data = core::parse_object(src->text("data"));
  // Approval state and the source's own recycle stamp would otherwise pass to the copy.
  data.erase("change_request");
  data.erase("decision");
  data.erase("decided_at");
  data.erase("decided_by");
  data.erase("last_recycled_at");
  data["source"] = copy.source;
  data["recycled_from"] = post_id;
  data["recycled_at"] = copy.now;
  auto id = db.insert(
      "INSERT INTO posts (workspace_id, brand_id, status, scheduled_at, created_by, data, created_at, updated_at)"
      " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      {ws, src->opt_integer("brand_id"), copy.status, copy.scheduled_at, src->opt_integer("created_by"),
       core::to_json(data), copy.now, copy.now});
  // Same order as the source; url, id and error start empty.
  for (const auto& v : db.query("SELECT position, platform, data FROM post_variants WHERE post_id = ? ORDER BY position, id",
                                {post_id})) {
    auto content = core::parse_object(v.text("data"));
    if (auto it = copy.captions.find(v.text("platform")); it != copy.captions.end()) content["caption"] = it->second;
    db.exec(
        "INSERT INTO post_variants (post_id, workspace_id, position, platform, state, external_url, external_id,"
        " publish_error, data) VALUES (?, ?, ?, ?, 'pending', '', '', '', ?)",
        {id, ws, v.integer("position"), v.text("platform"), core::to_json(content)});
  }
  // Parsed afresh because `data` was edited for the copy; the source keeps its approval fields.
  auto original = core::parse_object(src->text("data"));
  original["last_recycled_at"] = copy.now;
  db.exec("UPDATE posts SET data = ? WHERE id = ?", {core::to_json(original), post_id});
  return id;
}

}  // namespace ztv::api::posts
