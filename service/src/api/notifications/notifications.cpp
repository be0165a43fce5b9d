/*
 * Serves a member's notification bell (list, mark read, dismiss) and web push subscriptions. Read
 * and dismissed state is kept as two per-member watermarks on the members row (notif_read_upto,
 * notif_dismissed_upto), plus notification_marks rows for single items, and a stored notif_unread
 * count. Each write handler runs in one transaction. It first locks the member row through
 * lock_member, then checks the item through find_item where needed, and changes the marks and the
 * count together. Registration also loads the VAPID key pair, starts a DeliveryRunner whose
 * lifetime is tied to a route handler, and mounts the alert e-mail routes.
 */
#include "api/notifications/notifications.h"

#include <algorithm>
#include <charconv>

#include "core/auth.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/crypto.h"
#include "core/errors.h"
#include "core/json_body.h"
#include "core/log.h"
#include "core/outbound.h"
#include "core/services.h"
#include "core/webpush.h"
#include "integrations/http_client.h"

namespace ztv::api {
namespace {

namespace json = boost::json;
using core::JsonBody;
using core::Rank;
using http::Response;

constexpr const char* kMissing = "Notification not found.";

// An absent or empty limit gives 15. from_chars must consume the whole text, so "10x", "-3", "0"
// and "51" are all rejected.
std::int64_t read_limit(const Context& ctx) {
  auto q = ctx.req.query_value("limit");
  if (!q || q->empty()) return 15;
  std::int64_t n = 0;
  auto [p, ec] = std::from_chars(q->data(), q->data() + q->size(), n);
  if (ec != std::errc() || p != q->data() + q->size() || n < 1 || n > 50) invalid("limit", "must be a number from 1 to 50.");
  return n;
}

// The bell's read: the member's visible notifications, newest first, each with the member's own
// `read`, and the member's unread count, in one statement.
Response list(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::viewer);
  auto limit = read_limit(ctx);
  // The query starts from the caller's own members row, so someone who is not a member gets no
  // rows. It hides notifications at or below the dismiss watermark, and those with a dismissed
  // mark. A notification is read when it is at or below the read watermark or has a read mark.
  auto rows = ctx.svc.store.query(
      "SELECT n.id, n.kind, n.entity_type, n.entity_id, n.title, n.body, n.push, n.created_at, mb.notif_unread,"
      " CASE WHEN n.id <= mb.notif_read_upto OR k.read = 1 THEN 1 ELSE 0 END AS is_read"
      " FROM members mb JOIN notifications n ON n.workspace_id = mb.workspace_id AND n.id > mb.notif_dismissed_upto"
      " LEFT JOIN notification_marks k ON k.notification_id = n.id AND k.user_id = mb.user_id"
      " WHERE mb.workspace_id = ? AND mb.user_id = ? AND (k.dismissed IS NULL OR k.dismissed = 0)"
      " ORDER BY n.id DESC LIMIT ?",
      {m.workspace_id, m.user_id, limit});
  json::array items;
  std::int64_t unread = 0;  // nothing visible: nothing unread either
  for (const auto& r : rows) {
    // notif_unread comes from the members row, so every row carries the same value, and any one of
    // them will do.
    unread = r.integer("notif_unread");
    json::object o{{"id", r.integer("id")},
                   {"kind", r.text("kind")},
                   {"entity_type", r.text("entity_type")},
                   {"title", r.text("title")},
                   {"body", r.text("body")},
                   {"read", r.integer("is_read") != 0},
                   {"push", r.boolean("push")},
                   {"created_at", r.text("created_at")}};
    // A notification without an entity is sent with entity_id as JSON null.
    if (auto id = r.opt_integer("entity_id")) o["entity_id"] = *id;
    else o["entity_id"] = nullptr;
    items.push_back(std::move(o));
  }
  return Response::json(json::object{{"items", std::move(items)}, {"unread", unread}});
}

struct MemberMarks {
  std::int64_t read_upto = 0, dismissed_upto = 0;
};

// Locks the member's row first: a notification being stored meanwhile (which counts itself unread
// for every member) is then either wholly before or wholly after this change.
MemberMarks lock_member(store::Db& db, const core::Membership& m) {
  // Only Postgres gets the row-lock clause; other dialects run the plain select.
  std::string lock = db.dialect() == store::Dialect::postgres ? " FOR UPDATE" : "";
  auto row = db.query_one("SELECT notif_read_upto, notif_dismissed_upto FROM members WHERE workspace_id = ? AND user_id = ?" + lock,
                          {m.workspace_id, m.user_id});
  // A missing members row means the caller is not a member, and the answer is 404.
  if (!row) not_found("Workspace not found.");
  return {row->integer(0), row->integer(1)};
}

struct ItemState {
  bool read = false;
};

// The member's view of one notification; 404 when it is not there for them.
ItemState find_item(store::Db& db, const core::Membership& m, const MemberMarks& marks, std::int64_t id) {
  // The id must be above the dismiss watermark and must belong to this workspace. An id from
  // another workspace therefore gets the same 404 as a missing one.
  if (id <= marks.dismissed_upto || !db.query_one("SELECT 1 FROM notifications WHERE id = ? AND workspace_id = ?", {id, m.workspace_id}))
    not_found(kMissing);
  auto mark = db.query_one("SELECT read, dismissed FROM notification_marks WHERE notification_id = ? AND user_id = ?",
                           {id, m.user_id});
  if (mark && mark->integer("dismissed")) not_found(kMissing);
  // The item counts as read when it is under the read watermark or has its own read mark.
  return {id <= marks.read_upto || (mark && mark->integer("read"))};
}

// column is always one of the literals "read" or "dismissed" passed by the callers in this file.
// The upsert sets that one flag, and an existing mark keeps its other flag.
void upsert_mark(store::Db& db, const core::Membership& m, std::int64_t id, const char* column) {
  db.exec(std::string("INSERT INTO notification_marks (notification_id, user_id, workspace_id, ") + column +
              ") VALUES (?, ?, ?, 1) ON CONFLICT (notification_id, user_id) DO UPDATE SET " + column + " = 1",
          {id, m.user_id, m.workspace_id});
}

// The decrement is clamped, so a count already at 0 stays at 0.
void lower_unread(store::Db& db, const core::Membership& m) {
  db.exec("UPDATE members SET notif_unread = CASE WHEN notif_unread > 0 THEN notif_unread - 1 ELSE 0 END"
          " WHERE workspace_id = ? AND user_id = ?",
          {m.workspace_id, m.user_id});
}

Response read_one(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::viewer);
  auto id = ctx.id_param("notificationId");
  ctx.svc.store.in_transaction([&](store::Transaction& tx) {
    auto marks = lock_member(tx, m);
    // An item that is already read changes nothing, so repeated read calls leave the count alone.
    if (find_item(tx, m, marks, id).read) return;
    upsert_mark(tx, m, id, "read");
    lower_unread(tx, m);
  });
  return Response::no_content();
}

Response read_all(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::viewer);
  ctx.svc.store.in_transaction([&](store::Transaction& tx) {
    auto marks = lock_member(tx, m);
    // The watermark becomes the workspace's highest notification id. The max keeps it from moving
    // backwards, and a workspace with no notifications gives 0 from COALESCE.
    auto last = tx.scalar("SELECT COALESCE(MAX(id), 0) FROM notifications WHERE workspace_id = ?", {m.workspace_id});
    last = std::max(last, marks.read_upto);
    tx.exec("UPDATE members SET notif_read_upto = ?, notif_unread = 0 WHERE workspace_id = ? AND user_id = ?",
            {last, m.workspace_id, m.user_id});
    // Plain read marks at or below the new watermark are now covered by it and are deleted.
    // Dismissed marks stay, because they still hide their items.
    tx.exec("DELETE FROM notification_marks WHERE workspace_id = ? AND user_id = ? AND dismissed = 0 AND notification_id <= ?",
            {m.workspace_id, m.user_id, last});
  });
  return Response::no_content();
}

Response delete_one(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::viewer);
  auto id = ctx.id_param("notificationId");
  ctx.svc.store.in_transaction([&](store::Transaction& tx) {
    auto marks = lock_member(tx, m);
    auto state = find_item(tx, m, marks, id);
    upsert_mark(tx, m, id, "dismissed");
    // Only dismissing an unread item lowers the unread count.
    if (!state.read) lower_unread(tx, m);
  });
  return Response::no_content();
}

// Dismisses everything this member has read: all up to the read watermark, and single reads above it.
Response delete_read(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::viewer);
  ctx.svc.store.in_transaction([&](store::Transaction& tx) {
    auto marks = lock_member(tx, m);
    // The dismiss watermark moves up to the read watermark and never down. For example, read_upto
    // 40 and dismissed_upto 25 give 40. Every mark at or below 40 is then deleted, and read marks
    // above it become dismissed. The unread count is untouched because only read items go.
    auto upto = std::max(marks.read_upto, marks.dismissed_upto);
    tx.exec("UPDATE members SET notif_dismissed_upto = ? WHERE workspace_id = ? AND user_id = ?", {upto, m.workspace_id, m.user_id});
    tx.exec("DELETE FROM notification_marks WHERE workspace_id = ? AND user_id = ? AND notification_id <= ?",
            {m.workspace_id, m.user_id, upto});
    tx.exec("UPDATE notification_marks SET dismissed = 1 WHERE workspace_id = ? AND user_id = ? AND read = 1",
            {m.workspace_id, m.user_id});
  });
  return Response::no_content();
}

Response push_key(Context& ctx) {
  (void)core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::viewer);
  try {
    // If the key pair cannot be loaded, the answer is enabled false rather than an error response.
    return Response::json(json::object{{"enabled", true}, {"key", core::service_vapid_keys(ctx.svc).public_key}});
  } catch (const std::exception& e) {
    core::log_error(std::string("push key: ") + e.what());
    return Response::json(json::object{{"enabled", false}, {"key", nullptr}});
  }
}

// A push endpoint must be https on a public address; the fakes of tests and the demo, on the
// addresses the service was told to allow, may use plain http.
std::string check_endpoint(const core::Services& svc, const std::string& endpoint) {
  // check_web_url yields the host, or nothing when the text is not a web address.
  auto host = integrations::check_web_url(endpoint);
  if (!host) invalid("subscription.endpoint", "must be a web address.");
  integrations::AddressPolicy allowed;
  (void)allowed.allow_list(svc.config.allow_private_hosts);
  auto literal = host.value();
  // Brackets are stripped from an IPv6 literal, so "[::1]" becomes "::1" before it is parsed as an
  // address.
  if (literal.size() > 2 && literal.front() == '[') literal = literal.substr(1, literal.size() - 2);
  const bool is_literal = integrations::IpRange::parse(literal).has_value();
  // Plain http is accepted only for an IP literal that the configured policy explicitly permits.
  const bool fake = is_literal && allowed.allows_any() && allowed.permits_literal(literal);
  if (!endpoint.starts_with("https://") && !fake) invalid("subscription.endpoint", "must be an https address.");
  // Any IP literal the policy does not permit is rejected, whatever the scheme. Among host names,
  // only localhost and *.localhost are rejected here.
  if (is_literal && !allowed.permits_literal(literal)) invalid("subscription.endpoint", "points to a private or local address.");
  if (host.value() == "localhost" || host.value().ends_with(".localhost"))
    invalid("subscription.endpoint", "points to a private or local address.");
  return endpoint;
}

Response subscribe(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::viewer);
  auto& svc = ctx.svc;
  auto body = JsonBody::parse(ctx);
  const auto& sub = body.object("subscription");
  // A missing endpoint is checked as an empty string, so it fails the same minimum-length check as
  // an empty one.
  auto endpoint = check_endpoint(svc, core::check_text(sub.contains("endpoint") ? sub.at("endpoint") : json::value(""),
                                                       "subscription.endpoint", {.max = 2048, .min = 1}));
  auto* keys = sub.if_contains("keys");
  if (!keys || !keys->is_object()) invalid("subscription.keys", "is required (p256dh and auth).");
  auto key_text = [&](const char* k) {
    auto* v = keys->as_object().if_contains(k);
    return core::check_text(v ? *v : json::value(""), std::string("subscription.keys.") + k, {.max = 200, .min = 1});
  };
  auto p256dh = key_text("p256dh"), auth = key_text("auth");
  try {
    (void)core::encrypt_push("", p256dh, auth);  // the keys must be usable, not just present
  } catch (const core::WebPushError&) {
    invalid("subscription.keys", "are not a browser's push keys.");
  }
  auto now = svc.clock.now_text();
  // Rows are keyed by user and endpoint, not by workspace. Subscribing the same endpoint again
  // refreshes its keys and updated_at but keeps created_at.
  svc.store.exec(
      "INSERT INTO push_subscriptions (user_id, endpoint, p256dh, auth, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)"
      " ON CONFLICT (user_id, endpoint) DO UPDATE SET p256dh = excluded.p256dh, auth = excluded.auth,"
      " updated_at = excluded.updated_at",
      {m.user_id, endpoint, p256dh, auth, now, now});
  return Response::json(json::object{{"subscribed", true}});
}

Response unsubscribe(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::viewer);
  auto body = JsonBody::parse(ctx);
  auto endpoint = body.text("endpoint", {.max = 2048, .min = 1});
  // The delete matches only the caller's own rows. An unknown endpoint still gets a 204.
  ctx.svc.store.exec("DELETE FROM push_subscriptions WHERE user_id = ? AND endpoint = ?", {m.user_id, endpoint});
  return Response::no_content();
}

}  // namespace

void register_notifications_routes(http::Router& r, core::Services& svc) {
  // The key pair exists from the first start on, so every process answers the same key.
  try {
    (void)core::service_vapid_keys(svc);
  } catch (const std::exception& e) {
    core::log_error(std::string("push key not available: ") + e.what());
  }
  auto runner = std::make_shared<core::DeliveryRunner>(svc);
  core::DeliveryRunner::attach(svc, runner);
  // The thread count comes from the delivery-threads setting, 2 by default and at least 1. A
  // non-numeric value makes std::stoi throw during registration.
  runner->start(std::max(1, std::stoi(svc.config.setting("delivery-threads").value_or("2"))));

  const std::string base = "/api/workspaces/{workspaceId}/notifications";
  // The route handlers own the runner: it stops when the service's routes go away.
  r.get(base, [runner](Context& ctx) { return list(ctx); }, {.quick = true});
  r.post(base + "/read", read_all);
  r.del(base + "/read", delete_read);
  r.post(base + "/{notificationId}/read", read_one);
  r.del(base + "/{notificationId}", delete_one);
  r.get(base + "/push/key", push_key);
  r.post(base + "/push/subscribe", subscribe);
  r.post(base + "/push/unsubscribe", unsubscribe);
  // The alert e-mail routes live under the workspace settings path, not under the notifications
  // base.
  register_alert_email_routes(r, "/api/workspaces/{workspaceId}/settings/email");
}

}  // namespace ztv::api
