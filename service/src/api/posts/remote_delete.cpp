/*
 * Handles POST …/{postId}/delete-remote for publishers. It first gathers the post's variants that
 * still have an external url, then gives each one an outcome: unsupported network, no connected
 * account, or the adapter's delete call with that account's credentials. A success clears the
 * variant's url and id; a failure keeps them and reports the message. An auth_expired failure is
 * recorded against the account and may notify the workspace. The Outside object is built once at
 * registration and shared by every request.
 */
#include "api/posts/remote_delete.h"

#include "api/accounts/accounts.h"
#include "api/accounts/outside.h"
#include "api/posts/post_store.h"
#include "core/auth.h"
#include "core/errors.h"
#include "core/event_hub.h"
#include "integrations/network_delete.h"

namespace ztv::api::posts {
namespace {

namespace json = boost::json;
using http::Response;
using OutsidePtr = std::shared_ptr<const Outside>;

// Snapshot of one live variant, taken before any network call so the loop works on a fixed list.
struct LiveVariant {
  std::int64_t id = 0;
  std::string platform;
  std::optional<std::int64_t> account_id;
  std::string external_id;
};

Response delete_remote(Context& ctx, const OutsidePtr& out) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::publisher);
  auto post_id = ctx.id_param("postId");
  auto& svc = ctx.svc;
  // No deleted_at check is made here, unlike publish_one, so the post's status in the Trash does
  // not stop remote deletion.
  auto row = find_post(svc.store, m.workspace_id, post_id);
  if (!row) not_found("Post not found.");
  core::require_brand_access(m, row->brand_id, "Post not found.");
  std::vector<LiveVariant> live;
  // external_url <> '' keeps only variants still live; ones cleared by an earlier call are
  // skipped, so calling again retries only failures.
  for (const auto& row : svc.store.query(
           "SELECT id, platform, account_id, external_id FROM post_variants WHERE post_id = ? AND workspace_id = ? "
           "AND external_url <> '' ORDER BY position",
           {post_id, m.workspace_id})) {
    live.push_back({row.integer("id"), row.text("platform"), row.opt_integer("account_id"), row.text("external_id")});
  }

  // Network calls happen outside any transaction; each outcome is stored on its own.
  std::int64_t deleted = 0;
  json::array results;
  for (const auto& v : live) {
    json::object result{{"platform", v.platform}, {"ok", false}};
    std::optional<AccountForUse> account;
    // No account id, or an account that doesn't load, leaves `account` empty and leads to the
    // no_account outcome.
    if (v.account_id) account = load_account_for_use(svc.store, svc, m.workspace_id, *v.account_id);
    // Placeholder; every branch below replaces it.
    integrations::Status done = integrations::make_error("unsupported", "");
    if (!integrations::can_delete_published(v.platform)) {
      done = integrations::make_error("unsupported", "Zentrova can't delete posts from this network yet; delete it there.");
    } else if (!account) {
      done = integrations::make_error("no_account",
                                      "The account this post went out through is no longer connected; delete it there.");
    } else {
      done = integrations::delete_published(v.platform, out->http(), out->settings.networks, account->credentials,
                                            v.external_id);
    }
    if (done) {
      // Stored at once, outside any transaction, so a later failure does not undo an earlier
      // deletion.
      svc.store.exec("UPDATE post_variants SET external_url = '', external_id = '' WHERE id = ?", {v.id});
      result["ok"] = true;
      ++deleted;
    } else {
      result["error"] = done.error().message;
      // Only an auth_expired failure with a loaded account is recorded; when recording yields a
      // result, its notification goes to the workspace.
      if (account && done.error().code == "auth_expired") {
        // The account needs reconnecting: tell the workspace as publishing does.
        if (auto lost = record_account_failure(svc.store, svc, m.workspace_id, account->id, done.error()))
          svc.hub.publish_to_workspace(m.workspace_id, "notification", lost->notification.event_data);
      }
    }
    results.push_back(std::move(result));
  }
  // `deleted` counts successes only; `results` has one entry per live variant in position order.
  return Response::json(json::object{{"deleted", deleted}, {"results", std::move(results)}});
}

}  // namespace

void register_remote_delete_route(http::Router& r, core::Services& svc, const std::string& base) {
  OutsidePtr out = Outside::make(svc.config);
  r.post(base + "/{postId}/delete-remote", [out](Context& ctx) { return delete_remote(ctx, out); });
}

}  // namespace ztv::api::posts
