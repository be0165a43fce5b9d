// The library's records: one row per file a workspace holds (its random name, title, brand tag,
// trash state) pointing at a content blob; one row per distinct content (its hash, type, size and
// when it was last used). Several files may share a blob; a blob nobody points to is purged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "api/library/media.h"
#include "core/auth.h"
#include "store/migrations.h"
#include "store/store.h"

namespace ztv::library {

[[nodiscard]] store::MigrationSet library_tables();

struct FileRow {
  std::int64_t id = 0, workspace_id = 0;
  std::string name, sha256, title, ext, kind, mime;
  std::uint64_t size = 0;
  std::optional<std::int64_t> brand_id;
  bool thumb = false;
  std::string created_at, updated_at, deleted_at;
};

// Marks a content as in use now, before its bytes are stored: the purge leaves recently used
// content alone, so an upload racing it never loses its bytes.
void touch_blob(store::Db& db, const std::string& sha256, std::uint64_t size, const std::string& now);

struct NewFile {
  std::string title;
  std::optional<std::int64_t> brand_id;
  std::string source;  // upload, link, stock, gif, drive, ai_image, ai_banner, ai_video
};
// Records the file (and its blob) and answers it.
[[nodiscard]] FileRow insert_file(store::Db& db, std::int64_t workspace_id, const Media& media, const NewFile& what,
                                  const std::string& now);

[[nodiscard]] std::optional<FileRow> find_file(store::Db& db, std::int64_t workspace_id, const std::string& name);
[[nodiscard]] std::optional<FileRow> find_by_name(store::Db& db, const std::string& name);

struct ListFilter {
  std::optional<std::int64_t> brand_id;
  bool trashed = false;
  std::int64_t limit = 2000;
};
[[nodiscard]] boost::json::array list_files(store::Db& db, std::int64_t workspace_id, const ListFilter& filter);

[[nodiscard]] boost::json::object file_json(const FileRow& f);

// The brand a library call is scoped to (`brand_id` in the query or body), checked to belong to
// the workspace (422 otherwise). Every brand rule of the library goes through here.
[[nodiscard]] std::optional<std::int64_t> scoped_brand(store::Db& db, const core::Membership& m,
                                                       std::optional<std::int64_t> brand_id, const char* field = "brand_id");

// Deletes the rows of files trashed before `cutoff`; answers how many.
std::int64_t purge_trashed_files(store::Db& db, const std::string& cutoff);
// Contents no file points to, last used before `blob_cutoff`.
[[nodiscard]] std::vector<std::string> unused_blobs(store::Db& db, const std::string& blob_cutoff, std::int64_t limit);
// Within `tx`: locks the content's row and deletes it if it is still unused; true when deleted
// (the caller then removes its bytes before committing).
[[nodiscard]] bool claim_unused_blob(store::Transaction& tx, const std::string& sha, const std::string& blob_cutoff);

}  // namespace ztv::library
