/*
 * HTTP handlers for a workspace's content sources under /api/workspaces/{id}/rss: list, detect,
 * create, update, delete, preview and import. Each handler checks workspace membership and rank
 * first, and a source whose brand the member may not access answers like a missing one. Handlers
 * that read the web share one Outside made when routes are registered. create and preview call
 * poll_source to fill a source's items. import turns chosen stored items into posts, written by AI
 * or taken as they are.
 */
#include "api/approvals/notices.h"
#include "api/sources/sources.h"

#include <map>
#include <set>

#include "api/approvals/brand_scope.h"
#include "api/autopilot/generate.h"
#include "api/posts/networks.h"
#include "api/sources/source_store.h"
#include "core/auth.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/json_body.h"
#include "core/limits.h"
#include "integrations/crawler.h"

namespace ztv::api {
namespace {

namespace json = boost::json;
using http::Response;
using OutsidePtr = std::shared_ptr<const Outside>;
using namespace sources;

constexpr const char* kMissing = "Source not found.";
// Most links one import request may name.
constexpr std::size_t kMaxLinks = 100;

// An address that can be read: http(s) with a host that is not a private or local address
// written as a number (names leading there are stopped by the client's guard and reported).
std::string read_url(const core::JsonBody& body, const Outside& out) {
  // At most 2048 characters.
  auto input = body.text("url", {.max = 2048, .min = 1});
  auto url = integrations::normalize_site_url(input);
  if (!url) invalid("url", "must be a web address (" + url.error().message + ")");
  auto host = integrations::check_web_url(url.value());
  if (!host) invalid("url", "must be a web address (" + host.error().message + ")");
  // Only a host written as an IP address is checked here; permits_literal decides whether the
  // configured HTTP settings allow it.
  if (integrations::IpRange::parse(host.value()) && !out.settings.http.addresses.permits_literal(host.value())) {
    invalid("url", "points to a private or local network address, which can't be read.");
  }
  return url.value();
}

// A source whose brand the member may not access answers the same 404 as a missing one.
Source require_source(store::Db& db, const core::Membership& m, std::int64_t id) {
  auto s = find_source(db, m.workspace_id, id);
  if (!s || !approvals::brand_allowed(m, s->brand_id)) not_found(kMissing);
  return *s;
}

Response list(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::viewer);
  json::array out;
  for (const auto& s : list_sources(ctx.svc.store, m.workspace_id)) {
    // Makes one count query per visible source.
    if (approvals::brand_allowed(m, s.brand_id)) out.push_back(source_json(s, item_count(ctx.svc.store, s.id)));
  }
  return Response::json(out);
}

// Checks for a contributor but stores nothing.
Response detect(Context& ctx, const OutsidePtr& out) {
  (void)core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::contributor);
  auto body = core::JsonBody::parse(ctx);
  auto url = read_url(body, *out);
  auto found = integrations::detect_sources(out->http(), url, feed_limits(ctx.svc));
  json::array list;
  if (!found) {
    // A blocked address is a 400 on url. Any other failure answers an empty list.
    if (found.error().code == "blocked_address") invalid("url", found.error().message);
    return Response::json(list);  // nothing readable there: the page says so
  }
  for (const auto& d : found.value()) list.push_back(json::object{{"url", d.url}, {"kind", d.kind}, {"count", d.count}});
  return Response::json(list);
}

Response create(Context& ctx, const OutsidePtr& out) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::contributor);
  auto& svc = ctx.svc;
  auto body = core::JsonBody::parse(ctx);
  auto url = read_url(body, *out);
  auto name = body.optional_text("name", {.max = 200, .min = 0}).value_or("");
  auto brand = approvals::read_brand(svc.store, m, body);
  // Checked before the web is read, and again below inside the transaction that inserts the row.
  svc.limits.check(svc.store, "content_sources", m.workspace_id, m.user_id);

  // The kind comes from what the address serves; a page that names its feed gives the feed.
  std::string kind = "rss", title, error;
  auto found = integrations::detect_sources(out->http(), url, feed_limits(svc));
  if (found && !found->empty()) {
    // The first detected candidate replaces the typed address, its kind and its title.
    url = found->front().url;
    kind = found->front().kind;
    title = found->front().title;
  } else if (!found) {
    error = "Could not read this source: " + found.error().message;
  } else {
    error = "Could not read this source: no feed, sitemap or list of articles was found at this address.";
  }
  // Without a given name, the detected title is used, or else the host of the address.
  if (name.empty()) name = !title.empty() ? title : integrations::check_web_url(url).value();
  const auto now = svc.clock.now_text();
  auto id = svc.store.in_transaction([&](store::Transaction& tx) {
    svc.limits.check(tx, "content_sources", m.workspace_id, m.user_id);
    return tx.insert(
        "INSERT INTO content_sources (workspace_id, brand_id, name, url, kind, last_error, created_at, updated_at)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {m.workspace_id, brand, name, url, kind, error, now, now});
  });
  // Only a source whose detection succeeded gets a first read. A failed read lands in last_error
  // rather than in the response.
  if (error.empty()) (void)poll_source(svc, *out, m.workspace_id, id, PollWhy::first_read);
  auto s = find_source(svc.store, m.workspace_id, id);
  return Response::json(source_json(*s, item_count(svc.store, id)), 201);
}

Response update(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::contributor);
  auto& svc = ctx.svc;
  auto id = ctx.id_param("sourceId");
  auto body = core::JsonBody::parse(ctx);
  auto auto_import = body.optional_boolean("auto_import");
  auto name = body.optional_text("name", {.max = 200, .min = 1});
  // An empty outer value means the body has no brand_id, so the brand stays as it is.
  std::optional<std::optional<std::int64_t>> brand;
  if (body.raw().contains("brand_id")) brand = approvals::read_brand(svc.store, m, body);
  const auto now = svc.clock.now_text();
  svc.store.in_transaction([&](store::Transaction& tx) {
    auto s = require_source(tx, m, id);
    // Acts only on a real change, so sending true again keeps auto_import_since. Setting
    // next_poll_at to now makes the source due for the next pass.
    if (auto_import && *auto_import != s.auto_import) {
      // Items already known when it is switched on stay as they are: only new ones become drafts.
      tx.exec("UPDATE content_sources SET auto_import = ?, auto_import_since = ?, next_poll_at = ? WHERE id = ?",
              {*auto_import, *auto_import ? now : std::string(), now, id});
    }
    if (name) tx.exec("UPDATE content_sources SET name = ? WHERE id = ?", {*name, id});
    if (brand) tx.exec("UPDATE content_sources SET brand_id = ? WHERE id = ?", {*brand, id});
    // updated_at is touched even when nothing else changed.
    tx.exec("UPDATE content_sources SET updated_at = ? WHERE id = ?", {now, id});
  });
  auto s = find_source(svc.store, m.workspace_id, id);
  return Response::json(source_json(*s, item_count(svc.store, id)));
}

Response remove(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::contributor);
  auto id = ctx.id_param("sourceId");
  // Checks access, then deletes the items before the source, all in one transaction.
  ctx.svc.store.in_transaction([&](store::Transaction& tx) {
    (void)require_source(tx, m, id);
    tx.exec("DELETE FROM source_items WHERE source_id = ?", {id});
    tx.exec("DELETE FROM content_sources WHERE id = ?", {id});
  });
  return Response::no_content();
}

// Lists up to 100 items, the default limit of source_items.
json::array items_json(store::Db& db, std::int64_t source_id) {
  json::array list;
  for (const auto& i : source_items(db, source_id)) {
    list.push_back(json::object{{"title", i.title}, {"link", i.link}, {"published_at", i.published_at}});
  }
  return list;
}

Response preview(Context& ctx, const OutsidePtr& out) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::viewer);
  auto& svc = ctx.svc;
  auto s = require_source(svc.store, m, ctx.id_param("sourceId"));
  auto refresh = ctx.req.query_value("refresh");
  // Only "true" or "1" forces a new read.
  const bool again = refresh && (*refresh == "true" || *refresh == "1");
  // A source that was never polled is read once, as a first read.
  if (again || s.last_polled_at.empty()) {
    auto r = poll_source(svc, *out, m.workspace_id, s.id, again ? PollWhy::refresh : PollWhy::first_read);
    // The 502 comes only when the read failed and nothing is stored; otherwise the stored items
    // are returned.
    if (!r.error.empty() && item_count(svc.store, s.id) == 0) fail(502, "Could not read this source: " + r.error);
  }
  return Response::json(items_json(svc.store, s.id));
}

Response import(Context& ctx, const OutsidePtr& out) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::contributor);
  auto& svc = ctx.svc;
  auto s = require_source(svc.store, m, ctx.id_param("sourceId"));
  auto body = core::JsonBody::parse(ctx);
  // The brand comes from the body when it has brand_id, and from the source otherwise.
  auto brand = body.has("brand_id") ? approvals::read_brand(svc.store, m, body) : s.brand_id;
  auto platform = core::lower(body.text("platform", {.max = 40, .min = 1}));
  if (!posts::find_network(platform)) invalid("platform", "\"" + platform + "\" is not a network Zentrova can post to.");
  const bool use_ai = body.optional_boolean("use_ai").value_or(false);
  auto status = body.optional_choice("status", {"draft", "pending_approval"}).value_or("draft");
  const auto& links = body.array("links", kMaxLinks);
  if (links.empty()) invalid("links", "must name at least one item to import.");

  // The items asked for, known to the source (a link the source never listed is not imported).
  std::map<std::string, StoredItem> by_link;
  // Built from the 500 newest items. emplace keeps the first of any duplicate link, which is the
  // newest.
  for (const auto& i : source_items(svc.store, s.id, 500)) by_link.emplace(i.link, i);
  const auto bk = approvals::brand_key(brand);
  std::set<std::string> used;
  // Keys this brand has already used, from any source of the workspace.
  for (const auto& r : svc.store.query("SELECT item_key FROM feed_item_uses WHERE workspace_id = ? AND brand_key = ?",
                                       {m.workspace_id, bk}))
    used.insert(r.text(0));
  std::vector<autopilot::ItemRef> items;
  std::set<std::string> taken;
  for (const auto& l : links) {
    auto link = core::check_text(l, "links", {.max = 2048, .min = 1});
    auto it = by_link.find(link);
    // Skips links the source never listed, items already used, and repeats within this request.
    if (it == by_link.end() || used.contains(it->second.key) || !taken.insert(it->second.key).second) continue;
    items.push_back({s.id, it->second.key, it->second.title, it->second.link, it->second.summary});
  }
  // Nothing left to import: no limit is checked and no post is written.
  if (items.empty()) return Response::json(json::object{{"count", 0}});

  std::vector<autopilot::GenPost> made;
  if (use_ai) {
    auto ai = integrations::make_ai_provider(out->settings.ai, out->http());
    if (!ai) unavailable(integrations::ai_not_configured().message);
    // Checked before AI is spent, and again in the transaction below on the number of posts
    // actually made.
    svc.limits.check(svc.store, "posts_per_month", m.workspace_id, m.user_id, static_cast<std::int64_t>(items.size()));
    autopilot::GenRequest req{.platforms = {platform}, .posts = static_cast<int>(items.size()), .items = items};
    auto written = autopilot::generate_posts(*ai, autopilot::load_voice(svc.store, m.workspace_id, brand), req);
    if (!written) unavailable(written.error().message);
    made = std::move(written.value());
  } else {
    for (const auto& i : items) made.push_back(autopilot::raw_item_post(i, {platform}));
  }
  auto ids = svc.store.in_transaction([&](store::Transaction& tx) {
    svc.limits.check(tx, "posts_per_month", m.workspace_id, m.user_id, static_cast<std::int64_t>(made.size()));
    return autopilot::write_posts(tx, m.workspace_id, m.user_id, brand, made, {{status, std::nullopt}}, "rss",
                                  std::nullopt, svc.clock.now_text());
  });
  // Reviewers are notified only when the posts await approval.
  if (status == "pending_approval")
    approvals::send_review_waiting(svc, m.workspace_id, static_cast<std::int64_t>(ids.size()), brand, ctx.user->name);
  return Response::json(json::object{{"count", static_cast<std::int64_t>(ids.size())}});
}

}  // namespace

store::MigrationSet sources_migrations() { return source_tables(); }

void register_sources_routes(http::Router& r, core::Services& svc) {
  auto out = Outside::make(svc.config);
  // The usage counter for the content_sources limit, which counts the workspace's sources.
  svc.limits.define_counter("content_sources", [](store::Db& db, std::int64_t ws, std::int64_t) {
    return db.scalar("SELECT COUNT(*) FROM content_sources WHERE workspace_id = ?", {ws});
  });
  const std::string base = "/api/workspaces/{workspaceId}/rss";
  r.get(base, list);
  r.post(base, [out](Context& ctx) { return create(ctx, out); });
  r.post(base + "/detect", [out](Context& ctx) { return detect(ctx, out); });
  r.patch(base + "/{sourceId}", update);
  r.del(base + "/{sourceId}", remove);
  r.get(base + "/{sourceId}/preview", [out](Context& ctx) { return preview(ctx, out); });
  r.post(base + "/{sourceId}/import", [out](Context& ctx) { return import(ctx, out); });
}

}  // namespace ztv::api
