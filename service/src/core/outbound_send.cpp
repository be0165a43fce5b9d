// The three ways a delivery goes out: e-mail through the mailer, Web Push to a push service and a
// signed webhook call. Each ends in DeliveryRunner::finish with what happened.
#include <chrono>

#include <boost/json/serialize.hpp>

#include "core/clock.h"
#include "core/config.h"
#include "core/crypto.h"
#include "core/log.h"
#include "core/mail.h"
#include "core/outbound.h"
#include "core/services.h"
#include "integrations/http_client.h"

namespace ztv::core {
namespace {

// Missing or non-string keys give an empty string, so a payload without "html" sends empty html.
std::string text_at(const boost::json::object& o, const char* key) {
  auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// Only the whole-seconds form is read. A date form, a negative value or garbage gives nullopt, and
// finish then uses plain backoff.
std::optional<std::chrono::seconds> retry_after(const integrations::HttpResponse& r) {
  auto h = r.header("retry-after");
  if (!h) return std::nullopt;
  try {
    auto s = std::stoll(*h);
    if (s >= 0) return std::chrono::seconds(s);
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::string answer_words(long status) { return "The receiver answered " + std::to_string(status) + "."; }

}  // namespace

// Only MailError is handled here. Any other exception reaches run_one's catch, which also retries.
void DeliveryRunner::send_email(const Claimed& c) {
  MailMessage m;
  m.to = c.address;
  m.subject = text_at(c.payload, "subject");
  m.text = text_at(c.payload, "text");
  m.html = text_at(c.payload, "html");
  try {
    svc_.mailer.send(m);
    finish(c, 0, "", true, false, false);
  } catch (const MailError& e) {
    log_error(std::string("alert e-mail not sent: ") + e.what());
    finish(c, 0, "The mail server did not take the message.", false, true, false);
  }
}

void DeliveryRunner::send_push(const Claimed& c) {
  auto sub = svc_.store.query_one("SELECT endpoint, p256dh, auth FROM push_subscriptions WHERE id = ?",
                                  {c.target_id.value_or(0)});
  // The subscription was deleted after the row was queued, so the row is dropped without retry.
  if (!sub) return finish(c, 0, "The device unsubscribed.", false, false, true);
  const auto endpoint = sub->text("endpoint");
  // This may throw when the sealed key cannot be opened; run_one's catch then retries the row.
  const auto keys = service_vapid_keys(svc_);
  integrations::HttpRequest req;
  req.method = "POST";
  req.url = endpoint;
  req.body = encrypt_push(boost::json::serialize(c.payload), sub->text("p256dh"), sub->text("auth"));
  // Without a vapid-subject setting, the subject is a mailto: of the mailer's from address.
  auto subject = svc_.config.setting("vapid-subject").value_or("mailto:" + mail_address(svc_.mailer.from()));
  req.headers = {{"Content-Type", "application/octet-stream"},
                 {"Content-Encoding", "aes128gcm"},
                 {"TTL", "86400"},
                 {"Urgency", c.event == "failed" ? "high" : "normal"},
                 {"Authorization", vapid_authorization(keys, endpoint, subject, svc_.clock.now())}};
  req.timeout = std::chrono::seconds(10);
  // Retrying belongs to the queue through finish, not to the HTTP client.
  req.max_attempts = 1;
  auto r = http_->send(req);
  // A transport failure with no response is retried.
  if (!r) return finish(c, 0, r.error().message, false, true, false);
  const auto status = r->status;
  if (r->success()) return finish(c, static_cast<int>(status), "", true, false, false);
  if (status == 404 || status == 410) {
    // The browser dropped this subscription: forget it, and whatever else was queued for it.
    svc_.store.exec("DELETE FROM push_subscriptions WHERE id = ?", {*c.target_id});
    svc_.store.exec("UPDATE deliveries SET status = 'dropped', updated_at = ? WHERE channel = 'push' AND target_id = ?"
                    " AND status = 'pending'",
                    {svc_.clock.now_text(), *c.target_id});
    return finish(c, static_cast<int>(status), "The device is no longer subscribed.", false, false, true);
  }
  // Other 4xx answers fail for good. For example, 400 ends failed at once with "The receiver
  // answered 400."
  const bool again = status == 429 || status >= 500;
  finish(c, static_cast<int>(status), answer_words(status), false, again, false, again ? retry_after(r.value()) : std::nullopt);
}

// Matching workspace_id too means a row only ever calls a hook of its own workspace.
void DeliveryRunner::send_webhook(const Claimed& c) {
  auto hook = svc_.store.query_one("SELECT url, secret_sealed FROM webhooks WHERE id = ? AND workspace_id = ?",
                                   {c.target_id.value_or(0), c.workspace_id});
  if (!hook) return finish(c, 0, "The webhook was removed.", false, false, true);
  auto secret = svc_.secrets.open(hook->text("secret_sealed"));
  // An unreadable secret neither drops nor retries the row; it ends failed.
  if (!secret) return finish(c, 0, "The webhook's secret cannot be read any more.", false, false, false);
  // Row 42 becomes "dlv_42" on every attempt, so receivers can recognise retries.
  const auto delivery = "dlv_" + std::to_string(c.id);
  auto body = boost::json::serialize(boost::json::object{{"id", delivery},
                                                         {"event", c.event},
                                                         {"created_at", c.created_at},
                                                         {"workspace_id", c.workspace_id},
                                                         {"data", c.payload}});
  // Time is taken anew on each attempt, so a retry carries a fresh t in its signature.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(svc_.clock.now().time_since_epoch()).count();
  integrations::HttpRequest req;
  req.method = "POST";
  req.url = hook->text("url");
  req.body = body;
  req.headers = {{"Content-Type", "application/json"},
                 {"X-ZTV-Event", c.event},
                 {"X-ZTV-Delivery", delivery},
                 {"X-ZTV-Signature", webhook_signature(*secret, now, body)}};
  req.timeout = std::chrono::seconds(10);
  req.connect_timeout = std::chrono::seconds(5);
  req.redirects = integrations::RedirectPolicy::none;
  req.max_attempts = 1;
  // No redirects are followed, and the answer is read up to 64 KiB only.
  req.max_response_bytes = 64 * 1024;
  auto r = http_->send(req);
  const bool ok = r && r->success();
  // last_status is written on every attempt, transport errors included, before the row is
  // finished.
  svc_.store.exec("UPDATE webhooks SET last_status = ?, updated_at = ? WHERE id = ?",
                  {ok ? "ok" : "error", svc_.clock.now_text(), *c.target_id});
  if (!r) return finish(c, 0, r.error().message, false, true, false);
  if (ok) return finish(c, static_cast<int>(r->status), "", true, false, false);
  // Unlike push, any non-2xx answer is retried.
  finish(c, static_cast<int>(r->status), answer_words(r->status), false, true, false);
}

}  // namespace ztv::core
