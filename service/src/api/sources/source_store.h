// Content sources in the store: the sources a workspace reads (feeds, sitemaps, listing pages),
// the items read from them (each stored once per source, by its identity), and the record of
// which item became a post for which brand, so an item is used once across autopilot runs,
// imports and the daily auto-import.
//
// Polling: a conditional GET with the stored ETag / Last-Modified (a 304 parses nothing), the
// source's Cache-Control and Retry-After respected, a permanent move stored, a 410 ends polling.
// Due sources are claimed in the store in batches, so several processes poll each source once.
//
//   auto r = poll_source(svc, out, ws, id, PollWhy::refresh);   // preview's "Re-fetch"
//   auto n = poll_due_sources(svc, out);                      // the daily auto-import pass
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "api/accounts/outside.h"
#include "core/services.h"
#include "integrations/feed_reader.h"
#include "store/migrations.h"
#include "store/store.h"

namespace ztv::api::sources {

[[nodiscard]] store::MigrationSet source_tables();

struct Source {
  std::int64_t id = 0;
  std::int64_t workspace_id = 0;
  std::optional<std::int64_t> brand_id;
  std::string name, url, kind;
  bool auto_import = false;
  std::string auto_import_since;
  std::string etag, last_modified;
  std::string fresh_until, retry_until;
  std::string last_polled_at, last_error;
  bool gone = false;
  std::string created_at;
};

[[nodiscard]] std::optional<Source> find_source(store::Db& db, std::int64_t workspace_id, std::int64_t id);
[[nodiscard]] std::vector<Source> list_sources(store::Db& db, std::int64_t workspace_id);
[[nodiscard]] boost::json::object source_json(const Source& s, std::int64_t item_count);

struct StoredItem {
  std::int64_t id = 0;
  std::string key, title, link, summary, published_at;
};
// Newest first.
[[nodiscard]] std::vector<StoredItem> source_items(store::Db& db, std::int64_t source_id, std::size_t limit = 100);
[[nodiscard]] std::int64_t item_count(store::Db& db, std::int64_t source_id);
// The newest items of the source that this brand (0: no brand) has not turned into posts yet.
[[nodiscard]] std::vector<StoredItem> unused_items(store::Db& db, std::int64_t workspace_id, std::int64_t brand_key,
                                                   std::int64_t source_id, std::size_t limit);

// Records that `item_key` becomes a post of this brand. False when it already did (by another
// run, import or process): the caller then makes no post of it. Run it in the transaction that
// writes the post, and `attach_use` once the post has its id.
[[nodiscard]] bool claim_item_use(store::Db& db, std::int64_t workspace_id, std::int64_t brand_key,
                                  const std::string& item_key, std::int64_t source_id, const std::string& now);
void attach_use(store::Db& db, std::int64_t workspace_id, std::int64_t brand_key, const std::string& item_key,
                std::int64_t post_id);

enum class PollWhy { first_read, refresh, scheduled };

struct PollResult {
  bool fetched = false;  // a request went out (no: the source asked us to wait, or is gone)
  bool not_modified = false;
  int new_items = 0;
  std::string error;  // in words, also stored as the source's last_error
};

// Reads one source now (unless its Cache-Control or Retry-After says to wait, or it is gone) and
// stores what changed.
PollResult poll_source(core::Services& svc, const Outside& out, std::int64_t workspace_id, std::int64_t source_id,
                       PollWhy why);

struct PollPass {
  int polled = 0, not_modified = 0, failed = 0, new_items = 0, imported = 0;
};
// Polls every auto-import source whose time has come (by the service clock), with bounded
// concurrency, then turns the new items into drafts.
PollPass poll_due_sources(core::Services& svc, const Outside& out);

// Feed settings: read limits (feed-max-kb), concurrency (feed-poll-concurrency), interval
// (feed-poll-hours).
[[nodiscard]] integrations::FeedLimits feed_limits(const core::Services& svc);

}  // namespace ztv::api::sources
