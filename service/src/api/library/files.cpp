// Library files: list, upload, trash, restore, purge, and serving the bytes at /media/{name}.
#include <charconv>
#include <filesystem>

#include "api/library/handlers.h"
#include "api/library/library.h"
#include "api/library/multipart.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/json_body.h"
#include "core/services.h"

namespace ztv::library {
namespace json = boost::json;
using http::Response;

namespace {

// Shared 404 text for trashing, restoring and purging when the UPDATE or DELETE changed no row.
constexpr const char* kMissing = "File not found.";

// Lists the caller's workspace files for any viewer; the optional brand_id query goes through
// scoped_brand, which also gets the membership, before it becomes the filter.
Response list(Context& ctx) {
  auto m = library_member(ctx, core::Rank::viewer);
  ListFilter f;
  f.brand_id = scoped_brand(ctx.svc.store, m, query_id(ctx, "brand_id"));
  return Response::json(list_files(ctx.svc.store, m.workspace_id, f));
}

}  // namespace

// Same listing with only trashed files; its route is registered in register_library_routes, whose
// lambda also holds the sweeper.
Response trash_route(Context& ctx) {
  auto m = library_member(ctx, core::Rank::viewer);
  ListFilter f;
  f.trashed = true;
  return Response::json(list_files(ctx.svc.store, m.workspace_id, f));
}

namespace {

// The body is already on disk in ctx.req.body_file, and the multipart reader gives the part's
// offset and length in that file, so the part is sliced out rather than copied from memory. All
// form checks run before stage_slice, so a refusal here leaves no staging file.
Response upload(Context& ctx, Library& lib) {
  auto m = library_member(ctx, core::Rank::contributor);
  if (ctx.req.body_file.empty()) invalid("file", "is required.");
  auto form = read_multipart(ctx.req.body_file, ctx.req.header("content-type"));
  if (!form) bad_request("The upload must be sent as multipart/form-data.");
  const FilePart* part = form->file("file");
  if (!part) invalid("file", "is required.");
  NewFile what;
  what.source = "upload";
  what.title = core::trim(form->field("title").value_or(""));
  // The limit counts UTF-8 code points after trimming, not bytes; invalid UTF-8 gets the same 422.
  if (!core::valid_utf8(what.title) || core::utf8_length(what.title) > 200) invalid("title", "must be at most 200 characters.");
  if (auto b = form->field("brand_id"); b && !core::trim(*b).empty()) {
    std::int64_t id = 0;
    auto t = core::trim(*b);
    // from_chars must consume the whole trimmed value: "12x" stops early and "-3" parses but fails
    // the positive check, both giving 422.
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), id);
    if (ec != std::errc() || p != t.data() + t.size() || id <= 0) invalid("brand_id", "must be a brand id.");
    what.brand_id = scoped_brand(ctx.svc.store, m, id);
  }
  // The staged file is moved into add_media; if a check there throws, the Staged destructor
  // unlinks it.
  auto staged = stage_slice(lib, ctx.req.body_file, part->offset, part->length);
  auto row = add_media(lib, m.workspace_id, std::move(staged), what);
  return Response::json(file_json(row), 201);
}

Response move_to_trash(Context& ctx) {
  auto m = library_member(ctx, core::Rank::contributor);
  auto now = ctx.svc.clock.now_text();
  // Only a live row (deleted_at NULL) is trashed, so trashing twice gives 404 the second time;
  // both timestamps get the same instant.
  if (ctx.svc.store.exec("UPDATE library_files SET deleted_at = ?, updated_at = ? WHERE workspace_id = ? AND name = ?"
                         " AND deleted_at IS NULL",
                         {now, now, m.workspace_id, std::string(ctx.req.param("name"))}) == 0) {
    not_found(kMissing);
  }
  return Response::no_content();
}

Response restore(Context& ctx) {
  auto m = library_member(ctx, core::Rank::contributor);
  auto now = ctx.svc.clock.now_text();
  // The mirror of trashing: only a row already in the trash is restored, otherwise 404.
  if (ctx.svc.store.exec("UPDATE library_files SET deleted_at = NULL, updated_at = ? WHERE workspace_id = ? AND name = ?"
                         " AND deleted_at IS NOT NULL",
                         {now, m.workspace_id, std::string(ctx.req.param("name"))}) == 0) {
    not_found(kMissing);
  }
  return Response::no_content();
}

Response purge(Context& ctx) {
  // The WHERE clause does not require deleted_at, so a live file can be purged without going
  // through the trash.
  auto m = library_member(ctx, core::Rank::contributor);
  // The row goes now; the bytes go with the daily sweep once no file points to them.
  if (ctx.svc.store.exec("DELETE FROM library_files WHERE workspace_id = ? AND name = ?",
                         {m.workspace_id, std::string(ctx.req.param("name"))}) == 0) {
    not_found(kMissing);
  }
  return Response::no_content();
}

// Serving ---------------------------------------------------------------------------------

struct Range {
  // Inclusive byte positions; first > last marks an unsatisfiable range.
  std::uint64_t first = 0, last = 0;
};

// One "bytes=" range against a size; nullopt for none or several (the whole file is sent),
// a range with first > last when it cannot be satisfied.
std::optional<Range> parse_range(std::string_view header, std::uint64_t size) {
  // A list of ranges is not answered piecewise; the whole file goes back with 200.
  if (!header.starts_with("bytes=") || header.find(',') != std::string_view::npos) return std::nullopt;
  header.remove_prefix(6);
  auto dash = header.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto num = [](std::string_view t, std::uint64_t& out) {
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    return ec == std::errc() && p == t.data() + t.size();
  };
  std::uint64_t a = 0, b = 0;
  auto first = header.substr(0, dash), last = header.substr(dash + 1);
  // Suffix form: "bytes=-500" on a 1000-byte file gives 500..999; a suffix longer than the file
  // clamps the start to 0.
  if (first.empty()) {  // the last N bytes
    if (!num(last, b) || b == 0) return Range{1, 0};
    return Range{size > b ? size - b : 0, size - 1};
  }
  if (!num(first, a)) return std::nullopt;
  // Open end: "bytes=200-" runs to the last byte.
  if (last.empty()) b = size - 1;
  else if (!num(last, b)) return std::nullopt;
  // A start past the end gives 416, while an end past the end is clamped: "bytes=900-5000" on 1000
  // bytes gives 900..999.
  if (a >= size || a > b) return Range{1, 0};
  return Range{a, std::min(b, size - 1)};
}

// Looks the file up by name alone, with no membership check; the bytes come from storage under a
// key built from the content hash.
Response serve(Context& ctx, Library& lib, bool thumb) {
  auto name = std::string(ctx.req.param("name"));
  auto f = find_by_name(ctx.svc.store, name);
  if (!f || (thumb && !f->thumb)) not_found();
  auto path = lib.storage->local_path(thumb ? thumb_key(f->sha256) : object_key(f->sha256));
  if (!path) not_found();
  // The first 32 hex digits of the hash, plus "t" for the thumbnail so the two never share a tag;
  // the hash fixes the content, which is why the cache header can mark it immutable.
  const std::string etag = "\"" + f->sha256.substr(0, 32) + (thumb ? "t" : "") + "\"";
  auto headers = [&](Response& r) {
    // Anyone may read the pixels (the image editor draws them into a canvas); nothing in them
    // may run as a page of this origin.
    r.set_header("Access-Control-Allow-Origin", "*");
    r.set_header("X-Content-Type-Options", "nosniff");
    r.set_header("Content-Security-Policy", "default-src 'none'; sandbox");
    r.set_header("Cache-Control", "public, max-age=31536000, immutable");
    r.set_header("ETag", etag);
    r.set_header("Accept-Ranges", "bytes");
  };
  // An exact string match: a list of tags or a W/ weak tag in If-None-Match does not match, and
  // the full response is sent.
  if (ctx.req.header("if-none-match") == etag) {
    Response r;
    r.status = 304;
    headers(r);
    return r;
  }
  // Thumbnails are always WebP, as make_thumbnail writes them; originals use the type sniffed at
  // upload.
  Response r = Response::file(*path, thumb ? "image/webp" : f->mime);
  headers(r);
  if (!thumb) r.set_header("Content-Disposition", "inline; filename=\"" + f->name + "\"");
  auto size = std::filesystem::file_size(*path);
  // Example: size 1000 and "bytes=0-99" give 206 with offset 0, length 100 and Content-Range
  // "bytes 0-99/1000".
  if (auto range = parse_range(ctx.req.header("range"), size)) {
    if (range->first > range->last) {
      Response bad = Response::error(416, "That part of the file does not exist.");
      headers(bad);
      bad.set_header("Content-Range", "bytes */" + std::to_string(size));
      return bad;
    }
    r.status = 206;
    r.file_offset = range->first;
    r.file_length = range->last - range->first + 1;
    r.set_header("Content-Range", "bytes " + std::to_string(range->first) + "-" + std::to_string(range->last) + "/" +
                                      std::to_string(size));
  }
  return r;
}

}  // namespace

void register_file_routes(http::Router& r, const std::shared_ptr<Library>& lib) {
  r.get("/api/library", list, {.quick = true});
  // Uploads stream to disk; the limit covers the largest video plus the form around it.
  r.post("/api/library/upload", [lib](Context& ctx) { return upload(ctx, *lib); },
         {.max_body = static_cast<std::size_t>(std::max(lib->limits.image_bytes, lib->limits.video_bytes) + (1u << 20)),
          .body_to_file = true});
  // These routes act on the workspace named by the workspace_id query, while the /media routes
  // take no workspace at all.
  r.del("/api/library/{name}", move_to_trash);
  r.post("/api/library/{name}/restore", restore);
  r.del("/api/library/{name}/purge", purge);
  r.get("/media/{name}", [lib](Context& ctx) { return serve(ctx, *lib, false); });
  r.get("/media/{name}/thumb", [lib](Context& ctx) { return serve(ctx, *lib, true); });
}

}  // namespace ztv::library
