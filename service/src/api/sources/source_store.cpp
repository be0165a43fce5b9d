/*
 * Stores content sources, the items read from them and the record of which item became a post for
 * which brand, and reads sources over HTTP. Each read goes through fetch_feed, and apply then
 * writes its outcome: new items by key, a trim to the newest 500, and the source's address,
 * validators, error and next poll time. poll_source reads one source on request. poll_due_sources
 * claims due auto-import sources in batches, fetches them on a few threads, writes every outcome
 * in one transaction, and then runs auto_import for sources that gained items. claim_item_use
 * records each item at most once per workspace and brand key, so callers make no second post of
 * it.
 */
#include "api/sources/source_store.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <map>
#include <set>
#include <thread>

#include "api/approvals/brand_scope.h"
#include "api/posts/post_store.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/json_util.h"
#include "core/limits.h"
#include "core/log.h"

namespace ztv::api::sources {
namespace {

namespace json = boost::json;
using namespace std::chrono;

// Shared by every SELECT and RETURNING whose rows go through from_row, so these names must match
// what from_row reads; next_poll_at and updated_at are written but never read back into a Source.
constexpr const char* kColumns =
    "id, workspace_id, brand_id, name, url, kind, auto_import, auto_import_since, etag, last_modified, fresh_until,"
    " retry_until, last_polled_at, last_error, gone, created_at";
// apply trims each source back to this many items, ordered by kNewestFirst.
constexpr std::size_t kKeepItems = 500;   // newest items kept per source
constexpr int kImportPerPass = 10;        // drafts one auto-import pass may make per source
// Most sources one claim statement takes. A round that claims this many makes poll_due_sources
// claim again.
constexpr int kClaimBatch = 200;

// An unset, empty, partly numeric or overflowing value gives the fallback, and a valid one is
// clamped into [lo, hi]. For example, "12h" parses 12 but stops before the end, so it gives the
// fallback. "0" for feed-poll-hours (1..720) gives 1.
long setting_number(const core::Services& svc, const char* name, long fallback, long lo, long hi) {
  auto v = svc.config.setting(name);
  if (!v || v->empty()) return fallback;
  long n = 0;
  auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
  if (ec != std::errc() || p != v->data() + v->size()) return fallback;
  return std::clamp(n, lo, hi);
}

// Expects a row selected with kColumns. A NULL brand_id becomes an empty optional.
Source from_row(const store::Row& r) {
  Source s;
  s.id = r.integer("id");
  s.workspace_id = r.integer("workspace_id");
  s.brand_id = r.opt_integer("brand_id");
  s.name = r.text("name");
  s.url = r.text("url");
  s.kind = r.text("kind");
  s.auto_import = r.boolean("auto_import");
  s.auto_import_since = r.text("auto_import_since");
  s.etag = r.text("etag");
  s.last_modified = r.text("last_modified");
  s.fresh_until = r.text("fresh_until");
  s.retry_until = r.text("retry_until");
  s.last_polled_at = r.text("last_polled_at");
  s.last_error = r.text("last_error");
  s.gone = r.boolean("gone");
  s.created_at = r.text("created_at");
  return s;
}

// Reads the six item columns in the order the item queries select them; item_key fills
// StoredItem::key.
StoredItem item_from(const store::Row& r) {
  return {r.integer("id"), r.text("item_key"), r.text("title"), r.text("link"), r.text("summary"), r.text("published_at")};
}

// Newest publication first. An empty published_at sorts after any dated item, ties fall back to
// first_seen_at, and id makes the order stable for LIMIT and for the trim in apply.
constexpr const char* kNewestFirst = " ORDER BY published_at DESC, first_seen_at DESC, id ASC";

// What a read changed, ready to be written with the others of its batch.
struct Outcome {
  Source source;
  integrations::FeedFetch fetch;
  // False when must_wait skipped the read. Such outcomes are never written, so the source keeps
  // the next_poll_at its claim set ten minutes ahead.
  bool fetched = false;
};

// Writes one source's outcome; answers the number of new items stored.
int apply(store::Db& db, const Outcome& o, const std::string& now, seconds interval) {
  const auto& s = o.source;
  const auto& f = o.fetch;
  // If now does not parse, the derived times are counted from a default-constructed TimePoint.
  const auto now_tp = core::parse_iso_time(now).value_or(core::TimePoint{});
  // The next poll is the interval from now, moved later when Retry-After or max-age ends later.
  // With a 24 h interval and a max-age of 48 h, the next poll is now + 48 h; a Retry-After of 1 h
  // leaves it at now + 24 h.
  std::string next_poll = core::iso_time(now_tp + interval);
  // An empty fresh_until means no max-age, and must_wait then ignores it.
  std::string fresh_until = f.max_age ? core::iso_time(now_tp + *f.max_age) : std::string();
  std::string retry_until;
  if (f.retry_after) {
    retry_until = core::iso_time(now_tp + *f.retry_after);
    if (retry_until > next_poll) next_poll = retry_until;
  }
  if (f.max_age && fresh_until > next_poll) next_poll = fresh_until;
  // A permanent move replaces the stored address whether this read succeeded or failed.
  const std::string url = f.moved_to.empty() ? s.url : f.moved_to;
  // A failed read keeps the items, validators and kind, and once gone is set it stays set.
  // retry_until is written even when empty, which clears an older one. A not-modified answer takes
  // the success path below.
  if (f.error && !f.not_modified) {
    db.exec("UPDATE content_sources SET url = ?, last_error = ?, gone = ?, retry_until = ?, next_poll_at = ?,"
            " last_polled_at = ?, updated_at = ? WHERE id = ?",
            {url, f.error->message, f.gone || s.gone, retry_until, next_poll, now, now, s.id});
    return 0;
  }
  int added = 0;
  // Without a parsed feed, no items change, but the source row is still updated below.
  if (f.feed) {
    // Starts with every key already stored for the source and gains each inserted key, so a key
    // that repeats within one feed is inserted only once.
    std::set<std::string> known;
    for (const auto& r : db.query("SELECT item_key FROM source_items WHERE source_id = ?", {s.id})) known.insert(r.text(0));
    for (const auto& item : f.feed->items) {
      if (known.contains(item.key)) continue;
      known.insert(item.key);
      db.exec(
          "INSERT INTO source_items (source_id, workspace_id, item_key, title, link, summary, published_at, first_seen_at)"
          " VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (source_id, item_key) DO NOTHING",
          {s.id, s.workspace_id, item.key, item.title, item.link, item.summary, item.published, now});
      ++added;
    }
    // The count covers stored and new keys. With 520 known, the 20 that sort last by kNewestFirst
    // are deleted.
    if (known.size() > kKeepItems) {
      db.exec("DELETE FROM source_items WHERE source_id = ? AND id NOT IN (SELECT id FROM source_items WHERE source_id = ?" +
                  std::string(kNewestFirst) + " LIMIT ?)",
              {s.id, s.id, static_cast<long long>(kKeepItems)});
    }
  }
  // A success clears last_error and retry_until and stores the new validators. kind is bound twice
  // for the CASE, so it changes only when the feed reports a non-empty kind.
  db.exec("UPDATE content_sources SET url = ?, kind = CASE WHEN ? = '' THEN kind ELSE ? END, etag = ?, last_modified = ?,"
          " fresh_until = ?, retry_until = '', next_poll_at = ?, last_polled_at = ?, last_error = '', updated_at = ?"
          " WHERE id = ?",
          {url, f.feed ? f.feed->kind : "", f.feed ? f.feed->kind : "", f.validators.etag, f.validators.last_modified,
           fresh_until, next_poll, now, now, s.id});
  return added;
}

// A read the source's own answer asked us not to make yet.
bool must_wait(const Source& s, const std::string& now, PollWhy why) {
  // gone and an unexpired Retry-After block every kind of read. An unexpired max-age blocks only
  // refresh, so first_read and scheduled reads go ahead. The times are compared as text.
  if (s.gone) return true;
  if (!s.retry_until.empty() && now < s.retry_until) return true;
  return why == PollWhy::refresh && !s.fresh_until.empty() && now < s.fresh_until;
}

// Drafts of the items first seen since auto-import was switched on, for the networks of the
// source's brand. Each item is claimed for the brand in the transaction that writes its post.
int auto_import(core::Services& svc, const Source& s) {
  // When the brand has no connected networks, nothing is claimed, so the items stay unused.
  auto networks = approvals::connected_networks(svc.store, s.workspace_id, s.brand_id);
  if (networks.empty()) return 0;
  const auto bk = approvals::brand_key(s.brand_id);
  // At most 10 items per pass, newest first, limited to items first seen since auto-import was
  // switched on and not yet used by this brand key; older ones wait for a later pass.
  auto rows = svc.store.query(
      "SELECT i.id, i.item_key, i.title, i.link, i.summary, i.published_at FROM source_items i WHERE i.source_id = ?"
      " AND i.first_seen_at >= ? AND NOT EXISTS (SELECT 1 FROM feed_item_uses u WHERE u.workspace_id = ?"
      " AND u.brand_key = ? AND u.item_key = i.item_key)" +
          std::string(kNewestFirst) + " LIMIT ?",
      {s.id, s.auto_import_since, s.workspace_id, bk, kImportPerPass});
  int made = 0;
  for (const auto& r : rows) {
    auto item = item_from(r);
    try {
      // Claim, limit check, post and use record share one transaction. A claim that answers false
      // means the item was already used for this brand, and no post is made.
      bool created = svc.store.in_transaction([&](store::Transaction& tx) {
        const auto now = svc.clock.now_text();
        if (!claim_item_use(tx, s.workspace_id, bk, item.key, s.id, now)) return false;
        // A limit error raised here leaves the loop through the catch below, which stops the pass
        // for this source.
        svc.limits.check(tx, "posts_per_month", s.workspace_id, 0);
        json::array variants;
        for (const auto& n : networks) {
          // One variant per connected network, each captioned with the title, a blank line and the
          // link.
          variants.push_back(json::object{{"platform", n}, {"caption", item.title + "\n\n" + item.link}});
        }
        // substr counts bytes, so the concept keeps at most the first 300 bytes of the title.
        json::object body{{"concept", item.title.substr(0, 300)}, {"source", "rss"}, {"variants", variants}};
        if (s.brand_id) body["brand_id"] = *s.brand_id;
        auto in = posts::read_post(body, "");
        auto id = posts::insert_post(tx, s.workspace_id, 0, in, "draft", now);
        attach_use(tx, s.workspace_id, bk, item.key, id);
        return true;
      });
      if (created) ++made;
    } catch (const ApiError& e) {
      // Over the plan's posts this month: the rest waits, and the source says why.
      svc.store.exec("UPDATE content_sources SET last_error = ? WHERE id = ?",
                     {std::string("Auto-import paused: ") + e.detail(), s.id});
      // The remaining items of this pass are left unclaimed for a later pass.
      break;
    }
  }
  return made;
}

}  // namespace

// feed_item_uses is keyed by workspace, brand key and item key, not by source, so the same key in
// two sources of one workspace becomes at most one post per brand. source_items is unique per
// source and key, which apply's ON CONFLICT relies on. content_sources_due serves the claim in
// poll_due_sources.
store::MigrationSet source_tables() {
  return {"sources",
          {{1, R"(
CREATE TABLE content_sources (
  id {{id}},
  workspace_id BIGINT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  brand_id BIGINT,
  name TEXT NOT NULL,
  url TEXT NOT NULL,
  kind TEXT NOT NULL,
  auto_import BIGINT NOT NULL DEFAULT 0,
  auto_import_since TEXT NOT NULL DEFAULT '',
  etag TEXT NOT NULL DEFAULT '',
  last_modified TEXT NOT NULL DEFAULT '',
  fresh_until TEXT NOT NULL DEFAULT '',
  retry_until TEXT NOT NULL DEFAULT '',
  next_poll_at TEXT NOT NULL DEFAULT '',
  last_polled_at TEXT NOT NULL DEFAULT '',
  last_error TEXT NOT NULL DEFAULT '',
  gone BIGINT NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX content_sources_ws ON content_sources(workspace_id, id);
CREATE INDEX content_sources_due ON content_sources(auto_import, next_poll_at);
CREATE TABLE source_items (
  id {{id}},
  source_id BIGINT NOT NULL REFERENCES content_sources(id) ON DELETE CASCADE,
  workspace_id BIGINT NOT NULL,
  item_key TEXT NOT NULL,
  title TEXT NOT NULL,
  link TEXT NOT NULL,
  summary TEXT NOT NULL DEFAULT '',
  published_at TEXT NOT NULL DEFAULT '',
  first_seen_at TEXT NOT NULL
);
CREATE UNIQUE INDEX source_items_key ON source_items(source_id, item_key);
CREATE TABLE feed_item_uses (
  workspace_id BIGINT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  brand_key BIGINT NOT NULL,
  item_key TEXT NOT NULL,
  source_id BIGINT,
  post_id BIGINT,
  used_at TEXT NOT NULL
);
CREATE UNIQUE INDEX feed_item_uses_key ON feed_item_uses(workspace_id, brand_key, item_key);
)"}}};
}

// Scoped by workspace, so an id from another workspace finds nothing.
std::optional<Source> find_source(store::Db& db, std::int64_t ws, std::int64_t id) {
  auto r = db.query_one(std::string("SELECT ") + kColumns + " FROM content_sources WHERE workspace_id = ? AND id = ?", {ws, id});
  if (!r) return std::nullopt;
  return from_row(*r);
}

// Most recently created source first.
std::vector<Source> list_sources(store::Db& db, std::int64_t ws) {
  std::vector<Source> out;
  for (const auto& r : db.query(std::string("SELECT ") + kColumns + " FROM content_sources WHERE workspace_id = ? ORDER BY id DESC", {ws}))
    out.push_back(from_row(r));
  return out;
}

// A source that was never polled shows last_polled_at as null, and one without a brand shows
// brand_id as null. The caller supplies the item count.
json::object source_json(const Source& s, std::int64_t count) {
  return json::object{{"id", s.id},
                      {"name", s.name},
                      {"url", s.url},
                      {"kind", s.kind},
                      {"brand_id", s.brand_id ? json::value(*s.brand_id) : json::value(nullptr)},
                      {"auto_import", s.auto_import},
                      {"last_polled_at", s.last_polled_at.empty() ? json::value(nullptr) : json::value(s.last_polled_at)},
                      {"last_error", s.last_error},
                      {"gone", s.gone},
                      {"item_count", count},
                      {"created_at", s.created_at}};
}

// Uses the same order as the trim, so these are the items a trim would keep.
std::vector<StoredItem> source_items(store::Db& db, std::int64_t source_id, std::size_t limit) {
  std::vector<StoredItem> out;
  for (const auto& r : db.query("SELECT id, item_key, title, link, summary, published_at FROM source_items WHERE source_id = ?" +
                                    std::string(kNewestFirst) + " LIMIT ?",
                                {source_id, static_cast<long long>(limit)}))
    out.push_back(item_from(r));
  return out;
}

std::int64_t item_count(store::Db& db, std::int64_t source_id) {
  return db.scalar("SELECT COUNT(*) FROM source_items WHERE source_id = ?", {source_id});
}

// The query auto_import uses, without its first_seen_at bound, so items from before auto-import
// was switched on count too.
std::vector<StoredItem> unused_items(store::Db& db, std::int64_t ws, std::int64_t bk, std::int64_t source_id,
                                     std::size_t limit) {
  std::vector<StoredItem> out;
  for (const auto& r : db.query(
           "SELECT i.id, i.item_key, i.title, i.link, i.summary, i.published_at FROM source_items i WHERE i.source_id = ?"
           " AND NOT EXISTS (SELECT 1 FROM feed_item_uses u WHERE u.workspace_id = ? AND u.brand_key = ?"
           " AND u.item_key = i.item_key)" +
               std::string(kNewestFirst) + " LIMIT ?",
           {source_id, ws, bk, static_cast<long long>(limit)}))
    out.push_back(item_from(r));
  return out;
}

bool claim_item_use(store::Db& db, std::int64_t ws, std::int64_t bk, const std::string& key, std::int64_t source_id,
                    const std::string& now) {
  // True only when exec reports one row written. When the key already exists, ON CONFLICT skips
  // the insert and this answers false. post_id stays NULL until attach_use.
  return db.exec("INSERT INTO feed_item_uses (workspace_id, brand_key, item_key, source_id, post_id, used_at)"
                 " VALUES (?, ?, ?, ?, NULL, ?) ON CONFLICT (workspace_id, brand_key, item_key) DO NOTHING",
                 {ws, bk, key, source_id, now}) == 1;
}

void attach_use(store::Db& db, std::int64_t ws, std::int64_t bk, const std::string& key, std::int64_t post_id) {
  // Changes nothing if no claim row exists for this key.
  db.exec("UPDATE feed_item_uses SET post_id = ? WHERE workspace_id = ? AND brand_key = ? AND item_key = ?",
          {post_id, ws, bk, key});
}

integrations::FeedLimits feed_limits(const core::Services& svc) {
  integrations::FeedLimits l;
  // The default is 5120 KiB, clamped to 16..65536 KiB; for example, 100 gives 102400 bytes.
  l.max_bytes = static_cast<std::size_t>(setting_number(svc, "feed-max-kb", 5120, 16, 65536)) * 1024;
  return l;
}

PollResult poll_source(core::Services& svc, const Outside& out, std::int64_t ws, std::int64_t source_id, PollWhy why) {
  PollResult result;
  auto s = find_source(svc.store, ws, source_id);
  // An unknown id answers the default result: not fetched, no error.
  if (!s) return result;
  const auto now = svc.clock.now_text();
  if (must_wait(*s, now, why)) {
    // When the read is deferred, the stored last_error is returned so the caller still sees why.
    result.error = s->last_error;
    return result;
  }
  // The fetch runs outside any transaction; only apply below runs inside one.
  Outcome o{*s, integrations::fetch_feed(out.http(), s->url, {s->etag, s->last_modified}, feed_limits(svc)), true};
  // Defaults to 24 h, clamped to 1 h..30 days.
  const seconds interval = hours(setting_number(svc, "feed-poll-hours", 24, 1, 24 * 30));
  result.fetched = true;
  result.not_modified = o.fetch.not_modified;
  // Set only for reads that fail and are not 304s, which are the same cases that take apply's
  // error branch.
  if (o.fetch.error && !o.fetch.not_modified) result.error = o.fetch.error->message;
  result.new_items = svc.store.in_transaction([&](store::Transaction& tx) { return apply(tx, o, now, interval); });
  return result;
}

PollPass poll_due_sources(core::Services& svc, const Outside& out) {
  PollPass pass;
  // Defaults to 8 fetches at once, clamped to 1..64.
  const int concurrency = static_cast<int>(setting_number(svc, "feed-poll-concurrency", 8, 1, 64));
  const seconds interval = hours(setting_number(svc, "feed-poll-hours", 24, 1, 24 * 30));
  const auto limits = feed_limits(svc);
  // Each round claims, fetches, writes and imports. The loop ends when a round claims nothing or
  // fewer than a full batch.
  for (;;) {
    const auto now = svc.clock.now();
    const auto now_text = core::iso_time(now);
    // Claimed by moving their next poll past the read: another process skips them meanwhile, and
    // a process that dies mid-read leaves them due again ten minutes later.
    std::string pick = "SELECT id FROM content_sources WHERE auto_import = 1 AND gone = 0 AND next_poll_at <= ?"
                       " ORDER BY next_poll_at, id LIMIT " + std::to_string(kClaimBatch);
    // On Postgres, rows another process's claim has locked are skipped rather than waited for.
    if (svc.store.dialect() == store::Dialect::postgres) pick += " FOR UPDATE SKIP LOCKED";
    // The outer next_poll_at check skips rows that are no longer due. RETURNING answers the
    // claimed sources in full, so no second read is needed.
    auto rows = svc.store.query(std::string("UPDATE content_sources SET next_poll_at = ? WHERE id IN (") + pick +
                                    ") AND next_poll_at <= ? RETURNING " + kColumns,
                                {core::iso_time(now + minutes(10)), now_text, now_text});
    if (rows.empty()) break;
    std::vector<Outcome> outcomes;
    for (const auto& r : rows) outcomes.push_back({from_row(r), {}, false});

    // Each worker takes the next index from the atomic counter, so each outcome is fetched and
    // written by exactly one thread; the vector is not resized while they run.
    std::atomic<std::size_t> next{0};
    auto work = [&] {
      for (;;) {
        const std::size_t i = next++;
        if (i >= outcomes.size()) break;
        auto& o = outcomes[i];
        if (must_wait(o.source, now_text, PollWhy::scheduled)) continue;
        o.fetch = integrations::fetch_feed(out.http(), o.source.url, {o.source.etag, o.source.last_modified}, limits);
        o.fetched = true;
      }
    };
    std::vector<std::thread> threads;
    // The calling thread is one of the n workers. With 3 claimed sources and concurrency 8, two
    // extra threads start.
    const int n = std::min<int>(concurrency, static_cast<int>(outcomes.size()));
    for (int t = 1; t < n; ++t) threads.emplace_back(work);
    work();
    for (auto& t : threads) t.join();

    // Taken after every fetch has returned, so next poll times count from the end of the round.
    const auto done_text = svc.clock.now_text();
    // Pointers into outcomes, which stays unchanged until this round ends.
    std::vector<const Source*> with_new;
    svc.store.in_transaction([&](store::Transaction& tx) {
      for (const auto& o : outcomes) {
        if (!o.fetched) continue;
        ++pass.polled;
        if (o.fetch.not_modified) ++pass.not_modified;
        if (o.fetch.error && !o.fetch.not_modified) ++pass.failed;
        int added = apply(tx, o, done_text, interval);
        pass.new_items += added;
        if (added > 0 && o.source.auto_import) with_new.push_back(&o.source);
      }
    });
    // Runs after the round's transaction, one transaction per item. A failure for one source is
    // logged and the others still run.
    for (const auto* s : with_new) {
      try {
        pass.imported += auto_import(svc, *s);
      } catch (const std::exception& e) {
        core::log_error(std::string("auto-import: ") + e.what());
      }
    }
    // A full batch may leave more sources due. Those just handled now have later next_poll_at
    // values, so they are not claimed again.
    if (static_cast<int>(rows.size()) < kClaimBatch) break;
  }
  return pass;
}

}  // namespace ztv::api::sources
