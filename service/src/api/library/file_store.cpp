/*
 * Keeps library records in two tables. A file row (one per workspace copy, with a random public
 * name) points at a content row in media_blobs keyed by SHA-256, and every reader joins the two
 * for the MIME type and thumbnail flag. insert_file refreshes the content's last use first and
 * then records the file, reading it back through the same joined query. Cleanup runs in three
 * steps: purge_trashed_files drops old trashed rows, unused_blobs lists candidate contents, and
 * claim_unused_blob rechecks each one under a row lock before deleting it. Timestamps are stored
 * and compared as text.
 */
#include "api/library/file_store.h"

#include "core/crypto.h"
#include "core/errors.h"

namespace ztv::library {
namespace json = boost::json;
namespace {

// File columns plus the blob's mime and has_thumb. Readers use an inner join, so a file whose blob
// row is missing is neither found nor listed.
constexpr const char* kColumns =
    "f.id, f.workspace_id, f.name, f.sha256, f.title, f.brand_id, f.ext, f.kind, f.size, f.created_at, f.updated_at,"
    " f.deleted_at, b.mime, b.has_thumb";

FileRow row_to_file(const store::Row& r) {
  FileRow f;
  f.id = r.integer("id");
  f.workspace_id = r.integer("workspace_id");
  f.name = r.text("name");
  f.sha256 = r.text("sha256");
  f.title = r.text("title");
  f.brand_id = r.opt_integer("brand_id");
  f.ext = r.text("ext");
  f.kind = r.text("kind");
  f.size = static_cast<std::uint64_t>(r.integer("size"));
  f.created_at = r.text("created_at");
  f.updated_at = r.text("updated_at");
  f.deleted_at = r.text("deleted_at");
  f.mime = r.text("mime");
  f.thumb = r.boolean("has_thumb");
  return f;
}

}  // namespace

// library_files.name is unique across all workspaces, which find_by_name relies on; library_sweeps
// starts with its single row, id 1.
store::MigrationSet library_tables() {
  return {"library",
          {{1, R"(
CREATE TABLE media_blobs (
  sha256 TEXT PRIMARY KEY,
  size BIGINT NOT NULL,
  mime TEXT NOT NULL,
  has_thumb BIGINT NOT NULL DEFAULT 0,
  last_used_at TEXT NOT NULL
);
CREATE TABLE library_files (
  id {{id}},
  workspace_id BIGINT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  name TEXT NOT NULL UNIQUE,
  sha256 TEXT NOT NULL,
  title TEXT NOT NULL DEFAULT '',
  brand_id BIGINT,
  ext TEXT NOT NULL,
  kind TEXT NOT NULL,
  size BIGINT NOT NULL,
  source TEXT NOT NULL DEFAULT 'upload',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);
CREATE INDEX library_files_list ON library_files(workspace_id, deleted_at, id);
CREATE INDEX library_files_sha ON library_files(sha256);
CREATE TABLE library_sweeps (
  id BIGINT PRIMARY KEY,
  last_run_at TEXT NOT NULL DEFAULT '',
  claimed_by TEXT NOT NULL DEFAULT '',
  claim_expires_at TEXT NOT NULL DEFAULT ''
);
INSERT INTO library_sweeps(id) VALUES (1);
CREATE TABLE ai_generations (
  id {{id}},
  workspace_id BIGINT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX ai_generations_month ON ai_generations(workspace_id, created_at);
CREATE TABLE templates (
  id {{id}},
  workspace_id BIGINT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  data TEXT NOT NULL DEFAULT '{}',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX templates_ws ON templates(workspace_id, id);
CREATE TABLE stock_downloads (
  url TEXT PRIMARY KEY,
  location TEXT NOT NULL,
  seen_at TEXT NOT NULL
);
)"}}};
}

void touch_blob(store::Db& db, const std::string& sha256, std::uint64_t size, const std::string& now) {
  // Updates first and inserts only if no row matched, with an empty mime and no thumbnail for now.
  // ON CONFLICT covers another caller inserting the same content between the two statements; this
  // call then just refreshes last_used_at.
  if (db.exec("UPDATE media_blobs SET last_used_at = ? WHERE sha256 = ?", {now, sha256}) == 0) {
    db.exec("INSERT INTO media_blobs(sha256, size, mime, has_thumb, last_used_at) VALUES (?, ?, '', 0, ?)"
            " ON CONFLICT (sha256) DO UPDATE SET last_used_at = excluded.last_used_at",
            {sha256, static_cast<std::int64_t>(size), now});
  }
}

FileRow insert_file(store::Db& db, std::int64_t ws, const Media& m, const NewFile& what, const std::string& now) {
  touch_blob(db, m.sha256, m.size, now);
  // Sets the blob's type, thumbnail flag and size from this media, replacing the empty mime
  // touch_blob may have just inserted.
  db.exec("UPDATE media_blobs SET mime = ?, has_thumb = ?, size = ? WHERE sha256 = ?",
          {m.mime, m.thumb, static_cast<std::int64_t>(m.size), m.sha256});
  // The name is the file's only handle on the open web (/media/{name}): unguessable, and ending
  // in the type's extension so addresses read as image or video.
  const std::string name = core::random_token(18) + "." + m.ext;
  db.insert(
      "INSERT INTO library_files(workspace_id, name, sha256, title, brand_id, ext, kind, size, source, created_at, updated_at)"
      " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {ws, name, m.sha256, what.title, what.brand_id, m.ext, m.kind, static_cast<std::int64_t>(m.size), what.source, now, now});
  // Read back through the joined query so the answer carries the blob's mime and thumb flag.
  return *find_file(db, ws, name);
}

// Scoped to the workspace and includes trashed files; callers check deleted_at themselves.
std::optional<FileRow> find_file(store::Db& db, std::int64_t ws, const std::string& name) {
  auto r = db.query_one(std::string("SELECT ") + kColumns +
                            " FROM library_files f JOIN media_blobs b ON b.sha256 = f.sha256"
                            " WHERE f.workspace_id = ? AND f.name = ?",
                        {ws, name});
  if (!r) return std::nullopt;
  return row_to_file(*r);
}

// Matches a name in any workspace; names are unique table-wide.
std::optional<FileRow> find_by_name(store::Db& db, const std::string& name) {
  auto r = db.query_one(std::string("SELECT ") + kColumns +
                            " FROM library_files f JOIN media_blobs b ON b.sha256 = f.sha256 WHERE f.name = ?",
                        {name});
  if (!r) return std::nullopt;
  return row_to_file(*r);
}

// Lists live files newest first, or trashed ones by most recent trashing; the default filter caps
// the list at 2000 rows.
json::array list_files(store::Db& db, std::int64_t ws, const ListFilter& filter) {
  std::string sql = std::string("SELECT ") + kColumns +
                    " FROM library_files f JOIN media_blobs b ON b.sha256 = f.sha256 WHERE f.workspace_id = ?" +
                    (filter.trashed ? " AND f.deleted_at IS NOT NULL" : " AND f.deleted_at IS NULL");
  store::Params params{ws};
  if (filter.brand_id) {
    sql += " AND f.brand_id = ?";
    params.emplace_back(*filter.brand_id);
  }
  sql += filter.trashed ? " ORDER BY f.deleted_at DESC, f.id DESC" : " ORDER BY f.id DESC";
  sql += " LIMIT " + std::to_string(filter.limit);
  json::array out;
  for (const auto& r : db.query(sql, params)) out.push_back(file_json(row_to_file(r)));
  return out;
}

// Addresses come from the name: /media/{name}, and /media/{name}/thumb only when the blob has a
// thumbnail (else null). deleted_at appears only for trashed files.
json::object file_json(const FileRow& f) {
  json::object o{{"name", f.name},
                 {"url", "/media/" + f.name},
                 {"thumb_url", f.thumb ? json::value("/media/" + f.name + "/thumb") : json::value(nullptr)},
                 {"title", f.title},
                 {"ext", f.ext},
                 {"kind", f.kind},
                 {"mime", f.mime},
                 {"size", static_cast<std::int64_t>(f.size)},
                 {"brand_id", f.brand_id ? json::value(*f.brand_id) : json::value(nullptr)},
                 {"created_at", f.created_at},
                 {"updated_at", f.updated_at}};
  if (!f.deleted_at.empty()) o["deleted_at"] = f.deleted_at;
  return o;
}

// Answers the id unchanged once a brand with it exists in the member's workspace; no id passes
// through as none, without a query.
std::optional<std::int64_t> scoped_brand(store::Db& db, const core::Membership& m, std::optional<std::int64_t> brand_id,
                                         const char* field) {
  if (!brand_id) return std::nullopt;
  if (!db.query_one("SELECT id FROM brands WHERE workspace_id = ? AND id = ?", {m.workspace_id, *brand_id})) {
    invalid(field, "is not a brand of this workspace.");
  }
  return brand_id;
}

std::int64_t purge_trashed_files(store::Db& db, const std::string& cutoff) {
  // Compares as text, so cutoff must have the stored times' format to order correctly. Only file
  // rows go here; blobs are left to the later steps.
  return db.exec("DELETE FROM library_files WHERE deleted_at IS NOT NULL AND deleted_at < ?", {cutoff});
}

// Lists candidates only, read without locks: an upload may take a blob after this, which
// claim_unused_blob rechecks.
std::vector<std::string> unused_blobs(store::Db& db, const std::string& blob_cutoff, std::int64_t limit) {
  std::vector<std::string> out;
  for (const auto& r : db.query("SELECT sha256 FROM media_blobs b WHERE last_used_at < ? AND NOT EXISTS"
                                " (SELECT 1 FROM library_files f WHERE f.sha256 = b.sha256) LIMIT " +
                                    std::to_string(limit),
                                {blob_cutoff})) {
    out.push_back(r.text("sha256"));
  }
  return out;
}

bool claim_unused_blob(store::Transaction& tx, const std::string& sha, const std::string& blob_cutoff) {
  // Take the row's lock first (SQLite: the write lock), so an upload of the same content waits
  // for this decision and then stores its bytes afresh.
  std::string lock = "SELECT sha256 FROM media_blobs WHERE sha256 = ?";
  // SQLite has no FOR UPDATE, so a no-op write to the row takes the database write lock instead.
  if (tx.dialect() == store::Dialect::postgres) lock += " FOR UPDATE";
  else tx.exec("UPDATE media_blobs SET size = size WHERE sha256 = ?", {sha});
  // False when the row is already gone, for instance claimed by another sweep.
  if (!tx.query_one(lock, {sha})) return false;
  // The delete repeats both conditions, so a touch_blob that refreshed last_used_at, or a new file
  // pointing at the content, keeps the blob.
  return tx.exec("DELETE FROM media_blobs WHERE sha256 = ? AND last_used_at < ? AND NOT EXISTS"
                 " (SELECT 1 FROM library_files f WHERE f.sha256 = media_blobs.sha256)",
                 {sha, blob_cutoff}) > 0;
}

}  // namespace ztv::library
