/*
 * Builds the calendar's post list in two queries over the same member and brand scope. The first
 * query gathers each post's networks and live links, in the post's own order, into a map. The
 * second reads the posts newest id first and joins that map in memory. For each post it chooses
 * the day it belongs on and attaches a brand label, fetching each brand's label only once per
 * request.
 */
#include "api/posts/calendar.h"

#include <map>

#include <boost/json/value.hpp>

#include "api/posts/post_store.h"
#include "core/auth.h"
#include "core/errors.h"
#include "core/services.h"

namespace ztv::api::posts {
namespace {

namespace json = boost::json;
using http::Response;

// Pulls only the `concept` out of `data` in SQL, using each dialect's own JSON syntax, so the full
// post JSON is never loaded.
std::string concept_column(store::Dialect d) {
  return d == store::Dialect::postgres ? "(p.data::json ->> 'concept')" : "json_extract(p.data, '$.concept')";
}

Response items(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::viewer);
  ListFilter f;
  f.brand_id = query_number(ctx, "brand_id", 1, INT64_MAX);
  auto& db = ctx.svc.store;
  std::string where;
  store::Params params;
  // Fills `where` and `params` once; both queries reuse them, so they see the same posts. The text
  // is added straight after "WHERE".
  scope_posts(where, params, m, f, "p");

  // Networks and live links first, by post, in the order the post lists them.
  struct Networks {
    json::array platforms, links;
    std::string external_url;
  };
  std::map<std::int64_t, Networks> networks;
  // Ordering by position keeps the post's own network order. The first non-empty URL becomes
  // `external_url`.
  for (const auto& r : db.query("SELECT v.post_id, v.platform, v.external_url FROM post_variants v JOIN posts p ON p.id = "
                                "v.post_id WHERE" + where + " ORDER BY v.post_id, v.position, v.id",
                                params)) {
    auto& n = networks[r.integer(0)];
    auto platform = r.text(1);
    auto url = r.text(2);
    n.platforms.emplace_back(platform);
    if (!url.empty()) {
      n.links.push_back(json::object{{"platform", platform}, {"url", url}});
      if (n.external_url.empty()) n.external_url = url;
    }
  }

  // A brand that returns no label is cached as empty, so it is not looked up again.
  std::map<std::int64_t, std::optional<BrandLabel>> brands;
  json::array out;
  auto rows = db.query("SELECT p.id, p.status, p.brand_id, p.scheduled_at, p.published_at, p.created_at, p.updated_at, " +
                           concept_column(db.dialect()) + " FROM posts p WHERE" + where + " ORDER BY p.id DESC",
                       params);
  out.reserve(rows.size());
  for (const auto& r : rows) {
    json::object item;
    auto id = r.integer(0);
    auto status = r.text(1);
    item["id"] = id;
    item["status"] = status;
    item["concept"] = r.text(7);
    auto scheduled = r.opt_text(3);
    // The day a post belongs on: when it went out, else when it is planned, else when it was made.
    std::string date;
    // A published post with no publish time falls back to its last update. Every other post uses
    // its planned time, else its creation time.
    if (status == "published") date = r.is_null(4) ? r.text(6) : r.text(4);
    else date = scheduled ? *scheduled : r.text(5);
    item["date"] = date;
    item["scheduled_at"] = scheduled ? json::value(*scheduled) : json::value(nullptr);
    auto it = networks.find(id);
    // Each post id appears once, so the post's lists can be moved out of the map.
    item["platforms"] = it == networks.end() ? json::array() : std::move(it->second.platforms);
    item["links"] = it == networks.end() ? json::array() : std::move(it->second.links);
    item["external_url"] = it == networks.end() || it->second.external_url.empty()
                               ? json::value(nullptr)
                               : json::value(it->second.external_url);
    auto brand = r.opt_integer(2);
    item["brand_id"] = brand ? json::value(*brand) : json::value(nullptr);
    item["brand_name"] = nullptr;
    item["brand_color"] = nullptr;
    if (brand) {
      auto b = brands.find(*brand);
      if (b == brands.end()) b = brands.emplace(*brand, brand_label(db, m.workspace_id, *brand)).first;
      if (b->second) {
        item["brand_name"] = b->second->name;
        item["brand_color"] = b->second->color.empty() ? json::value(nullptr) : json::value(b->second->color);
      }
    }
    out.push_back(std::move(item));
  }
  return Response::json(out);
}

}  // namespace

void register_calendar_routes(http::Router& r, const std::string& base) {
  r.get(base + "/calendar/items", items, {.quick = false});
}

}  // namespace ztv::api::posts
