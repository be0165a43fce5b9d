// Campaigns: a name, a colour, an optional brand and networks. A campaign counts the posts linked
// to it by `campaign_id`, plus the posts of its brand (any brand when it has none) on its networks
// (any network when it has none) made since the campaign began; trashed posts never count.
#include "api/organise/organise.h"

#include <algorithm>
#include <map>

#include <boost/json.hpp>

#include "api/approvals/brand_scope.h"
#include "api/posts/networks.h"
#include "core/auth.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/json_body.h"
#include "core/json_util.h"

namespace ztv::api::organise {

namespace json = boost::json;
using http::Response;

namespace {

// The only values the `color` field accepts, since the record set uses this list as its choices;
// the field's default is the first entry.
const std::vector<std::string> kColours = {"#14110F", "#F24E29", "#FF7A54", "#22c55e", "#f59e0b", "#ef4444", "#ec4899"};

// Checks each entry and drops repeats, keeping the first, so [A, B, A] becomes [A, B]. It calls
// as_array without checking the type, so it relies on being handed an array. Any non-string entry,
// or any name `posts::find_network` does not know, rejects the whole list.
json::value normalise_platforms(const json::value& v) {
  json::array out;
  for (const auto& p : v.as_array()) {
    if (!p.is_string() || !posts::find_network(std::string(p.as_string())))
      invalid("platforms", "must name networks Zentrova can post to.");
    if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
  }
  return out;
}

// Only an integer `brand_id` is checked against the workspace's brands; a missing or null brand
// passes, which leaves the campaign with no brand.
void require_brand_of(store::Db& db, std::int64_t ws, const json::object& record) {
  auto* b = record.if_contains("brand_id");
  if (b && b->is_int64() && !db.query_one("SELECT id FROM brands WHERE workspace_id = ? AND id = ?", {ws, b->as_int64()}))
    invalid("brand_id", "is not a brand of this workspace.");
}

// One counted post: its id for the engagement lookups and its status for the per-status tally.
struct Counted {
  std::int64_t id = 0;
  std::string status;
};

// The posts a campaign counts, each once.
std::vector<Counted> campaign_posts(store::Db& db, std::int64_t ws, const json::object& c) {
  const auto id = c.at("id").as_int64();
  std::string match = "p.created_at >= ?";
  // The parameters are laid out as [workspace, start, brand?, networks..., LIKE pattern]. The
  // lambda below reorders them to fit the placeholders.
  store::Params params{ws, std::string(c.at("created_at").as_string())};
  if (c.at("brand_id").is_int64()) {
    match += " AND p.brand_id = ?";
    params.emplace_back(c.at("brand_id").as_int64());
  }
  const auto* nets = c.if_contains("platforms");
  // An absent or empty network list adds no condition, so posts on any network match.
  if (nets && nets->is_array() && !nets->as_array().empty()) {
    std::string marks;
    for (const auto& n : nets->as_array()) {
      marks += marks.empty() ? "?" : ", ?";
      params.emplace_back(std::string(n.as_string()));
    }
    // A post matches if at least one of its variants is on one of the campaign's networks.
    match += " AND EXISTS (SELECT 1 FROM post_variants v WHERE v.post_id = p.id AND v.platform IN (" + marks + "))";
  }
  // This LIKE only narrows the rows. With id 1 it also matches a post linked to campaign 12, so
  // the parse further down decides.
  params.emplace_back("%\"campaign_id\":" + std::to_string(id) + "%");
  std::vector<Counted> out;
  for (const auto& r : db.query("SELECT p.id, p.status, p.data, CASE WHEN " + match +
                                    " THEN 1 ELSE 0 END AS matched FROM posts p WHERE p.workspace_id = ?"
                                    " AND p.deleted_at IS NULL AND ((" + match + ") OR p.data LIKE ?)",
                                [&] {
                                  // The match's values are needed twice: in the CASE and in the WHERE.
                                  store::Params all;
                                  // Worked through with a brand and two networks: params is [ws,
                                  // t, b, n1, n2, like], so n = 4. The result is [t, b, n1, n2,
                                  // ws, t, b, n1, n2, like], which matches the CASE placeholders,
                                  // then the workspace, then the WHERE placeholders, then the
                                  // LIKE.
                                  const auto n = params.size() - 2;  // workspace first, the LIKE last
                                  for (std::size_t i = 1; i <= n; ++i) all.push_back(params[i]);
                                  all.push_back(params[0]);
                                  for (std::size_t i = 1; i <= n; ++i) all.push_back(params[i]);
                                  all.push_back(params.back());
                                  return all;
                                }())) {
    // The query reads from `posts` alone, so each post comes back in one row and is counted at
    // most once. This is true even when it matches by the rule and by its link.
    bool counted = r.integer("matched") == 1;
    if (!counted) {
      auto data = core::parse_object(r.text("data"));
      auto* link = data.if_contains("campaign_id");
      counted = link && link->is_int64() && link->as_int64() == id;
    }
    if (counted) out.push_back({r.integer("id"), r.text("status")});
  }
  return out;
}

// A campaign id from another workspace is treated exactly like a missing one.
json::object require_campaign(store::Db& db, const core::Membership& m, std::int64_t id) {
  auto c = campaign_records().get(db, m.workspace_id, id);
  if (!c) not_found("Campaign not found.");
  return *c;
}

// Brand names are loaded in one query instead of one per campaign. The post count still runs
// campaign_posts once for each campaign listed.
Response list(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::viewer);
  auto& db = ctx.svc.store;
  json::array out;
  std::map<std::int64_t, std::string> names;
  for (const auto& r : db.query("SELECT id, name FROM brands WHERE workspace_id = ?", {m.workspace_id}))
    names[r.integer("id")] = r.text("name");
  for (auto& v : campaign_records().list(db, m.workspace_id)) {
    auto& c = v.as_object();
    auto brand = c.at("brand_id").is_int64() ? std::optional(c.at("brand_id").as_int64()) : std::nullopt;
    // Campaigns tied to a brand the member may not see are left out of the list entirely.
    if (!approvals::brand_allowed(m, brand)) continue;
    // This is null both for a campaign with no brand and for one whose brand is no longer in the
    // brands table.
    c["brand_name"] = brand && names.contains(*brand) ? json::value(names[*brand]) : json::value(nullptr);
    c["posts"] = static_cast<std::int64_t>(campaign_posts(db, m.workspace_id, c).size());
    out.push_back(std::move(v));
  }
  return Response::json(out);
}

Response create(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::contributor);
  auto body = core::JsonBody::parse(ctx);
  auto c = ctx.svc.store.in_transaction([&](store::Transaction& tx) {
    auto record = campaign_records().create(tx, m.workspace_id, body, ctx.svc.clock.now_text());
    auto brand = record.at("brand_id").is_int64() ? std::optional(record.at("brand_id").as_int64()) : std::nullopt;
    // The brand check runs inside the transaction, after the create. If not_found ends the call,
    // the transaction stops before it commits. A forbidden brand gets the same message as a
    // missing one.
    if (!approvals::brand_allowed(m, brand)) not_found("Brand not found.");
    return record;
  });
  return Response::json(c, 201);
}

// Deleting needs publisher rank, while writing needs contributor rank. The record set's on_remove
// hook clears `campaign_id` from the linked posts.
Response remove(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::publisher);
  auto id = ctx.id_param("campaignId");
  ctx.svc.store.in_transaction([&](store::Transaction& tx) {
    if (!campaign_records().remove(tx, m.workspace_id, id)) not_found("Campaign not found.");
  });
  return Response::no_content();
}

// Likes, reposts and replies as the networks last reported them for the post's copies (the
// variants' `metrics`, kept by the engagement sync; 0 until it has run).
json::object engagement(store::Db& db, const std::vector<Counted>& counted) {
  // Runs one query per counted post and sums over all of its variants. A variant with no `metrics`
  // object, or a value that is not an integer, adds 0.
  std::int64_t likes = 0, reposts = 0, replies = 0;
  for (const auto& p : counted) {
    for (const auto& v : db.query("SELECT outcome FROM post_variants WHERE post_id = ?", {p.id})) {
      auto o = core::parse_object(v.text("outcome"));
      auto* metrics = o.if_contains("metrics");
      if (!metrics || !metrics->is_object()) continue;
      auto num = [&](const char* k) {
        auto* n = metrics->as_object().if_contains(k);
        return n && n->is_int64() ? n->as_int64() : 0;
      };
      likes += num("likes");
      reposts += num("reposts");
      replies += num("replies");
    }
  }
  return {{"likes", likes}, {"reposts", reposts}, {"replies", replies}};
}

Response stats(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::viewer);
  auto& db = ctx.svc.store;
  auto c = require_campaign(db, m, ctx.id_param("campaignId"));
  auto brand = c.at("brand_id").is_int64() ? std::optional(c.at("brand_id").as_int64()) : std::nullopt;
  // A campaign whose brand the member may not see is reported as not found.
  if (!approvals::brand_allowed(m, brand)) not_found("Campaign not found.");
  auto counted = campaign_posts(db, m.workspace_id, c);
  json::object by_status;
  for (const auto& p : counted) {
    // The first time a status is seen, operator[] inserts null, which counts as 0. So statuses
    // scheduled, published, published give {"scheduled": 1, "published": 2}.
    auto& n = by_status[p.status];
    n = (n.is_int64() ? n.as_int64() : 0) + 1;
  }
  return Response::json(json::object{{"by_status", by_status}, {"engagement", engagement(db, counted)}});
}

}  // namespace

const core::RecordSet& campaign_records() {
  // This is a function-local static, so it is built once, on the first call. Both the routes and
  // organise_migrations read this single definition.
  static const core::RecordSet set({.table = "campaigns",
                                    .fields = {{.name = "name", .required = true, .max_length = 120},
                                               {.name = "color", .choices = kColours, .default_value = json::value("#14110F")},
                                               {.name = "brand_id", .type = core::FieldType::integer, .column = true},
                                               {.name = "platforms",
                                                .type = core::FieldType::array,
                                                .max_length = 20,
                                                .default_value = json::array(),
                                                .normalize = normalise_platforms}},
                                    .write_rank = core::Rank::contributor,
                                    .noun = "Campaign",
                                    .validate = require_brand_of,
                                    .on_remove = [](store::Db& db, std::int64_t ws, std::int64_t id) {
                                      // Clears `campaign_id` on the workspace's posts. After this
                                      // they count only if they match the brand, network and time
                                      // rule.
                                      unlink_posts(db, ws, "campaign_id", id);
                                    }});
  return set;
}

void register_campaign_routes(http::Router& r) {
  const std::string base = "/api/workspaces/{workspaceId}/campaigns";
  r.get(base, list);
  r.post(base, create);
  // Campaigns have no update route; only list, create, delete and stats are registered.
  r.del(base + "/{campaignId}", remove);
  r.get(base + "/{campaignId}/stats", stats);
}

}  // namespace ztv::api::organise
