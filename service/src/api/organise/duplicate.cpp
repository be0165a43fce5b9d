// Bulk duplicate: copies chosen posts of one brand on one network to another brand (or the same
// one) that has a usable account there. A copy keeps only that network's version, carries
// `source` "duplicate", the chosen category, and the original's time moved by `shift_days`. A
// copy whose time has passed (or that has none) lands as a draft rather than going out at once.
#include "api/organise/organise.h"

#include <chrono>

#include <boost/json.hpp>

#include "api/approvals/brand_scope.h"
#include "api/posts/networks.h"
#include "api/posts/post_store.h"
#include "api/publishing/engine.h"
#include "core/auth.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/json_body.h"
#include "core/json_util.h"
#include "core/limits.h"

namespace ztv::api::organise {

namespace json = boost::json;
using http::Response;

namespace {

// These are the statuses a copy can be made from, and also the keys of the preview's
// `status_counts`.
const std::vector<std::string> kStatuses = {"scheduled", "draft", "published"};
// Caps both the rows fetched per status and the number of `post_ids` in one duplicate request.
constexpr std::int64_t kMaxPreview = 300;

struct Request {
  std::string platform;
  std::int64_t source_brand = 0;
  std::optional<std::int64_t> source_pillar;
  std::optional<std::int64_t> dest_brand;
  std::string status;
};

// Shared by preview and duplicate. `require_brand` checks the source brand, and the destination
// brand when one is given; duplicate later insists on the destination. The status must be one of
// kStatuses.
Request read_request(store::Db& db, const core::Membership& m, const core::JsonBody& body) {
  Request q;
  q.platform = body.text("platform", {.max = 40, .min = 1});
  if (!posts::find_network(q.platform)) invalid("platform", "is not a network Zentrova can post to.");
  q.source_brand = body.integer("source_brand_id", {.min = 1});
  approvals::require_brand(db, m, q.source_brand, "source_brand_id");
  q.source_pillar = body.optional_integer("source_pillar_id", {.min = 1});
  q.dest_brand = body.optional_integer("dest_brand_id", {.min = 1});
  if (q.dest_brand) approvals::require_brand(db, m, q.dest_brand, "dest_brand_id");
  q.status = body.choice("status", kStatuses);
  return q;
}

// The source brand's posts with a version on the network, in one status; newest time first.
store::Rows source_rows(store::Db& db, std::int64_t ws, const Request& q, const std::string& status) {
  // Posts without a variant on the chosen network are dropped by the join. The LIMIT applies to
  // the SQL rows, before the pillar check below.
  std::string sql =
      "SELECT p.id, p.status, p.scheduled_at, p.published_at, p.data, v.data AS variant FROM posts p"
      " JOIN post_variants v ON v.post_id = p.id AND v.platform = ?"
      " WHERE p.workspace_id = ? AND p.brand_id = ? AND p.deleted_at IS NULL AND p.status = ?";
  store::Params params{q.platform, ws, q.source_brand, status};
  if (q.source_pillar) {
    sql += " AND p.data LIKE ?";
    params.emplace_back("%\"pillar_id\":" + std::to_string(*q.source_pillar) + "%");
  }
  // Each post is sorted by its scheduled time, else its publish time, else its creation time. Ties
  // go to the higher id.
  sql += " ORDER BY COALESCE(p.scheduled_at, p.published_at, p.created_at) DESC, p.id DESC LIMIT " + std::to_string(kMaxPreview);
  store::Rows out;
  for (auto& r : db.query(sql, params)) {
    if (q.source_pillar) {
      auto data = core::parse_object(r.text("data"));
      auto* p = data.if_contains("pillar_id");
      // Rejects LIKE hits such as "pillar_id":12 when looking for category 1.
      if (!p || !p->is_int64() || p->as_int64() != *q.source_pillar) continue;
    }
    out.push_back(std::move(r));
  }
  return out;
}

// Takes a non-empty `image_url` first. Otherwise it takes the first `images` entry, either as a
// string or through its `url`. It returns an empty string when neither gives one, and the preview
// shows that as null.
std::string image_of(const json::object& variant) {
  if (auto* u = variant.if_contains("image_url"); u && u->is_string() && !u->as_string().empty()) return std::string(u->as_string());
  if (auto* list = variant.if_contains("images"); list && list->is_array() && !list->as_array().empty()) {
    const auto& first = list->as_array().front();
    if (first.is_string()) return std::string(first.as_string());
    if (first.is_object() && first.as_object().contains("url") && first.at("url").is_string())
      return std::string(first.at("url").as_string());
  }
  return {};
}

// Only a connected account counts. Among those, only an explicit `"publishable": false` refuses; a
// missing or non-boolean flag counts as usable.
bool has_usable_account(store::Db& db, std::int64_t ws, std::int64_t brand, const std::string& platform) {
  for (const auto& a : db.query("SELECT data FROM social_accounts WHERE workspace_id = ? AND brand_id = ? AND platform = ?"
                                " AND status = 'connected'",
                                {ws, brand, platform})) {
    auto data = core::parse_object(a.text("data"));
    auto* p = data.if_contains("publishable");
    if (!p || !p->is_bool() || p->as_bool()) return true;
  }
  return false;
}

// Counts the source posts for all three statuses, so that is three queries. Only the requested
// status is listed in detail.
Response preview(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::viewer);
  auto body = core::JsonBody::parse(ctx);
  auto& db = ctx.svc.store;
  auto q = read_request(db, m, body);
  json::object counts;
  json::array list;
  for (const auto& s : kStatuses) {
    auto rows = source_rows(db, m.workspace_id, q, s);
    counts[s] = static_cast<std::int64_t>(rows.size());
    if (s != q.status) continue;
    for (const auto& r : rows) {
      auto data = core::parse_object(r.text("data"));
      auto variant = core::parse_object(r.text("variant"));
      auto image = image_of(variant);
      auto at = r.opt_text("scheduled_at");
      list.push_back({{"id", r.integer("id")},
                      {"concept", data.contains("concept") ? data.at("concept") : json::value("")},
                      {"caption", variant.contains("caption") ? variant.at("caption") : json::value("")},
                      {"image_url", image.empty() ? json::value(nullptr) : json::value(image)},
                      {"scheduled_at", at ? json::value(*at) : json::value(nullptr)},
                      {"status", r.text("status")}});
    }
  }
  return Response::json(json::object{{"status_counts", counts}, {"posts", list}});
}

Response duplicate(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::publisher);
  auto body = core::JsonBody::parse(ctx);
  auto& svc = ctx.svc;
  auto q = read_request(svc.store, m, body);
  if (!q.dest_brand) invalid("dest_brand_id", "is required: choose the brand to copy to.");
  auto dest_pillar = body.optional_integer("dest_pillar_id", {.min = 1});
  // Allows a shift of up to about ten years in either direction. Without a shift, the copies keep
  // the original times.
  auto shift_days = body.optional_integer("shift_days", {.min = -3650, .max = 3650}).value_or(0);
  const bool as_draft = body.optional_boolean("as_draft").value_or(false);
  auto ids = body.id_list("post_ids", kMaxPreview);
  if (ids.empty()) invalid("post_ids", "must name at least one post.");
  // The clock is read once, so every copy in the batch is compared with the same instant.
  const auto now = svc.clock.now();
  const auto now_text = core::iso_time(now);
  std::int64_t drafts = 0, scheduled = 0;
  svc.store.in_transaction([&](store::Transaction& tx) {
    // The destination account is checked before any post is read or written.
    if (!has_usable_account(tx, m.workspace_id, *q.dest_brand, q.platform)) {
      const auto* n = posts::find_network(q.platform);
      invalid("dest_brand_id", "has no connected " + std::string(n ? n->label : q.platform) + " account to post to. Connect one first.");
    }
    std::map<std::int64_t, store::Row> rows;
    // Only the newest kMaxPreview source posts of the chosen status can be copied. The rows are
    // keyed by id so each requested id can be looked up.
    for (auto& r : source_rows(tx, m.workspace_id, q, q.status)) rows.emplace(r.integer("id"), std::move(r));
    for (auto id : ids) {
      // A single id outside that set refuses the whole request, and nothing is inserted.
      if (!rows.contains(id)) invalid("post_ids", "names post " + std::to_string(id) + ", which is not among the posts chosen to copy from.");
    }
    // The monthly post limit is checked once for the whole batch, before any copy is written.
    svc.limits.check(tx, "posts_per_month", m.workspace_id, m.user_id, static_cast<std::int64_t>(ids.size()));
    for (auto id : ids) {
      const auto& r = rows.at(id);
      auto data = core::parse_object(r.text("data"));
      posts::PostInput in;
      in.brand_id = q.dest_brand;
      // A copy never keeps the original's campaign, evergreen flag or expiry. Its category is
      // `dest_pillar_id` when given, otherwise the original's.
      in.fields = {{"concept", data.contains("concept") ? data.at("concept") : json::value("")},
                   {"source", "duplicate"},
                   {"pillar_id", dest_pillar ? json::value(*dest_pillar) : (data.contains("pillar_id") ? data.at("pillar_id") : json::value(nullptr))},
                   {"campaign_id", nullptr},
                   {"evergreen", false},
                   {"expire_at", nullptr}};
      in.variants.push_back({q.platform, core::parse_object(r.text("variant"))});
      // The copy is based on the scheduled time, else the publish time. A draft with neither time
      // gets no time and becomes a draft.
      auto base = r.opt_text("scheduled_at");
      if (!base) base = r.opt_text("published_at");
      std::optional<std::string> at;
      if (base) {
        // A shift of 7 days adds 168 hours. A base time that core::parse_iso_time cannot read
        // leaves the copy with no time.
        if (auto t = core::parse_iso_time(*base)) at = core::iso_time(*t + std::chrono::hours(24 * shift_days));
      }
      // A time already past would send the copy out at once: it waits as a draft instead.
      const bool draft = as_draft || q.status == "draft" || !at || *at <= now_text;
      // Both sides come from core::iso_time, so they are compared as text. A draft keeps a future
      // time, and a past time is dropped.
      in.scheduled_at = at && *at > now_text ? at : std::nullopt;
      // Length checks apply only to copies that will be scheduled; drafts skip them.
      if (!draft) posts::require_publishable_lengths(in, "");
      (void)posts::insert_post(tx, m.workspace_id, m.user_id, in, draft ? "draft" : "scheduled", now_text);
      ++(draft ? drafts : scheduled);
    }
  });
  // The engine is woken only after the transaction has finished, and only if at least one copy was
  // scheduled. `PublishEngine::of` may return nothing, and then the wake is skipped.
  if (scheduled > 0) {
    if (auto engine = publishing::PublishEngine::of(svc)) engine->wake();
  }
  return Response::json(json::object{
      {"duplicated", drafts + scheduled}, {"as_drafts", drafts}, {"scheduled", scheduled}});
}

}  // namespace

void register_duplicate_routes(http::Router& r) {
  const std::string base = "/api/workspaces/{workspaceId}/posts/bulk-duplicate";
  r.post(base + "/preview", preview);
  r.post(base, duplicate);
}

}  // namespace ztv::api::organise
