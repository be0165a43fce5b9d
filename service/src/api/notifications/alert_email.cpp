// The alert e-mail settings: where alerts are sent from, who receives them (members unless muted,
// plus extra addresses), and a test mail to all of them.
#include <algorithm>

#include "api/notifications/notifications.h"
#include "core/alerts.h"
#include "core/auth.h"
#include "core/errors.h"
#include "core/json_body.h"
#include "core/log.h"
#include "core/mail.h"
#include "core/services.h"

namespace ztv::api {
namespace {

namespace json = boost::json;
using core::JsonBody;
using core::Rank;
using http::Response;

// This caps the extra addresses per request, as the array limit read_emails passes to body.array.
constexpr std::size_t kMaxExtras = 50;

// Member e-mails are lowercased so they match the muted list, which read_emails stores lowercased.
// A member counts as owner when the workspace's owner_id equals their user id, whatever their role
// column says. Ordering by join time, then user id, keeps the list stable between calls.
json::object status_json(core::Services& svc, std::int64_t ws) {
  auto r = core::alert_recipients(svc.store, ws);
  json::array members, extras;
  for (const auto& m : svc.store.query(
           "SELECT u.email, u.name, m.role, w.owner_id, u.id FROM members m JOIN users u ON u.id = m.user_id"
           " JOIN workspaces w ON w.id = m.workspace_id WHERE m.workspace_id = ? ORDER BY m.created_at, u.id",
           {ws})) {
    auto email = core::lower(m.text("email"));
    const bool owner = m.integer("owner_id") == m.integer("id");
    members.push_back({{"email", email},
                       {"name", m.text("name")},
                       {"role", owner ? std::string("owner") : m.text("role")},
                       {"muted", std::find(r.muted.begin(), r.muted.end(), email) != r.muted.end()}});
  }
  for (const auto& e : r.extras) extras.emplace_back(e);
  // Without SMTP settings mail still goes somewhere real: the service's outbox folder.
  const bool smtp = svc.mailer.is_smtp();
  // The result always reports configured as true. Only the host text depends on whether the mailer
  // uses SMTP.
  return {{"configured", true},
          {"from", core::mail_address(svc.mailer.from())},
          {"host", smtp ? svc.mailer.describe() : std::string("the local outbox")},
          {"members", members},
          {"extras", extras}};
}

std::vector<std::string> read_emails(const JsonBody& body) {
  const auto& list = body.array("emails", kMaxExtras);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto field = "emails[" + std::to_string(i) + "]";
    auto e = core::lower(core::check_text(list[i], field, {.max = 254, .min = 1}));
    if (!core::looks_like_email(e)) invalid(field, "must be an e-mail address.");
    if (std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
  }
  return out;
}

Response status(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::viewer);
  return Response::json(status_json(ctx.svc, m.workspace_id));
}

Response send_test(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::manager);
  auto& svc = ctx.svc;
  auto addresses = core::alert_addresses(svc.store, m.workspace_id);
  // Having no recipients is answered as a normal 200 with sent false, not as an error.
  if (addresses.empty()) return Response::json(json::object{{"sent", false}, {"detail", "There is nobody to send alerts to yet."}});
  int failed = 0;
  // Every address gets its own message. A refused send is logged and counted, and it does not stop
  // the sends to the rest.
  for (const auto& a : addresses) {
    core::MailMessage mail;
    mail.to = a;
    mail.subject = "Zentrova test alert";
    mail.text = "This is a test of your workspace's alert e-mails. Alerts you switch on in Settings → Notifications "
                "arrive like this one.\n";
    try {
      svc.mailer.send(mail);
    } catch (const core::MailError& e) {
      core::log_error(std::string("test alert not sent: ") + e.what());
      ++failed;
    }
  }
  // The test reports failure only when every send failed. Otherwise it counts the successes, so
  // three addresses with one failure reports "sent to 2 recipients."
  if (failed == static_cast<int>(addresses.size()))
    return Response::json(json::object{{"sent", false}, {"detail", "The mail server did not take the test e-mail."}});
  auto n = addresses.size() - static_cast<std::size_t>(failed);
  return Response::json(json::object{
      {"sent", true}, {"detail", "Test email sent to " + std::to_string(n) + (n == 1 ? " recipient." : " recipients.")}});
}

Response put_recipients(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::manager);
  auto& svc = ctx.svc;
  auto emails = read_emails(JsonBody::parse(ctx));
  // The extras are replaced inside a transaction that re-reads the current recipients first, so
  // the muted list saved alongside them is carried over. The response echoes what was saved.
  auto r = svc.store.in_transaction([&](store::Transaction& tx) {
    auto r = core::alert_recipients(tx, m.workspace_id);
    r.extras = emails;
    core::save_alert_recipients(tx, svc, m.workspace_id, r);
    return r;
  });
  json::array extras;
  for (const auto& e : r.extras) extras.emplace_back(e);
  return Response::json(json::object{{"extras", extras}});
}

Response put_muted(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::manager);
  auto& svc = ctx.svc;
  auto emails = read_emails(JsonBody::parse(ctx));
  auto r = svc.store.in_transaction([&](store::Transaction& tx) {
    std::vector<std::string> members;
    // Member e-mails are lowercased to compare with the lowercased input. The first address that
    // is not a member rejects the whole request inside the transaction, and nothing is saved. An
    // empty list unmutes everyone.
    for (const auto& u : tx.query("SELECT u.email FROM members m JOIN users u ON u.id = m.user_id WHERE m.workspace_id = ?",
                                  {m.workspace_id}))
      members.push_back(core::lower(u.text(0)));
    for (const auto& e : emails) {
      if (std::find(members.begin(), members.end(), e) == members.end())
        invalid("emails", "must list members of this workspace (" + e + " is not one).");
    }
    auto r = core::alert_recipients(tx, m.workspace_id);
    r.muted = emails;
    core::save_alert_recipients(tx, svc, m.workspace_id, r);
    return r;
  });
  json::array muted;
  for (const auto& e : r.muted) muted.emplace_back(e);
  return Response::json(json::object{{"muted", muted}});
}

}  // namespace

// The four routes are mounted under the base path the caller gives.
void register_alert_email_routes(http::Router& r, const std::string& base) {
  r.get(base + "/status", status);
  r.post(base + "/test", send_test);
  r.put(base + "/recipients", put_recipients);
  r.put(base + "/muted", put_muted);
}

}  // namespace ztv::api
