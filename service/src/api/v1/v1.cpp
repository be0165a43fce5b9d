/*
 * Serves the keyed public API under /api/v1. register_v1_routes builds one shared PublicApi that
 * holds the rate gate and the bucket rule taken from settings. Each handler is then wrapped
 * through add_route, so every call runs admit first and the route's OpenAPI operation is recorded.
 * Handlers read only the workspace the key belongs to and turn store rows into the public JSON
 * shapes, with posts going through api_post. The OpenAPI document is built from the recorded
 * routes on its first request, so every route must be added before that document is first served.
 */
#include "api/v1/v1.h"

#include <algorithm>
#include <charconv>
#include <mutex>

#include <boost/json/array.hpp>

#include "api/accounts/account_store.h"
#include "api/posts/post_store.h"
#include "api/v1/public_api.h"
#include "core/auth.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/json_util.h"
#include "core/limits.h"
#include "core/services.h"
#include "store/store.h"

namespace ztv::api {
namespace v1 {
namespace {

namespace json = boost::json;
using http::Response;

// These are the post statuses the public API knows. stats reports each of them, with zero when the
// status has no rows, and list_posts checks its status filter against this list. The error text in
// list_posts and the enum in the /posts operation repeat the same seven names, so all three must
// change together.
const std::vector<std::string> kStatuses = {"draft",    "scheduled", "pending_approval", "approved",
                                            "rejected", "published", "failed"};

// Returns the fallback only when the parameter is absent. A present value that is empty, not a
// number, has trailing characters or falls outside [lo, hi] goes to invalid under its name. For
// example, with lo 1 and hi 100, "150" fails the range check, and "20x" fails because from_chars
// stops before the end.
std::int64_t query_number(const Context& ctx, const char* name, std::int64_t lo, std::int64_t hi, std::int64_t fallback) {
  auto q = ctx.req.query_value(name);
  if (!q) return fallback;
  std::int64_t n = 0;
  auto [p, ec] = std::from_chars(q->data(), q->data() + q->size(), n);
  if (q->empty() || ec != std::errc() || p != q->data() + q->size() || n < lo || n > hi)
    invalid(name, "must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) + ".");
  return n;
}

// A missing, empty, unparsable, zero or negative setting gives the fallback. std::stod reads a
// leading number, so "90/min" reads as 90.
double setting_number(const core::Config& c, const std::string& name, double fallback) {
  auto v = c.setting(name);
  if (!v || v->empty()) return fallback;
  try {
    double d = std::stod(*v);
    return d > 0 ? d : fallback;
  } catch (const std::exception&) {
    return fallback;
  }
}

// A missing member and a non-string member both read as an empty string, so callers cannot tell
// either of them apart from "".
std::string text_of(const json::object& o, std::string_view key) {
  auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// A workspace row that no longer exists is answered as not found. The plan name is fixed, and a
// negative plan limit is answered as null instead of a number.
Response me(Context& ctx, const KeyScope& k) {
  auto& svc = ctx.svc;
  auto ws = svc.store.query_one("SELECT name FROM workspaces WHERE id = ?", {k.workspace_id});
  if (!ws) not_found("Workspace not found.");
  json::object limits;
  for (const auto& [key, n] : svc.limits.plan()) limits[key] = n < 0 ? json::value(nullptr) : json::value(n);
  return Response::json(json::object{{"workspace", {{"id", k.workspace_id}, {"name", ws->text("name")}}},
                                     {"plan", {{"name", "Default"}, {"limits", limits}}},
                                     {"key", {{"prefix", k.prefix}, {"label", k.label}}}});
}

// The counts are seeded with every known status, so statuses with no posts still appear as 0, and
// soft-deleted posts are left out. A stored status outside kStatuses still gets its own key and
// still adds to total_posts. "accounts" counts every social account, and "connected_accounts"
// counts only those whose status is 'connected'.
Response stats(Context& ctx, const KeyScope& k) {
  auto& db = ctx.svc.store;
  json::object counts;
  for (const auto& s : kStatuses) counts[s] = 0;
  std::int64_t total = 0;
  for (const auto& r : db.query("SELECT status, COUNT(*) AS n FROM posts WHERE workspace_id = ? AND deleted_at IS NULL"
                                " GROUP BY status",
                                {k.workspace_id})) {
    counts[r.text("status")] = r.integer("n");
    total += r.integer("n");
  }
  auto accounts = db.scalar("SELECT COUNT(*) FROM social_accounts WHERE workspace_id = ?", {k.workspace_id});
  auto connected = db.scalar("SELECT COUNT(*) FROM social_accounts WHERE workspace_id = ? AND status = 'connected'",
                             {k.workspace_id});
  auto brands = db.scalar("SELECT COUNT(*) FROM brands WHERE workspace_id = ?", {k.workspace_id});
  return Response::json(json::object{{"posts", counts},
                                     {"total_posts", total},
                                     {"accounts", accounts},
                                     {"connected_accounts", connected},
                                     {"brands", brands}});
}

// Reuses the account columns and the row-to-JSON conversion of the accounts module, then keeps
// only six fields, ordered by id.
Response accounts(Context& ctx, const KeyScope& k) {
  json::array out;
  for (const auto& r : ctx.svc.store.query(std::string("SELECT ") + accounts_detail::kColumns +
                                               " FROM social_accounts WHERE workspace_id = ? ORDER BY id",
                                           {k.workspace_id})) {
    auto a = accounts_detail::to_json(r);
    out.push_back(json::object{{"id", a.at("id")},
                               {"platform", a.at("platform")},
                               {"handle", a.at("handle")},
                               {"display_name", a.at("display_name")},
                               {"status", a.at("status")},
                               {"brand_id", a.at("brand_id")}});
  }
  return Response::json(out);
}

// Brands come in sort_order, with ties broken by id.
Response brands(Context& ctx, const KeyScope& k) {
  json::array out;
  for (const auto& r : ctx.svc.store.query(
           "SELECT id, name, domain, status FROM brands WHERE workspace_id = ? ORDER BY sort_order, id", {k.workspace_id}))
    out.push_back(json::object{
        {"id", r.integer("id")}, {"name", r.text("name")}, {"domain", r.text("domain")}, {"status", r.text("status")}});
  return Response::json(out);
}

// An empty status value means no filter. limit runs from 1 to 100 and defaults to 20; offset runs
// from 0 to 1,000,000.
Response list_posts(Context& ctx, const KeyScope& k) {
  posts::ListFilter f;
  if (auto s = ctx.req.query_value("status"); s && !s->empty()) {
    if (std::find(kStatuses.begin(), kStatuses.end(), *s) == kStatuses.end())
      invalid("status", "must be one of: draft, scheduled, pending_approval, approved, rejected, published, failed.");
    f.statuses = {std::string(*s)};
  }
  f.limit = query_number(ctx, "limit", 1, 100, 20);
  auto offset = query_number(ctx, "offset", 0, 1000000, 0);
  // A key acts for the whole workspace, as a publisher limited to no brand.
  const core::Membership scope{.workspace_id = k.workspace_id,
                               .user_id = k.user_id,
                               .role = "publisher",
                               .rank = core::Rank::publisher,
                               .brand_ids = {}};
  json::array out;
  // The offset is turned into an id bound. Take newest-first ids 10, 9, 8, 7 and offset 3: OFFSET
  // 2 finds 8, so before_id becomes 8. An offset at or past the number of matching posts answers
  // an empty list.
  if (offset > 0) {
    // The list pages by id: start below the newest post that the offset skips.
    std::string sql = "SELECT id FROM posts WHERE";
    store::Params params;
    // The skipped id is found through the same scope_posts filter as the list itself, so a status
    // filter applies to both queries.
    posts::scope_posts(sql, params, scope, f);
    sql += " ORDER BY id DESC LIMIT 1 OFFSET ?";
    // The cast matches the integer type that Params takes. Subtracting one is safe because offset
    // is at least 1 inside this branch.
    params.emplace_back(static_cast<long long>(offset - 1));
    auto last_skipped = ctx.svc.store.query_one(sql, params);
    if (!last_skipped) return Response::json(out);
    f.before_id = last_skipped->integer("id");
  }
  for (const auto& p : posts::list_posts(ctx.svc.store, scope, f)) out.push_back(api_post(p.as_object()));
  return Response::json(out);
}

// load_post is given the key's workspace. A soft-deleted post answers the same not-found as a
// missing post.
Response get_post(Context& ctx, const KeyScope& k) {
  auto post = posts::load_post(ctx.svc.store, k.workspace_id, ctx.id_param("postId"));
  if (!post || !post->at("deleted_at").is_null()) not_found("Post not found.");
  return Response::json(api_post(*post));
}

// Posts come ordered by scheduled_at, then by id. Each post is loaded on its own, and any id that
// load_post cannot return is skipped, so the list may be shorter than limit.
Response scheduled(Context& ctx, const KeyScope& k) {
  auto limit = query_number(ctx, "limit", 1, 100, 20);
  auto& db = ctx.svc.store;
  json::array out;
  for (const auto& r : db.query("SELECT id FROM posts WHERE workspace_id = ? AND status = 'scheduled' AND deleted_at IS NULL"
                                " ORDER BY scheduled_at, id LIMIT ?",
                                {k.workspace_id, limit})) {
    if (auto p = posts::load_post(db, k.workspace_id, r.integer("id"))) out.push_back(api_post(*p));
  }
  return Response::json(out);
}

}  // namespace

// Flattens the stored variants into the public shape. caption and image_url come from the first
// variant that has a non-empty value. For example, variants with captions "" and "Hi" give "Hi".
// platforms keeps every variant's platform in order, duplicates included, and networks holds one
// entry per variant, with an empty url or error answered as null.
json::object api_post(const json::object& post) {
  json::array platforms, networks;
  std::string caption, image;
  for (const auto& v : post.at("variants").as_array()) {
    const auto& o = v.as_object();
    if (caption.empty()) caption = text_of(o, "caption");
    if (image.empty()) image = text_of(o, "image_url");
    platforms.emplace_back(text_of(o, "platform"));
    auto url = text_of(o, "external_url"), error = text_of(o, "publish_error");
    networks.push_back(json::object{{"platform", text_of(o, "platform")},
                                    {"state", text_of(o, "state")},
                                    {"url", url.empty() ? json::value(nullptr) : json::value(url)},
                                    {"error", error.empty() ? json::value(nullptr) : json::value(error)}});
  }
  return {{"id", post.at("id")},
          {"status", post.at("status")},
          {"caption", caption},
          {"platforms", platforms},
          {"brand_id", post.at("brand_id")},
          {"image_url", image.empty() ? json::value(nullptr) : json::value(image)},
          {"source", post.at("source")},
          {"scheduled_at", post.at("scheduled_at")},
          {"published_at", post.at("published_at")},
          {"created_at", post.at("created_at")},
          {"networks", networks}};
}

// The key is authenticated before any token is taken, so the budget is keyed by the key's id as
// "key:<id>", not by the raw string presented. When take returns a wait in seconds, the request is
// refused with that wait. For example, a wait of 1 yields "Try again in 1 second.".
KeyScope admit(Context& ctx, PublicApi& api, bool allow_query) {
  auto scope = authenticate_key(ctx, presented_key(ctx, allow_query));
  if (auto wait = api.gate->take("key:" + std::to_string(scope.key_id), api.rule)) {
    too_many_requests("This key sent too many requests. Try again in " + std::to_string(*wait) +
                          (*wait == 1 ? " second." : " seconds."),
                      *wait);
  }
  return scope;
}

// The operation is appended to api->routes at registration, which fixes its order in the OpenAPI
// document. The closure holds the shared_ptr, so the PublicApi lives as long as any route that
// uses it. Because the closure passes allow_query as false, routes added here never take a key
// from the query string.
void add_route(http::Router& router, const std::shared_ptr<PublicApi>& api, const std::string& method,
               const std::string& path, const Doc& doc, KeyHandler handler) {
  api->routes.push_back({method, path, operation(doc)});
  router.add(method, std::string(kPrefix) + path, [api, handler = std::move(handler)](Context& ctx) {
    auto scope = admit(ctx, *api, false);
    return handler(ctx, scope);
  });
}

}  // namespace v1

store::MigrationSet v1_migrations() { return v1::key_tables(); }

void register_v1_routes(http::Router& r, core::Services& svc) {
  using namespace v1;
  // The rate gate is a StoreRateGate over the service's rate-limit store when the store dialect is
  // Postgres, and a MemoryRateGate on the service clock otherwise. The first branch is cast to
  // unique_ptr<RateGate> so both arms of the conditional share one type. The bucket rule defaults
  // to 120 per minute with a burst of 60.
  auto api = std::make_shared<PublicApi>(PublicApi{
      svc, r,
      svc.store.dialect() == store::Dialect::postgres ? std::unique_ptr<RateGate>(std::make_unique<StoreRateGate>(svc.rate_limits))
                                                      : std::make_unique<MemoryRateGate>(svc.clock),
      BucketRule{setting_number(svc.config, "api-rate-per-minute", 120), setting_number(svc.config, "api-burst", 60)}});

  register_key_routes(r, svc);

  add_route(r, api, "GET", "/me",
            {.summary = "The key's workspace and plan", .answer = ref("Me"), .errors = {404}}, me);
  add_route(r, api, "GET", "/stats",
            {.summary = "Post counts by status, and the numbers of accounts and brands", .answer = ref("Stats")}, stats);
  add_route(r, api, "GET", "/accounts",
            {.summary = "Connected social accounts (platform, handle, status)", .answer = list_of("Account")}, accounts);
  add_route(r, api, "GET", "/brands",
            {.summary = "Brands of the workspace; use a brand's id as brand_id when creating posts",
             .answer = list_of("Brand")},
            brands);
  add_route(r, api, "GET", "/posts",
            {.summary = "Posts, newest first",
             .params = {{"status",
                         "query",
                         {{"type", "string"},
                          {"enum", json::array{"draft", "scheduled", "pending_approval", "approved", "rejected",
                                               "published", "failed"}}},
                         false,
                         "Only posts with this status."},
                        query_int("limit", 1, 100, 20, "How many posts to answer."),
                        query_int("offset", 0, 1000000, 0, "How many of the newest posts to skip.")},
             .answer = list_of("Post"),
             .errors = {422}},
            list_posts);
  add_route(r, api, "GET", "/posts/{postId}",
            {.summary = "One post", .params = {path_id("postId", "The post's id.")}, .answer = ref("Post"), .errors = {404}},
            get_post);
  add_route(r, api, "GET", "/scheduled",
            {.summary = "Scheduled posts, soonest first",
             .params = {query_int("limit", 1, 100, 20, "How many posts to answer.")},
             .answer = list_of("Post"),
             .errors = {422}},
            scheduled);
  // Both helpers receive the same PublicApi, so they can share its gate, its rule and its route
  // list. They run before the OpenAPI document is first built.
  register_post_writes(r, api);
  register_mcp_route(r, api);

  // The once_flag lets concurrent first requests build the text only once. The shared_ptr keeps
  // that text alive inside the handler.
  struct Cached {
    std::once_flag once;
    std::string text;
  };
  auto doc = std::make_shared<Cached>();
  r.get(std::string(kPrefix) + "/openapi.json", [api, doc](Context&) {
    // Built on first use: every route is registered by then.
    std::call_once(doc->once,
                   [&] { doc->text = core::to_json(openapi_document(api->routes, api->svc.config.origin(), kPrefix)); });
    // The cached text is sent with an explicit JSON content type. Clients may keep it for 300
    // seconds.
    auto res = http::Response::text(doc->text, "application/json");
    res.set_header("Cache-Control", "public, max-age=300");
    return res;
  });
}

}  // namespace ztv::api
