/*
 * Takes a post's live network copies down, for the `delete-remote` route and for the expiry job.
 * `remove_published` first takes the same time-limited claim on the post row that publishing uses,
 * and answers busy if someone else holds it. It then walks the post's published variants in
 * position order: it refreshes the account's sign-in where needed, asks the network adapter to
 * remove the copy, and writes the outcome into that variant's `outcome` JSON under "removal".
 * Last, it releases the claim. `delete_remote` checks the caller's role and brand access, then
 * turns the returned `Removal` into the JSON reply.
 */
#include "api/publishing/removal.h"

#include <boost/json/serialize.hpp>

#include "api/accounts/accounts.h"
#include "api/accounts/outside.h"
#include "api/accounts/tokens.h"
#include "api/posts/networks.h"
#include "api/posts/post_store.h"
#include "api/publishing/engine_internal.h"
#include "core/alerts.h"
#include "core/auth.h"
#include "core/brand_access.h"
#include "core/clock.h"
#include "core/crypto.h"
#include "core/errors.h"
#include "core/json_util.h"

namespace ztv::api::publishing {
namespace {

namespace json = boost::json;
using posts::network_label;

// If the process dies mid-removal, the claim lapses after five minutes, so the post can be
// published or removed again without manual cleanup.
constexpr std::chrono::minutes kClaim{5};

}  // namespace

Removal remove_published(core::Services& svc, std::int64_t ws, std::int64_t post_id) {
  Removal out;
  auto& store = svc.store;
  // Held like a publish claim, so the engine never sends the post while it is being taken down.
  const std::string me = "removal-" + core::random_token(8);
  const auto now = svc.clock.now();
  // The claim succeeds only when nobody holds the post or the holder's claim has expired. A zero
  // row count means busy, and it also comes back when the id does not belong to this workspace.
  if (store.exec("UPDATE posts SET claimed_by = ?, claim_expires_at = ? WHERE id = ? AND workspace_id = ?"
                 " AND (claimed_by IS NULL OR claim_expires_at <= ?)",
                 {me, core::iso_time(now + kClaim), post_id, ws, core::iso_time(now)}) == 0) {
    out.busy = true;
    return out;
  }
  auto outside = Outside::make(svc.config);
  TokenKeeper tokens(svc, outside->settings, outside->http());
  try {
    for (const auto& v : store.query("SELECT id, platform, account_id, external_id, external_url, outcome FROM post_variants"
                                     " WHERE post_id = ? AND state = 'published' ORDER BY position, id",
                                     {post_id})) {
      auto outcome = core::parse_object(v.text("outcome"));
      json::object removal = outcome.contains("removal") && outcome.at("removal").is_object() ? outcome.at("removal").as_object()
                                                                                             : json::object();
      // Variants already marked with an "at" time are skipped. One holding only an earlier "error"
      // has no "at", so each call tries it again.
      if (!text_of(removal, "at").empty()) continue;  // already taken down
      const std::string platform = v.text("platform"), label = network_label(platform);
      RemovalResult result{platform, false, {}};
      auto adapter = integrations::make_network_adapter(platform, outside->http(), outside->settings.networks);
      std::optional<AccountForUse> account;
      // A variant with a null account_id gets no account, which falls into the "no longer
      // connected" message below.
      if (auto id = v.opt_integer("account_id")) account = load_account_for_use(store, svc, ws, *id);
      if (!adapter) {
        result.error = "Zentrova can't take posts down from " + label + ". Delete it there yourself.";
      } else if (!account) {
        result.error = "The " + label + " account that published it is no longer connected. Delete it there yourself.";
      } else {
        integrations::PublishResult published{v.text("external_id"), v.text("external_url"), {}, {}};
        if (auto* r = outcome.if_contains("ref"); r && r->is_object()) published.ref = r->as_object();
        auto creds = account->credentials;
        integrations::Status gone = integrations::Done{};
        // Sign-ins are refreshed only for accounts that have a provider. A failed refresh becomes
        // the status itself, so `remove` is not called with stale credentials.
        if (!account->provider.empty()) {
          auto fresh = tokens.fresh(ws, account->id, creds);
          if (fresh) creds = fresh.value();
          else gone = fresh.error();
        }
        if (gone.ok()) gone = adapter->remove(creds, published);
        // One retry after the network rejects the sign-in: refresh again, passing the rejected
        // access token, and remove with the new credentials. If that refresh also fails, `gone`
        // keeps the original auth_expired error.
        if (!gone && gone.error().code == "auth_expired" && !account->provider.empty()) {
          if (auto again = tokens.fresh(ws, account->id, creds, creds.access_token)) gone = adapter->remove(again.value(), published);
        }
        if (!gone && gone.error().code == "auth_expired") {
          // The sign-in no longer works: the account needs reconnecting, as when publishing.
          auto lost = store.in_transaction([&](store::Transaction& tx) {
            return record_account_failure(tx, svc, ws, account->id, gone.error());
          });
          if (lost) core::publish_alert(svc, ws, *lost);
        }
        // An "unsupported" error shows the adapter's own message as it is. Any other error gets
        // prefixed with the network label.
        if (gone) {
          result.ok = true;
        } else if (gone.error().code == "unsupported") {
          result.error = gone.error().message;
        } else {
          result.error = "Couldn't take it down from " + label + ": " + gone.error().message;
        }
      }
      // The new entry replaces the old "removal" object whole. A success keeps only "at", dropping
      // any earlier error, and a failure records the error with "tried_at".
      removal = result.ok ? json::object{{"at", svc.clock.now_text()}} : json::object{{"error", result.error}, {"tried_at", svc.clock.now_text()}};
      outcome["removal"] = removal;
      // Each variant's outcome is saved before the next network call. If a later variant throws,
      // the earlier variants still show as removed.
      store.exec("UPDATE post_variants SET outcome = ? WHERE id = ?", {json::serialize(outcome), v.integer("id")});
      if (result.ok) ++out.deleted;
      out.results.push_back(std::move(result));
    }
  } catch (...) {
    // The claim is released only if this call still holds it, then the exception goes on to the
    // caller.
    store.exec("UPDATE posts SET claimed_by = NULL, claim_expires_at = NULL WHERE id = ? AND claimed_by = ?", {post_id, me});
    throw;
  }
  store.exec("UPDATE posts SET claimed_by = NULL, claim_expires_at = NULL WHERE id = ? AND claimed_by = ?", {post_id, me});
  return out;
}

namespace {

http::Response delete_remote(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::publisher);
  auto post_id = ctx.id_param("postId");
  auto row = posts::find_post(ctx.svc.store, m.workspace_id, post_id);
  if (!row) not_found("Post not found.");
  core::require_brand_access(m, row->brand_id, "Post not found.");
  auto gone = remove_published(ctx.svc, m.workspace_id, post_id);
  if (gone.busy) conflict("This post is being published right now. Try again in a moment.");
  json::array results;
  for (const auto& r : gone.results) {
    json::object o{{"platform", r.platform}, {"ok", r.ok}};
    if (!r.ok) o["error"] = r.error;
    results.push_back(std::move(o));
  }
  return http::Response::json(json::object{{"deleted", gone.deleted}, {"results", results}});
}

}  // namespace

void register_removal_routes(http::Router& r) {
  r.post("/api/workspaces/{workspaceId}/posts/{postId}/delete-remote", delete_remote);
}

}  // namespace ztv::api::publishing
