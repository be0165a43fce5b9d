/*
 * Decides which alerts go out and to whom, then queues them. Per-key switches live in the
 * workspace settings under "notifications", with email switches at the top level and push switches
 * in a nested "push" object; any switch not set falls back to built-in defaults. Extra and muted
 * recipient addresses live in the workspace's data column. raise_alert stores the notification and
 * queues email and push deliveries on the caller's transaction. publish_alert then announces it
 * and wakes delivery, and send_alert runs both in that order.
 */
#include "core/alerts.h"

#include <algorithm>
#include <array>

#include <boost/json/serialize.hpp>

#include "core/auth.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/json_body.h"
#include "core/json_util.h"
#include "core/markup.h"
#include "core/outbound.h"
#include "core/services.h"

namespace ztv::core {
namespace {

// Only these 11 keys are valid. is_alert_key checks against this list, and default_alert_settings
// builds its objects from it.
constexpr std::array<const char*, 11> kKeys{"post_failures",     "channel_updates",   "daily_comments_recap",
                                            "collaboration",     "published_confirmations", "empty_queue_alerts",
                                            "billing_reminders", "engagement_spikes", "daily_post_recap",
                                            "weekly_report_card", "product_updates"};

// Email defaults to on for every key except the two daily recaps and published confirmations.
bool default_email(std::string_view key) {
  return key != "daily_comments_recap" && key != "daily_post_recap" && key != "published_confirmations";
}
// Push defaults to on only for post failures and channel updates.
bool default_push(std::string_view key) { return key == "post_failures" || key == "channel_updates"; }

// A missing or non-boolean value counts as unset, so the caller falls back to the default.
std::optional<bool> switch_at(const boost::json::object& o, std::string_view key) {
  auto* v = o.if_contains(key);
  if (v && v->is_bool()) return v->as_bool();
  return std::nullopt;
}

const boost::json::object* notifications_of(const boost::json::object& settings) {
  auto* n = settings.if_contains("notifications");
  return n && n->is_object() ? &n->as_object() : nullptr;
}

std::vector<std::string> strings_at(const boost::json::object& o, const char* key) {
  std::vector<std::string> out;
  if (auto* v = o.if_contains(key); v && v->is_array()) {
    for (const auto& e : v->as_array()) {
      if (e.is_string()) out.emplace_back(e.as_string());
    }
  }
  return out;
}

}  // namespace

std::span<const char* const> alert_keys() { return kKeys; }

bool is_alert_key(std::string_view key) {
  return std::any_of(kKeys.begin(), kKeys.end(), [&](const char* k) { return key == k; });
}

// Returns the email switches at the top level with push switches nested under "push", which is the
// shape validate_settings_patch accepts.
boost::json::object default_alert_settings() {
  boost::json::object email, push;
  for (const char* k : kKeys) {
    email[k] = default_email(k);
    push[k] = default_push(k);
  }
  email["push"] = push;
  return email;
}

// An unknown key is always off. A stored boolean wins; otherwise the default applies. For example,
// with no notifications block, "daily_post_recap" gives false.
bool email_alert_on(const boost::json::object& settings, std::string_view key) {
  if (!is_alert_key(key)) return false;
  if (auto* n = notifications_of(settings)) {
    if (auto on = switch_at(*n, key)) return *on;
  }
  return default_email(key);
}

bool push_alert_on(const boost::json::object& settings, std::string_view key) {
  if (!is_alert_key(key)) return false;
  if (auto* n = notifications_of(settings)) {
    if (auto* p = n->if_contains("push"); p && p->is_object()) {
      if (auto on = switch_at(p->as_object(), key)) return *on;
    }
  }
  return default_push(key);
}

// A missing workspace gives empty lists rather than an error.
AlertRecipients alert_recipients(store::Db& db, std::int64_t workspace_id) {
  auto row = db.query_one("SELECT data FROM workspaces WHERE id = ?", {workspace_id});
  AlertRecipients r;
  if (!row) return r;
  auto data = parse_object(row->text(0));
  r.extras = strings_at(data, "alert_extras");
  r.muted = strings_at(data, "alert_muted");
  return r;
}

void save_alert_recipients(store::Db& db, const Services& svc, std::int64_t workspace_id, const AlertRecipients& r) {
  // FOR UPDATE on Postgres serialises this read–modify–write. Keys in data other than the two
  // lists are kept unchanged.
  std::string lock = db.dialect() == store::Dialect::postgres ? " FOR UPDATE" : "";
  auto row = db.query_one("SELECT data FROM workspaces WHERE id = ?" + lock, {workspace_id});
  if (!row) return;
  auto data = parse_object(row->text(0));
  boost::json::array extras, muted;
  for (const auto& e : r.extras) extras.emplace_back(e);
  for (const auto& m : r.muted) muted.emplace_back(m);
  data["alert_extras"] = extras;
  data["alert_muted"] = muted;
  db.exec("UPDATE workspaces SET data = ?, updated_at = ? WHERE id = ?", {to_json(data), svc.clock.now_text(), workspace_id});
}

std::vector<std::string> alert_addresses(store::Db& db, std::int64_t workspace_id) {
  auto r = alert_recipients(db, workspace_id);
  std::vector<std::string> out;
  auto add = [&](const std::string& email) {
    auto e = lower(email);
    if (!e.empty() && std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
  };
  for (const auto& m : db.query("SELECT u.email FROM members m JOIN users u ON u.id = m.user_id"
                                " WHERE m.workspace_id = ? ORDER BY m.created_at, u.id",
                                {workspace_id})) {
    auto e = lower(m.text(0));
    if (std::find(r.muted.begin(), r.muted.end(), e) == r.muted.end()) add(e);
  }
  for (const auto& e : r.extras) add(e);
  return out;
}

// With no rank threshold and no user list, this is the broadcast list, extras included. A targeted
// alert goes only to members and never to extras. An explicit user list replaces the rank and
// brand tests.
std::vector<std::string> alert_addresses(store::Db& db, std::int64_t workspace_id, const Alert& alert) {
  if (alert.min_rank <= 0 && alert.users.empty()) return alert_addresses(db, workspace_id);
  auto r = alert_recipients(db, workspace_id);
  std::vector<std::string> out;
  for (const auto& m : db.query("SELECT u.id, u.email, m.role, m.data FROM members m JOIN users u ON u.id = m.user_id"
                                " WHERE m.workspace_id = ? ORDER BY m.created_at, u.id",
                                {workspace_id})) {
    auto e = lower(m.text("email"));
    if (e.empty() || std::find(r.muted.begin(), r.muted.end(), e) != r.muted.end()) continue;
    if (std::find(out.begin(), out.end(), e) != out.end()) continue;
    if (!alert.users.empty()) {
      if (std::find(alert.users.begin(), alert.users.end(), m.integer("id")) == alert.users.end()) continue;
    } else {
      auto rank = role_rank(m.text("role"));
      if (rank < alert.min_rank) continue;
      auto brands = member_brand_ids(m.text("data"), rank);
      // A member with no brand list passes. A member limited to brands is skipped when the alert's
      // brand is not among them.
      if (alert.brand_id && !brands.empty() && std::find(brands.begin(), brands.end(), *alert.brand_id) == brands.end())
        continue;
    }
    out.push_back(e);
  }
  return out;
}

RaisedAlert raise_alert(Services& svc, store::Db& db, std::int64_t workspace_id, const Alert& alert,
                        const boost::json::object* settings) {
  boost::json::object own;
  // Settings are loaded only when the caller passed none and the key is non-empty. An empty key
  // leaves both channels off either way.
  if (!settings && !alert.key.empty()) {
    if (auto row = db.query_one("SELECT settings FROM workspaces WHERE id = ?", {workspace_id})) own = parse_object(row->text(0));
    settings = &own;
  }
  const bool email = settings && email_alert_on(*settings, alert.key);
  const bool push = settings && push_alert_on(*settings, alert.key);
  auto note = alert.note;
  note.push = push;
  RaisedAlert out;
  // The in-app notification is stored whatever the email and push switches say; note.push records
  // whether push was sent.
  out.notification = store_notification(svc, db, workspace_id, note);
  const std::string link = svc.config.origin() + "/app" + (alert.section.empty() ? "" : "#" + alert.section);

  if (email) {
    const std::string footer = "You get this alert because it is switched on in the workspace's notification settings.";
    std::string html = "<p><strong>" + escape_html(note.title) + "</strong></p>";
    // Each line of the body becomes an escaped paragraph. Because the loop runs while at <= size,
    // "a\nb" gives two paragraphs, a trailing newline adds an empty one and an empty body gives
    // one empty paragraph.
    for (std::size_t at = 0; at <= note.body.size();) {
      auto end = note.body.find('\n', at);
      if (end == std::string::npos) end = note.body.size();
      html += "<p>" + escape_html(std::string_view(note.body).substr(at, end - at)) + "</p>";
      at = end + 1;
    }
    html += "<p><a href=\"" + escape_html(link) + "\">Open Zentrova</a></p><p><small>" + escape_html(footer) + "</small></p>";
    boost::json::object mail{{"subject", note.title},
                             {"text", note.body + "\n\nOpen Zentrova: " + link + "\n\n" + footer + "\n"},
                             {"html", html}};
    // One queued email per address; out.emails counts them.
    for (const auto& address : alert_addresses(db, workspace_id, alert)) {
      queue_delivery(db, svc.clock, workspace_id, {.channel = "email", .address = address, .payload = mail});
      ++out.emails;
    }
  }
  if (push) {
    boost::json::object message{{"title", note.title},
                                {"body", note.body},
                                {"tag", "ztv-" + std::to_string(out.notification.id)},
                                {"url", "/app" + (alert.section.empty() ? std::string() : "#" + alert.section)}};
    // Push goes to every subscription of every member of the workspace; the alert's rank, user and
    // brand filters are not applied here. The tag carries the notification id.
    for (const auto& s : db.query("SELECT p.id FROM push_subscriptions p JOIN members m ON m.user_id = p.user_id"
                                  " WHERE m.workspace_id = ? ORDER BY p.id",
                                  {workspace_id})) {
      queue_delivery(db, svc.clock, workspace_id,
                     {.channel = "push", .target_id = s.integer(0), .event = note.kind, .payload = message});
      ++out.pushes;
    }
  }
  return out;
}

// Waking delivery is skipped when nothing was queued.
void publish_alert(Services& svc, std::int64_t workspace_id, const RaisedAlert& raised) {
  publish_notification(svc, workspace_id, raised.notification);
  if (raised.emails || raised.pushes) wake_deliveries(svc);
}

RaisedAlert send_alert(Services& svc, std::int64_t workspace_id, const Alert& alert) {
  // Publishing runs only after in_transaction has returned, so the notification is announced after
  // its rows and queued deliveries have been written together.
  auto raised = svc.store.in_transaction([&](store::Transaction& tx) { return raise_alert(svc, tx, workspace_id, alert); });
  publish_alert(svc, workspace_id, raised);
  return raised;
}

}  // namespace ztv::core
