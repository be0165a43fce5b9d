/*
 * Manages a workspace's webhooks under /api/workspaces/{workspaceId}/webhooks: viewers list hooks
 * and their deliveries, while managers add, test and remove hooks. A hook row holds its URL, its
 * events as JSON text, a sealed secret and a last status. Adding a hook validates the URL and the
 * events, checks the workspace cap and inserts in one transaction, and answers the full secret
 * this once. Testing a hook queues a delivery row and wakes the runner. Removing a hook deletes
 * its deliveries and the hook together.
 */
#include "api/webhooks/webhooks.h"

#include <algorithm>

#include <boost/json/parse.hpp>

#include "core/auth.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/crypto.h"
#include "core/errors.h"
#include "core/json_body.h"
#include "core/json_util.h"
#include "core/outbound.h"
#include "core/services.h"
#include "integrations/http_client.h"

namespace ztv::api {
namespace {

namespace json = boost::json;
using core::JsonBody;
using core::Rank;
using http::Response;

// The conflict message in add_hook spells out this limit of 20, so the two must change together.
constexpr std::size_t kMaxHooks = 20;
// The shown prefix includes the 6-character "whsec_" marker, which leaves 4 characters of the
// random part.
constexpr std::size_t kSecretShown = 10;
constexpr const char* kMissing = "Webhook not found.";

// Stored text that does not parse, or that is not an array, reads as ["*"].
json::array events_of(const std::string& text) {
  boost::system::error_code ec;
  auto v = json::parse(text, ec);
  return !ec && v.is_array() ? v.as_array() : json::array{"*"};
}

// Deliveries go to public addresses only (the address guard checks again at every send, after
// DNS); addresses the service was told to allow — the loopback fakes of tests and the demo — pass.
std::string read_url(const JsonBody& body, const core::Config& config) {
  auto url = body.text("url", {.max = 2048, .min = 1});
  auto host = integrations::check_web_url(url);
  if (!host) invalid("url", "must be an http or https address.");
  integrations::AddressPolicy policy;
  (void)policy.allow_list(config.allow_private_hosts);
  auto h = host.value();
  if (h.size() > 2 && h.front() == '[') h = h.substr(1, h.size() - 2);
  if (h == "localhost" || h.ends_with(".localhost")) h = "127.0.0.1";
  if (integrations::IpRange::parse(h) && !policy.permits_literal(h))
    invalid("url", "points to a private or local network address, which can't receive webhooks.");
  return url;
}

// A missing or empty list means every event, ["*"], and the list holds at most 20 entries. Each
// entry must be 1 to 60 characters and either "*" or a known event. Repeats are dropped and first
// order is kept, so ["post.failed", "*", "post.failed"] becomes ["post.failed", "*"].
json::array read_events(const JsonBody& body) {
  json::array out;
  const auto* list = body.optional_array("events", 20);
  if (!list || list->empty()) return json::array{"*"};
  const auto& known = core::webhook_events();
  for (std::size_t i = 0; i < list->size(); ++i) {
    auto field = "events[" + std::to_string(i) + "]";
    auto e = core::check_text((*list)[i], field, {.max = 60, .min = 1});
    if (e != "*" && std::find(known.begin(), known.end(), e) == known.end())
      invalid(field, "must be * or one of the offered events.");
    if (std::find(out.begin(), out.end(), json::value(e)) == out.end()) out.emplace_back(e);
  }
  return out;
}

// The caller chooses how much of the secret to show: all of it right after creation, or a prefix
// in lists. An empty last_status is answered as null.
json::object hook_json(const store::Row& r, const std::string& secret) {
  auto status = r.text("last_status");
  return {{"id", r.integer("id")},
          {"url", r.text("url")},
          {"events", events_of(r.text("events"))},
          {"secret", secret},
          {"last_status", status.empty() ? json::value(nullptr) : json::value(status)},
          {"created_at", r.text("created_at")}};
}

Response list_hooks(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::viewer);
  auto& svc = ctx.svc;
  json::array hooks;
  for (const auto& r : svc.store.query(
           "SELECT id, url, events, secret_sealed, last_status, created_at FROM webhooks WHERE workspace_id = ? ORDER BY id",
           {m.workspace_id})) {
    // Only the beginning, to tell secrets apart: the whole one was shown once, at creation.
    auto secret = svc.secrets.open(r.text("secret_sealed")).value_or("");
    hooks.push_back(hook_json(r, secret.substr(0, kSecretShown)));
  }
  json::array events;
  for (const auto& e : core::webhook_events()) events.emplace_back(e);
  return Response::json(json::object{{"events", events}, {"hooks", hooks}});
}

// The count and the insert share one transaction, so the cap is checked against the same state the
// insert lands in. The secret is stored sealed, RETURNING leaves the sealed column out, and the
// answer carries the plaintext secret generated here.
Response add_hook(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::manager);
  auto& svc = ctx.svc;
  auto body = JsonBody::parse(ctx);
  auto url = read_url(body, svc.config);
  auto events = read_events(body);
  auto secret = "whsec_" + core::random_token(24);
  auto row = svc.store.in_transaction([&](store::Transaction& tx) {
    if (static_cast<std::size_t>(tx.scalar("SELECT COUNT(*) FROM webhooks WHERE workspace_id = ?", {m.workspace_id})) >= kMaxHooks)
      conflict("This workspace already has 20 webhooks. Remove one first.");
    auto now = svc.clock.now_text();
    return *tx.query_one(
        "INSERT INTO webhooks (workspace_id, url, events, secret_sealed, last_status, created_at, updated_at)"
        " VALUES (?, ?, ?, ?, '', ?, ?) RETURNING id, url, events, last_status, created_at",
        {m.workspace_id, url, core::to_json(events), svc.secrets.seal(secret), now, now});
  });
  return Response::json(hook_json(row, secret), 201);
}

// The id and the workspace are matched together, so a hook that belongs to another workspace
// answers not found.
void require_hook(store::Db& db, std::int64_t ws, std::int64_t id) {
  if (!db.query_one("SELECT 1 FROM webhooks WHERE id = ? AND workspace_id = ?", {id, ws})) not_found(kMissing);
}

Response test_hook(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::manager);
  auto& svc = ctx.svc;
  auto id = ctx.id_param("webhookId");
  // The delivery is queued only after the hook is confirmed, within the same transaction. The
  // runner is woken after the transaction returns.
  auto delivery = svc.store.in_transaction([&](store::Transaction& tx) {
    require_hook(tx, m.workspace_id, id);
    return core::queue_delivery(tx, svc.clock, m.workspace_id,
                                {.channel = "webhook", .target_id = id, .event = "test",
                                 .payload = {{"message", "A test event from Zentrova."}}});
  });
  core::wake_deliveries(svc);
  return Response::json(json::object{{"queued", true}, {"delivery_id", "dlv_" + std::to_string(delivery)}}, 202);
}

Response remove_hook(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::manager);
  auto id = ctx.id_param("webhookId");
  // The hook's delivery rows are deleted first and the hook second, in one transaction, so no
  // delivery is left pointing at a removed hook.
  ctx.svc.store.in_transaction([&](store::Transaction& tx) {
    require_hook(tx, m.workspace_id, id);
    tx.exec("DELETE FROM deliveries WHERE channel = 'webhook' AND target_id = ? AND workspace_id = ?", {id, m.workspace_id});
    tx.exec("DELETE FROM webhooks WHERE id = ?", {id});
  });
  return Response::no_content();
}

Response list_deliveries(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::viewer);
  auto& db = ctx.svc.store;
  auto id = ctx.id_param("webhookId");
  require_hook(db, m.workspace_id, id);
  json::array out;
  // At most the 50 newest deliveries are returned, newest first.
  for (const auto& r : db.query("SELECT id, event, status, attempts, last_code, last_error, next_attempt_at, created_at,"
                                " updated_at FROM deliveries WHERE channel = 'webhook' AND target_id = ? AND workspace_id = ?"
                                " ORDER BY id DESC LIMIT 50",
                                {id, m.workspace_id})) {
    auto status = r.text("status");
    json::object o{{"id", "dlv_" + std::to_string(r.integer("id"))},
                   {"event", r.text("event")},
                   {"status", status},
                   {"attempts", r.integer("attempts")},
                   {"response_status", r.integer("last_code") ? json::value(r.integer("last_code")) : json::value(nullptr)},
                   {"error", r.text("last_error")},
                   {"created_at", r.text("created_at")},
                   {"updated_at", r.text("updated_at")}};
    // next_attempt_at appears only for pending deliveries; for every other status it is null.
    o["next_attempt_at"] = status == "pending" ? json::value(r.text("next_attempt_at")) : json::value(nullptr);
    out.push_back(std::move(o));
  }
  return Response::json(out);
}

}  // namespace

void register_webhooks_routes(http::Router& r, core::Services&) {
  const std::string base = "/api/workspaces/{workspaceId}/webhooks";
  r.get(base, list_hooks);
  r.post(base, add_hook);
  r.post(base + "/{webhookId}/test", test_hook);
  r.del(base + "/{webhookId}", remove_hook);
  r.get(base + "/{webhookId}/deliveries", list_deliveries);
}

}  // namespace ztv::api
