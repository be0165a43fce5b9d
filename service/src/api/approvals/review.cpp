// The client review page's calls: no session, only the brand's review link token (found by its
// hash). The document shows the brand's posts waiting for review and those this link approved
// that are not out yet, with only what a client needs to see. Failed lookups and refused
// decisions count against the caller's address like failed sign-ins.
#include "api/approvals/approvals.h"

#include "api/approvals/notices.h"
#include "api/brands/brands.h"
#include "api/posts/post_store.h"
#include "core/alerts.h"
#include "core/errors.h"
#include "core/json_body.h"
#include "core/json_util.h"
#include "core/throttle.h"

namespace ztv::api {
namespace {

namespace json = boost::json;
using http::Response;

// The sign-in throttle is reused, but under keys prefixed "review:", so these failures are counted
// apart from sign-in keys. Each address gets 20 free failures.
const core::Throttle::Rule kReviewRule{.free_failures = 20};
constexpr const char* kUnknownLink = "This review link is invalid or has been revoked.";
constexpr std::size_t kMaxNote = 2000;

// The count is per remote address, not per token, so trying many tokens from one address adds up.
std::string throttle_key(const Context& ctx) { return "review:" + ctx.req.remote_address; }

void check_throttle(Context& ctx) {
  if (auto wait = ctx.svc.sign_in_throttle.blocked_for(throttle_key(ctx), kReviewRule)) {
    // The wait is given in seconds. From 60 up it is rounded up to whole minutes: 61 reads "2
    // minutes." and 59 reads "59 seconds.".
    too_many_requests("Too many attempts. Try again in " +
                          (*wait >= 60 ? std::to_string((*wait + 59) / 60) + " minutes." : std::to_string(*wait) + " seconds."),
                      *wait);
  }
}

// Runs `fn`; a 404 or 409 it raises counts as a failure of the caller's address.
template <typename Fn>
Response counted(Context& ctx, Fn&& fn) {
  // The throttle is checked before any token lookup, so a blocked address gets a 429 without
  // touching the store.
  check_throttle(ctx);
  try {
    return fn();
  } catch (const ApiError& e) {
    // Only 404 (unknown link or post) and 409 (already decided) count as failures; validation
    // errors such as a 422 do not. The original error is rethrown unchanged.
    if (e.status() == 404 || e.status() == 409) ctx.svc.sign_in_throttle.failure(throttle_key(ctx), kReviewRule);
    throw;
  }
}

// An unknown or revoked token gives the same 404 text in every call.
ReviewLinkTarget require_link(store::Db& db, std::string_view token) {
  auto link = find_review_link(db, token);
  if (!link) not_found(kUnknownLink);
  return *link;
}

// Copies only the listed variant keys and turns absent ones into null, so other post fields never
// reach the client. The decision and note are null here and filled in by review_document.
json::object public_post(const json::object& post) {
  json::array variants;
  if (auto* list = post.if_contains("variants"); list && list->is_array()) {
    for (const auto& v : list->as_array()) {
      const auto& o = v.as_object();
      json::object out;
      for (const char* k : {"platform", "caption", "hashtags", "video_url", "image_url", "images"})
        out[k] = o.contains(k) ? o.at(k) : json::value(nullptr);
      variants.push_back(std::move(out));
    }
  }
  return {{"id", post.at("id")},
          {"concept", post.at("concept")},
          {"scheduled_at", post.at("scheduled_at")},
          {"variants", variants},
          {"decision", nullptr},
          {"note", nullptr}};
}

Response review_document(Context& ctx) {
  return counted(ctx, [&] {
    auto& db = ctx.svc.store;
    auto link = require_link(db, ctx.req.param("token"));
    // The brand must still belong to the link's workspace. If it does not, the answer matches an
    // unknown link.
    auto brand = db.query_one("SELECT name, data FROM brands WHERE id = ? AND workspace_id = ?", {link.brand_id, link.workspace_id});
    if (!brand) not_found(kUnknownLink);
    auto brand_data = core::parse_object(brand->text("data"));
    auto* logo = brand_data.if_contains("logo_url");
    json::array posts;
    // `scheduled_at IS NULL` sorts dated posts first, by date, and undated ones after them, with
    // id breaking ties. At most 200 rows are read.
    for (const auto& r : db.query("SELECT id, status, data FROM posts WHERE workspace_id = ? AND brand_id = ?"
                                  " AND deleted_at IS NULL AND status IN ('pending_approval', 'approved')"
                                  " ORDER BY scheduled_at IS NULL, scheduled_at, id LIMIT 200",
                                  {link.workspace_id, link.brand_id})) {
      auto data = core::parse_object(r.text("data"));
      const auto* review = data.if_contains("client_review");
      // An approved post stays on the page only when its client_review decision is "approved".
      // Posts the team approved directly are left out.
      const bool approved_here = r.text("status") == "approved" && review && review->is_object() &&
                                 review->as_object().contains("decision") && review->at("decision") == "approved";
      if (r.text("status") != "pending_approval" && !approved_here) continue;
      auto post = posts::load_post(db, link.workspace_id, r.integer("id"));
      // Rows that load_post cannot load are skipped rather than failing the whole document.
      if (!post) continue;
      auto out = public_post(*post);
      if (review && review->is_object()) {
        out["decision"] = review->as_object().contains("decision") ? review->at("decision") : json::value(nullptr);
        out["note"] = review->as_object().contains("note") ? review->at("note") : json::value(nullptr);
      }
      posts.push_back(std::move(out));
    }
    // A successful read is reported to the throttle for this address.
    ctx.svc.sign_in_throttle.success(throttle_key(ctx));
    json::object b{{"name", brand->text("name")},
                   {"logo_url", logo && logo->is_string() && !logo->as_string().empty() ? *logo : json::value(nullptr)}};
    return Response::json(json::object{{"brand", b}, {"posts", posts}});
  });
}

Response review_decision(Context& ctx) {
  return counted(ctx, [&] {
    auto& svc = ctx.svc;
    auto post_id = ctx.id_param("postId");
    auto body = core::JsonBody::parse(ctx);
    // Only "approved" and "changes" are accepted; any other value fails validation and is not
    // counted.
    auto decision = body.choice("decision", {"approved", "changes"});
    auto note = body.optional_text("note", {.max = kMaxNote}).value_or("");
    const auto now = svc.clock.now();
    const auto now_text = core::iso_time(now);
    std::vector<core::RaisedAlert> raised;
    // The transaction returns the link so that the alerts raised inside it can be published after
    // commit.
    auto target = svc.store.in_transaction([&](store::Transaction& tx) {
      auto link = require_link(tx, ctx.req.param("token"));
      std::string sql = "SELECT id, brand_id, status, scheduled_at, deleted_at, created_by, data FROM posts"
                        " WHERE workspace_id = ? AND id = ?";
      // On Postgres the row lock makes a second decision on the same post wait, so both cannot
      // pass the pending check. Other dialects run without the lock.
      if (tx.dialect() == store::Dialect::postgres) sql += " FOR UPDATE";
      auto r = tx.query_one(sql, {link.workspace_id, post_id});
      // A trashed post, or a post of another brand, is refused with the same 404 as a missing
      // post, so one link cannot reach other brands' posts.
      if (!r || r->opt_text("deleted_at") || r->opt_integer("brand_id") != std::optional(link.brand_id))
        not_found("This post is not part of this review.");
      // A post that is no longer pending gives a 409, which also counts against the address.
      if (r->text("status") != "pending_approval") conflict("This post is no longer waiting for review.");
      auto data = core::parse_object(r->text("data"));
      // Each decision overwrites the previous client_review.
      data["client_review"] = json::object{{"decision", decision}, {"note", note}, {"at", now_text}};
      std::string status = "pending_approval";
      auto scheduled = r->opt_text("scheduled_at");
      // Asking for changes keeps the status pending_approval and the scheduled time, and records
      // who asked and when.
      if (decision == "changes") {
        data["change_request"] = json::object{{"note", note}, {"by", "client"}, {"at", now_text}};
      } else {
        // Approval clears any earlier change request and marks the post approved.
        data.erase("change_request");
        data["decision"] = "approved";
        data["decided_at"] = now_text;
        status = "approved";
        // Without a future time the post waits for the team instead of going out at once.
        auto at = scheduled ? core::parse_iso_time(*scheduled) : std::nullopt;
        // A time equal to now is cleared as well.
        if (!at || *at <= now) scheduled.reset();
      }
      tx.exec("UPDATE posts SET status = ?, scheduled_at = ?, data = ?, updated_at = ? WHERE id = ?",
              {status, scheduled, core::to_json(data), now_text, post_id});
      auto brand = tx.query_one("SELECT name FROM brands WHERE id = ?", {link.brand_id});
      // When the concept is absent or not a string, the headline is empty and the notices say "A
      // post".
      std::string headline = data.contains("concept") && data.at("concept").is_string() ? std::string(data.at("concept").as_string()) : "";
      raised.push_back(core::raise_alert(svc, tx, link.workspace_id,
                                         approvals::client_decided(post_id, link.brand_id, brand ? brand->text("name") : "",
                                                                   headline, decision, note)));
      // A null created_by becomes 0, so no author notice is made. A "changes" decision reaches
      // author_told as the "changes" outcome.
      if (auto told = approvals::author_told(r->opt_integer("created_by").value_or(0), post_id, headline, decision))
        raised.push_back(core::raise_alert(svc, tx, link.workspace_id, *told));
      return link;
    });
    // Alerts are published only after commit, so none go out for a decision that was rolled back.
    for (const auto& a : raised) core::publish_alert(svc, target.workspace_id, a);
    ctx.svc.sign_in_throttle.success(throttle_key(ctx));
    return Response::no_content();
  });
}

}  // namespace

// Both routes are public; only the token in the path and the throttle guard them.
void register_review_routes(http::Router& r) {
  r.get("/api/public/approvals/{token}", review_document);
  r.post("/api/public/approvals/{token}/{postId}", review_decision);
}

}  // namespace ztv::api
