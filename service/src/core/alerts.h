// Alerts: the one way the service tells a workspace's people that something happened. One call
// stores the in-app notification (the bell; streamed to the members once published) and, by the
// workspace's settings, queues an e-mail to every member who is not muted and to every extra
// address (`notifications.<key>` on) and a device push to every browser its members subscribed
// (`notifications.push.<key>` on). E-mails and pushes are delivery rows (core/outbound.h) sent
// after commit and retried, so a restart loses none.
//
//   Alert a{.key = "post_failures", .section = "failed"};
//   a.note = {.kind = "failed", .entity_type = "post", .title = "Post failed", .body = "…", .entity_id = id};
//   auto raised = raise_alert(svc, tx, ws, a);       // inside the change's transaction
//   …commit…
//   publish_alert(svc, ws, raised);                  // the bell hears it at once
//   send_alert(svc, ws, a);                          // or both, outside a transaction
//
// Approvals (`collaboration`), autopilot, engagement (`daily_comments_recap`, `engagement_spikes`),
// billing (`billing_reminders`) and the account checks (`channel_updates`) raise their alerts here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "core/notify.h"
#include "store/store.h"

namespace ztv::core {

struct Services;

// The alert keys a workspace can switch, in the settings' order.
[[nodiscard]] std::span<const char* const> alert_keys();
[[nodiscard]] bool is_alert_key(std::string_view key);
// The `notifications` settings a workspace starts with (e-mail switches, and `push` → switches).
[[nodiscard]] boost::json::object default_alert_settings();
// Whether an alert goes out by e-mail / by push under these workspace settings (defaults apply
// where the settings say nothing).
[[nodiscard]] bool email_alert_on(const boost::json::object& settings, std::string_view key);
[[nodiscard]] bool push_alert_on(const boost::json::object& settings, std::string_view key);

struct Alert {
  std::string key;      // alert setting; "" for an in-app notification only
  Notification note;    // `push` is decided here from the settings
  std::string section;  // where the app opens it (e-mail link, device notification); "" = the app
  // Who receives the e-mail and push: by default every member (and the extra addresses). When
  // `min_rank` or `users` narrows it, only those members (no extras): members of at least that
  // rank who may see `brand_id` (when set), or exactly the listed users.
  int min_rank = 0;
  std::optional<std::int64_t> brand_id;
  std::vector<std::int64_t> users;
};

struct RaisedAlert {
  StoredNotification notification;
  int emails = 0;  // deliveries queued
  int pushes = 0;
};

// `settings`: the workspace's stored settings when the caller already has them (else read here).
[[nodiscard]] RaisedAlert raise_alert(Services& svc, store::Db& db, std::int64_t workspace_id, const Alert& alert,
                                      const boost::json::object* settings = nullptr);
void publish_alert(Services& svc, std::int64_t workspace_id, const RaisedAlert& raised);
RaisedAlert send_alert(Services& svc, std::int64_t workspace_id, const Alert& alert);

// The alert e-mail settings kept on the workspace: extra addresses and muted member addresses
// (lower case).
struct AlertRecipients {
  std::vector<std::string> extras;
  std::vector<std::string> muted;
};
[[nodiscard]] AlertRecipients alert_recipients(store::Db& db, std::int64_t workspace_id);
void save_alert_recipients(store::Db& db, const Services& svc, std::int64_t workspace_id, const AlertRecipients& r);
// Every address an alert e-mail goes to: unmuted members, then extras, without repeats.
[[nodiscard]] std::vector<std::string> alert_addresses(store::Db& db, std::int64_t workspace_id);
// The addresses of one alert, narrowed as the alert says.
[[nodiscard]] std::vector<std::string> alert_addresses(store::Db& db, std::int64_t workspace_id, const Alert& alert);

}  // namespace ztv::core
