/*
 * Holds the library's shared request helpers, the media intake path and the sweep, and wires the
 * family's routes. register_library_routes creates the Library and records it as a weak pointer in
 * a process-wide map keyed by the Services address. resolve_media and run_sweep look the Library
 * up there and do nothing once it is gone. Intake checks the staged file, marks its content in
 * use, copies it into storage and then inserts the file row in a transaction.
 */
#include "api/library/library.h"

#include <charconv>
#include <mutex>

#include "api/library/handlers.h"
#include "api/library/images.h"
#include "core/ticker.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/crypto.h"
#include "core/errors.h"
#include "core/limits.h"
#include "core/log.h"
#include "core/services.h"

namespace ztv::library {
namespace {

// Trashed files older than this are purged by the sweep; the same age removes old stock download
// records.
constexpr auto kTrashDays = std::chrono::hours(24 * 30);
// Content unused for an hour may go: far longer than any upload takes between marking its
// content in use and recording its file.
constexpr auto kBlobGrace = std::chrono::hours(1);

std::mutex g_mutex;
// Weak pointers, so the map never keeps a Library alive; the route lambdas that capture it own it.
std::map<const core::Services*, std::weak_ptr<Library>> g_libraries;

std::shared_ptr<Library> library_of(const core::Services& svc) {
  std::lock_guard lock(g_mutex);
  auto it = g_libraries.find(&svc);
  return it == g_libraries.end() ? nullptr : it->second.lock();
}


}  // namespace

// The query value wins; from_body is used only when the query has none.
core::Membership library_member(Context& ctx, int rank, std::optional<std::int64_t> from_body) {
  auto id = query_id(ctx, "workspace_id");
  if (!id) id = from_body;
  if (!id) invalid("workspace_id", "is required.");
  return core::require_workspace(ctx, *id, rank);
}

std::optional<std::int64_t> query_id(Context& ctx, const char* name) {
  auto q = ctx.req.query_value(name);
  // Missing, empty and the literal "null" all mean absent rather than invalid.
  if (!q || q->empty() || *q == "null") return std::nullopt;
  std::int64_t n = 0;
  auto [p, ec] = std::from_chars(q->data(), q->data() + q->size(), n);
  // The whole value must parse: "0", "-1", "7a" and values past the int64 range all give 422.
  if (ec != std::errc() || p != q->data() + q->size() || n <= 0) invalid(name, "must be a positive whole number.");
  return n;
}

FileRow add_media(Library& lib, std::int64_t workspace_id, Staged staged, const NewFile& what) {
  auto& svc = lib.svc;
  auto checked = check_media(lib, std::move(staged));
  // The content is marked in use before its bytes are stored, so a sweep running meanwhile sees a
  // recent time and keeps it.
  touch_blob(svc.store, checked.media.sha256, checked.media.size, svc.clock.now_text());
  auto media = store_checked(lib, std::move(checked));
  // Only the row insert is in the transaction; stored bytes stay if it fails.
  return svc.store.in_transaction(
      [&](store::Transaction& tx) { return insert_file(tx, workspace_id, media, what, svc.clock.now_text()); });
}

Staged download(Library& lib, const std::string& url, const char* field,
                const std::vector<std::pair<std::string, std::string>>& headers) {
  auto host = integrations::check_web_url(url);
  if (!host) invalid(field, "must be a web address starting with http:// or https://.");
  Staged staged = new_staged(lib);
  integrations::HttpRequest req;
  req.url = url;
  req.headers = headers;
  req.redirects = integrations::RedirectPolicy::any;
  req.download_file = staged.path();
  // The larger of the two limits applies, since the type is known only when check_media sniffs it.
  req.max_response_bytes = std::max(lib.limits.image_bytes, lib.limits.video_bytes);
  req.timeout = std::chrono::seconds(120);
  auto r = lib.http->send(req);
  if (!r) {
    const auto& code = r.error().code;
    if (code == "blocked_address") invalid(field, "points to a private or local network and can't be fetched.");
    if (code == "too_large") {
      // Shifting by 20 gives whole mebibytes: 104857600 bytes reads 100 MB.
      fail(413, "That file is larger than the library takes (" + std::to_string(req.max_response_bytes >> 20) + " MB).");
    }
    invalid(field, "couldn't be fetched: " + r.error().message);
  }
  if (!r->success()) invalid(field, "couldn't be fetched: the server answered with an error (HTTP " + std::to_string(r->status) + ").");
  // Hashing after the download fills in sha256 and size, which check_media and storage keys need.
  seal(staged);
  return staged;
}

std::optional<ResolvedMedia> resolve_media(const core::Services& svc, std::string_view url) {
  if (!url.starts_with("/media/")) return std::nullopt;
  std::string name(url.substr(7));
  // "/media/abc.png?x=1" gives "abc.png", and "/media/abc.png/thumb" also gives "abc.png", so a
  // thumbnail address resolves to the original.
  name = name.substr(0, name.find_first_of("?#/"));
  auto lib = library_of(svc);
  if (!lib || name.empty()) return std::nullopt;
  auto f = find_by_name(lib->svc.store, name);
  if (!f) return std::nullopt;
  auto path = lib->storage->local_path(object_key(f->sha256));
  if (!path) return std::nullopt;
  return ResolvedMedia{*path, f->mime};
}

SweepReport run_sweep(core::Services& svc, bool force) {
  SweepReport report;
  auto lib = library_of(svc);
  if (!lib) return report;
  const auto now = svc.clock.now();
  const std::string now_text = core::iso_time(now);
  // A random token marks this run's claim; the release at the end matches on it.
  const std::string me = core::random_token(9);
  // One process a day: the row is claimed for ten minutes, and stays "done" for a day.
  const std::string day_ago = core::iso_time(now - std::chrono::hours(24));
  const std::string lease = core::iso_time(now + std::chrono::minutes(10));
  // ISO times compare as strings, and a released claim holds '', which is below any time, so it
  // can be claimed again.
  std::string sql = "UPDATE library_sweeps SET claimed_by = ?, claim_expires_at = ? WHERE id = 1 AND claim_expires_at < ?";
  store::Params params{me, lease, now_text};
  if (!force) {
    sql += " AND last_run_at < ?";
    params.emplace_back(day_ago);
  }
  // No row changed means another process holds the lease or, without force, the sweep ran within
  // the last day.
  if (svc.store.exec(sql, params) == 0) return report;
  report.ran = true;
  report.files = purge_trashed_files(svc.store, core::iso_time(now - kTrashDays));
  // Stock photos' download addresses matter while someone may still import from a search.
  svc.store.exec("DELETE FROM stock_downloads WHERE seen_at < ?", {core::iso_time(now - kTrashDays)});
  const std::string blob_cutoff = core::iso_time(now - kBlobGrace);
  // At most 5000 contents per run; the rest wait for a later run.
  for (const auto& sha : unused_blobs(svc.store, blob_cutoff, 5000)) {
    bool removed = svc.store.in_transaction([&](store::Transaction& tx) {
      // The claim rechecks the content under the transaction, so content touched after the listing
      // is kept.
      if (!claim_unused_blob(tx, sha, blob_cutoff)) return false;
      // The bytes go while the row is locked: an upload of this content waits, then stores anew.
      lib->storage->remove(object_key(sha));
      lib->storage->remove(thumb_key(sha));
      return true;
    });
    if (removed) ++report.contents;
  }
  // Releases only a claim still holding this run's token; if the run throws first, the lease
  // lapses after ten minutes.
  svc.store.exec("UPDATE library_sweeps SET last_run_at = ?, claimed_by = '', claim_expires_at = '' WHERE id = 1 AND claimed_by = ?",
                 {now_text, me});
  return report;
}

}  // namespace ztv::library

namespace ztv::api {

store::MigrationSet library_migrations() { return library::library_tables(); }

void register_library_routes(http::Router& r, core::Services& svc) {
  library::images::init();
  auto lib = std::make_shared<library::Library>(svc);
  {
    std::lock_guard lock(library::g_mutex);
    // Drops entries whose Library has gone before recording this one.
    for (auto it = library::g_libraries.begin(); it != library::g_libraries.end();) {
      it = it->second.expired() ? library::g_libraries.erase(it) : std::next(it);
    }
    library::g_libraries[&svc] = lib;
  }
  svc.limits.define_counter("ai_generations", [&svc](store::Db& db, std::int64_t ws, std::int64_t) {
    // The first eight characters of the ISO time are year, month and hyphen, so this is midnight
    // on day 01 of the current month.
    auto month = svc.clock.now_text().substr(0, 8) + "01T00:00:00Z";
    return db.scalar("SELECT COUNT(*) FROM ai_generations WHERE workspace_id = ? AND created_at >= ?", {ws, month});
  });
  library::register_file_routes(r, lib);
  library::register_source_routes(r, lib);
  library::register_drive_routes(r, lib);
  library::register_ai_media_routes(r, lib);
  library::register_template_routes(r, svc);
  // The routes own the sweeper (through the trash listing): it stops when they go away.
  // Wakes every few minutes and runs the sweep when it is due; the claim in the store decides
  // which process runs it.
  auto sweeper = std::make_shared<core::Ticker>("media sweep", std::chrono::minutes(10),
                                                [&svc] { (void)library::run_sweep(svc); });
  // The lambda's copy of the sweeper ties the Ticker's life to this route's handler.
  r.get("/api/library/trash", [sweeper](Context& ctx) { return library::trash_route(ctx); }, {.quick = true});
}

}  // namespace ztv::api
