// Creating and publishing posts through a key. The posts family's own reader, store and publishing
// engine do the work; this file maps the public API's flat body onto a `Post` and guards against
// the same post being created twice by a client that retried after a time-out.
#include <algorithm>
#include <chrono>

#include <boost/json/array.hpp>

#include "api/posts/networks.h"
#include "api/posts/post_store.h"
#include "api/publishing/engine.h"
#include "api/v1/public_api.h"
#include "core/clock.h"
#include "core/crypto.h"
#include "core/errors.h"
#include "core/json_body.h"
#include "core/limits.h"
#include "store/store.h"

namespace ztv::api::v1 {
namespace {

namespace json = boost::json;
using http::Response;

// Ten minutes is also written out in the 409 message and in the route description, so they change
// together.
constexpr auto kDuplicateWindow = std::chrono::minutes(10);
// A scheduled_at up to 60 seconds in the past is still accepted. At 09:00:30, 09:00:00 passes and
// 08:59:00 is refused.
constexpr std::chrono::seconds kPastGrace{60};

// The checked request. An empty brand_id means the whole workspace, and scheduled_at holds the
// time as re-formatted by iso_time.
struct NewPost {
  std::string caption;
  std::vector<std::string> platforms;
  bool publish = false;
  std::optional<std::int64_t> brand_id;
  std::string image_url;
  std::optional<std::string> scheduled_at;
};

// Problems are raised through invalid, naming the field. Network ids are lower-cased before the
// lookup and the repeat check, so ["X", "x"] is refused as listing "x" twice.
NewPost read_new_post(const core::JsonBody& body, const core::Clock& clock) {
  NewPost p;
  p.caption = body.text("caption", {.max = 100000, .min = 1});
  const auto& list = body.array("platforms", 20);
  if (list.empty()) invalid("platforms", "must name at least one network, such as x or linkedin.");
  for (const auto& v : list) {
    auto id = core::lower(core::check_text(v, "platforms", {.max = 40, .min = 1}));
    if (!posts::find_network(id)) invalid("platforms", "\"" + id + "\" is not a network Zentrova can post to.");
    if (std::find(p.platforms.begin(), p.platforms.end(), id) != p.platforms.end())
      invalid("platforms", "lists \"" + id + "\" twice.");
    p.platforms.push_back(id);
  }
  p.publish = body.optional_boolean("publish").value_or(false);
  // A brand_id of 0 is accepted and treated as absent. Negative values fail the minimum of 0.
  if (auto b = body.optional_integer("brand_id", {.min = 0}); b && *b > 0) p.brand_id = *b;
  p.image_url = body.optional_text("image_url", {.max = 2048}).value_or("");
  if (!p.image_url.empty() && !p.image_url.starts_with("https://") && !p.image_url.starts_with("http://"))
    invalid("image_url", "must be a public web address (http or https).");
  // An empty scheduled_at counts as absent. A valid time is re-formatted so it is stored in one
  // form.
  if (auto at = body.optional_text("scheduled_at", {.max = 40}); at && !at->empty()) {
    auto t = core::parse_iso_time(*at);
    if (!t) invalid("scheduled_at", "must be an ISO 8601 date and time, like 2025-01-31T09:00:00Z.");
    if (*t < clock.now() - kPastGrace) invalid("scheduled_at", "is in the past. Pick a future date and time.");
    p.scheduled_at = core::iso_time(*t);
  }
  return p;
}

// A post that would fail on a network for its length is refused before it is stored.
void require_lengths(const NewPost& p) {
  for (const auto& id : p.platforms) {
    const auto* n = posts::find_network(id);
    auto len = posts::network_length(id, p.caption);
    if (n && len > n->max_chars)
      invalid("caption", "is " + std::to_string(len) + " characters; " + n->label + " allows " + std::to_string(n->max_chars) + ".");
  }
}

// Maps the flat body onto the posts family's shape: one variant per network with the same caption,
// and the image given both as image_url and as a one-item images list. The concept is the caption
// cut to 60 characters, and brand_id is an explicit null for the whole workspace.
json::object as_post(const NewPost& p) {
  json::array variants;
  for (const auto& id : p.platforms) {
    json::object v{{"platform", id}, {"caption", p.caption}};
    if (!p.image_url.empty()) {
      v["image_url"] = p.image_url;
      v["images"] = json::array{json::value(p.image_url)};
    }
    variants.push_back(std::move(v));
  }
  json::object o{{"concept", posts::cut_text(p.caption, 60)}, {"source", "api"}, {"variants", variants}};
  o["brand_id"] = p.brand_id ? json::value(*p.brand_id) : json::value(nullptr);
  if (p.scheduled_at) o["scheduled_at"] = *p.scheduled_at;
  return o;
}

// Joins the caption, the sorted networks and the brand (0 for none) with 0x1f separators, then
// hashes the result. Sorting makes ["x","linkedin"] and ["linkedin","x"] match. publish, image_url
// and scheduled_at are not part of it, so changing only those still counts as the same post.
std::string fingerprint(const NewPost& p) {
  auto nets = p.platforms;
  std::sort(nets.begin(), nets.end());
  std::string text = p.caption + '\x1f';
  for (const auto& n : nets) text += n + ',';
  text += '\x1f' + std::to_string(p.brand_id.value_or(0));
  return core::sha256_hex(text);
}

// Ends the request with a 409 naming the earlier post.
[[noreturn]] void duplicate(std::int64_t post_id) {
  conflict("The same post (caption, networks and brand) was already created through the API in the last 10 minutes "
           "as post " + std::to_string(post_id) + ". Use that post, or change the caption to post again.");
}

// A missing engine ends the request with 503.
std::shared_ptr<publishing::PublishEngine> engine_of(Context& ctx) {
  auto engine = publishing::PublishEngine::of(ctx.svc);
  if (!engine) unavailable("Publishing is not running on this server right now. Try again in a moment.");
  return engine;
}

// Publishes every network of the post that does not have it yet; the engine's claim makes this
// exactly once even when two requests race.
void publish(Context& ctx, std::int64_t ws, std::int64_t post_id) {
  // Publishes one id, so front() is its outcome. If the post is not claimed the answer is 409; if
  // publishing is interrupted it is 503.
  auto outcome = engine_of(ctx)->publish_now(ws, {post_id}, publishing::PublishMode::all_open).front();
  if (!outcome.claimed) conflict("This post is being published right now. Try again in a moment.");
  if (outcome.interrupted) unavailable("Publishing was interrupted because the service is stopping. Try again in a moment.");
}

// The post is reloaded, so the answer shows each network's publishing result. A post gone by now
// gives 404.
Response answer_post(Context& ctx, std::int64_t ws, std::int64_t id, int status) {
  auto post = posts::load_post(ctx.svc.store, ws, id);
  if (!post) not_found("Post not found.");
  return Response::json(api_post(*post), status);
}

Response create(Context& ctx, const KeyScope& k) {
  auto& svc = ctx.svc;
  auto body = core::JsonBody::parse(ctx);
  auto p = read_new_post(body, svc.clock);
  // Lengths are checked before anything is stored, so an oversized caption leaves no post and no
  // guard row.
  if (p.publish || p.scheduled_at) require_lengths(p);
  // The posts family's own reader checks the mapped body by the same rules as other posts.
  auto in = posts::read_post(as_post(p), "");
  // A time wins over `publish`: the post waits for it. Otherwise it is stored as a draft and, when
  // asked, published right after.
  std::string status = p.scheduled_at ? "scheduled" : "draft";
  auto print = fingerprint(p);
  auto cutoff = core::iso_time(svc.clock.now() - kDuplicateWindow);
  std::int64_t id = 0;
  try {
    // The brand check, guard cleanup, duplicate check, plan limit, post insert and guard insert
    // all commit together. A refusal at any step leaves no post and no guard row.
    id = svc.store.in_transaction([&](store::Transaction& tx) {
      if (p.brand_id && !posts::brand_exists(tx, k.workspace_id, *p.brand_id))
        invalid("brand_id", "is not a brand of this workspace.");
      // An earlier post counts while it is recent and still there (not moved to the Trash).
      tx.exec("DELETE FROM api_post_guard WHERE workspace_id = ? AND fingerprint = ? AND (created_at < ? OR post_id NOT IN"
              " (SELECT id FROM posts WHERE workspace_id = ? AND deleted_at IS NULL))",
              {k.workspace_id, print, cutoff, k.workspace_id});
      if (auto prior = tx.query_one("SELECT post_id FROM api_post_guard WHERE workspace_id = ? AND fingerprint = ?",
                                    {k.workspace_id, print}))
        duplicate(prior->integer("post_id"));
      // The limit is checked after the duplicate check, so a retry of an already created post on a
      // full plan gets 409 rather than 402.
      svc.limits.check(tx, "posts_per_month", k.workspace_id, k.user_id);
      auto made = posts::insert_post(tx, k.workspace_id, k.user_id, in, status, svc.clock.now_text());
      tx.exec("INSERT INTO api_post_guard (workspace_id, fingerprint, post_id, created_at) VALUES (?, ?, ?, ?)",
              {k.workspace_id, print, made, svc.clock.now_text()});
      return made;
    });
  } catch (const store::StoreError& e) {
    // Another process stored the same post between our check and our insert.
    if (e.kind() != store::StoreError::Kind::unique) throw;
    auto prior = svc.store.query_one("SELECT post_id FROM api_post_guard WHERE workspace_id = ? AND fingerprint = ?",
                                     {k.workspace_id, print});
    if (!prior) throw;
    duplicate(prior->integer("post_id"));
  }
  // Publishing happens after the commit, so a 409 or 503 from publish leaves the post stored as a
  // draft. Scheduled posts and drafts only wake a running engine, and a missing engine is not an
  // error for them.
  if (p.publish && !p.scheduled_at) publish(ctx, k.workspace_id, id);
  else if (auto engine = publishing::PublishEngine::of(svc)) engine->wake();
  return answer_post(ctx, k.workspace_id, id, 201);
}

// Deleted or trashed posts answer 404. Any other post of the workspace is sent to publish,
// whatever its status.
Response publish_post(Context& ctx, const KeyScope& k) {
  auto id = ctx.id_param("postId");
  auto row = posts::find_post(ctx.svc.store, k.workspace_id, id);
  if (!row || row->deleted_at) not_found("Post not found.");
  publish(ctx, k.workspace_id, id);
  return answer_post(ctx, k.workspace_id, id, 200);
}

}  // namespace

// Each route is registered with its Doc, which also supplies its entry in the OpenAPI document.
void register_post_writes(http::Router& r, const std::shared_ptr<PublicApi>& api) {
  add_route(r, api, "POST", "/posts",
            {.summary = "Create a post",
             .description = "With scheduled_at the post is scheduled for that time (even with publish true); with "
                            "publish true it is published now; otherwise it is saved as a draft. The same caption, "
                            "networks and brand sent again within 10 minutes answers 409 naming the earlier post.",
             .body = ref("NewPost"),
             .status = 201,
             .answer_text = "The stored post (published, scheduled or draft).",
             .answer = ref("Post"),
             .errors = {402, 409, 422, 503}},
            create);
  add_route(r, api, "POST", "/posts/{postId}/publish",
            {.summary = "Publish a draft or scheduled post now",
             .params = {path_id("postId", "The post's id.")},
             .answer_text = "The post after publishing; each network shows its result.",
             .answer = ref("Post"),
             .errors = {404, 409, 503}},
            publish_post);
}

}  // namespace ztv::api::v1
