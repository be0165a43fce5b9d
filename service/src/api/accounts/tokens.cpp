/*
 * Keeps provider tokens renewed, once per account. `read_account` loads a row and opens its sealed
 * credentials. `fresh` chooses between the stored, the current or renewed tokens. To renew, it
 * claims a lease on the row with a conditional UPDATE, reads the row again, calls the provider,
 * then saves the sealed tokens and clears the lease in one UPDATE guarded by the lease holder.
 * `lapse` records an `auth_expired` failure and publishes the resulting alert after commit.
 * `upkeep` walks soon-expiring connected accounts, renewing, lapsing or warning.
 */
#include "api/accounts/tokens.h"

#include <thread>

#include "api/accounts/account_store.h"
#include "api/accounts/accounts.h"
#include "core/alerts.h"
#include "core/clock.h"
#include "core/crypto.h"
#include "core/json_util.h"
#include "core/log.h"
#include "core/notify.h"
#include "integrations/oauth.h"
#include "store/store.h"

namespace ztv::api {
namespace {

namespace json = boost::json;
using integrations::Credentials;
using integrations::make_error;
using namespace accounts_detail;

// Returns "" when the key is absent or its value is not a string.
std::string text_of(const json::object& o, const char* key) {
  auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

struct AccountRow {
  std::string platform, provider, status, expires_at;
  std::optional<Credentials> credentials;
  json::object data;
};

// Nullopt when the row is not in that workspace. `credentials` is nullopt when the sealed text
// cannot be opened. The provider comes from the row's `data` JSON, and the row's platform is
// copied into the opened credentials.
std::optional<AccountRow> read_account(store::Db& db, const core::Services& svc, std::int64_t ws, std::int64_t id) {
  auto r = db.query_one(
      "SELECT platform, status, credentials, data, token_expires_at FROM social_accounts WHERE id = ? AND workspace_id = ?",
      {id, ws});
  if (!r) return std::nullopt;
  AccountRow a;
  a.platform = r->text("platform");
  a.status = r->text("status");
  a.expires_at = r->text("token_expires_at");
  a.data = core::parse_object(r->text("data"));
  a.provider = text_of(a.data, "provider");
  a.credentials = open_credentials(svc.secrets, r->text("credentials"));
  if (a.credentials) a.credentials->platform = a.platform;
  return a;
}

}  // namespace

// Needs both a configured provider entry and a refresh token that `can_refresh` accepts.
bool TokenKeeper::renewable(const std::string& provider, const Credentials& c) const {
  auto it = settings_.oauth.find(provider);
  return it != settings_.oauth.end() && integrations::can_refresh(it->second, c.refresh_token);
}

integrations::Result<Credentials> TokenKeeper::fresh(std::int64_t ws, std::int64_t id, const Credentials& current,
                                                     const std::optional<std::string>& refused) {
  auto& store = svc_.store;
  auto account = read_account(store, svc_, ws, id);
  if (!account || !account->credentials) return make_error("auth_expired", "The account's saved sign-in can't be read. Reconnect it.");
  const std::string label = accounts_detail::network_label(account->platform);
  // The token taken as outdated: the refused one if given, else the caller's current one.
  const std::string stale = refused ? *refused : current.access_token;
  // ISO times compared as text. With `ahead_` at 120 s, an expiry one minute from now is already
  // due. An empty expiry is never due.
  auto stored_due = [&] {
    return !account->expires_at.empty() && account->expires_at <= core::iso_time(svc_.clock.now() + ahead_);
  };
  // Renewed by someone else since `current` was read: use theirs.
  if (account->credentials->access_token != stale && !stored_due()) return *account->credentials;
  // No refusal and a stored token that is not due: the caller's copy is still good.
  if (!refused && !stored_due()) return current;
  // Without a way to renew, only a refusal turns into a lapse. A token that is merely near expiry
  // is returned and used until the network refuses it.
  if (!renewable(account->provider, *account->credentials)) {
    if (refused) {
      const std::string why = label + "'s sign-in expired — reconnect the account.";
      lapse(ws, id, account->platform, why);
      return make_error("auth_expired", why);
    }
    return current;  // nothing to renew it with; the network will say when it stops working
  }

  // One renewal per account: wait for another process's lease rather than renew twice (X refuses
  // a refresh token that was already used).
  const std::string me = core::random_token(12);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    const auto now = svc_.clock.now_text();
    auto claimed = store.exec(
        "UPDATE social_accounts SET refresh_by = ?, refresh_until = ? WHERE id = ? AND workspace_id = ?"
        " AND (refresh_by = '' OR refresh_until <= ?)",
        {me, core::iso_time(svc_.clock.now() + lease_), id, ws, now});
    if (claimed == 1) break;
    if (std::chrono::steady_clock::now() > give_up) {
      return make_error("network_down", label + "'s sign-in is being renewed elsewhere. Retry in a moment.");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Clears the lease only while `me` still holds it, so a lease since taken over by another
  // process is left alone.
  auto release = [&] { store.exec("UPDATE social_accounts SET refresh_by = '', refresh_until = '' WHERE id = ? AND refresh_by = ?", {id, me}); };

  // Under the lease: what is stored now is what the last renewal left.
  account = read_account(store, svc_, ws, id);
  if (!account || !account->credentials) {
    release();
    return make_error("auth_expired", "The account's saved sign-in can't be read. Reconnect it.");
  }
  // Another process renewed while this one waited for the lease, so its tokens are used and no
  // second refresh is sent.
  if (account->credentials->access_token != stale && !stored_due()) {
    release();
    return *account->credentials;
  }
  const auto& cfg = settings_.oauth.at(account->provider);
  auto renewed = integrations::refresh_tokens(http_, cfg, account->credentials->access_token, account->credentials->refresh_token);
  // The lease is released before any other step. A provider `auth_expired` lapses the account;
  // other codes keep their code and add the network label.
  if (!renewed) {
    release();
    if (renewed.error().code == "auth_expired") {
      const std::string why = label + " no longer accepts the saved sign-in (it was revoked or has expired). Reconnect the account.";
      lapse(ws, id, account->platform, why);
      return make_error("auth_expired", why);
    }
    return make_error(renewed.error().code, "Couldn't renew the " + label + " sign-in: " + renewed.error().message);
  }
  // Copies the other credential fields and replaces only the two tokens. An `expires_in` of 0 or
  // less stores no expiry, so `upkeep` will not select the account.
  Credentials next = *account->credentials;
  next.access_token = renewed->access_token;
  next.refresh_token = renewed->refresh_token;
  std::optional<std::string> expires;
  if (renewed->expires_in > 0) expires = core::iso_time(svc_.clock.now() + std::chrono::seconds(renewed->expires_in));
  // Committed before use, and only while the lease is still ours.
  auto saved = store.exec(
      "UPDATE social_accounts SET credentials = ?, token_expires_at = ?, refresh_by = '', refresh_until = '', updated_at = ?"
      " WHERE id = ? AND refresh_by = ?",
      {seal_credentials(svc_.secrets, next), expires, svc_.clock.now_text(), id, me});
  // Zero rows means the lease was claimed elsewhere meanwhile. The renewal is logged, not saved,
  // and the new tokens are still returned to the caller.
  if (saved == 0) core::log_error("tokens: a renewal outlived its lease on account " + std::to_string(id));
  return next;
}

void TokenKeeper::lapse(std::int64_t ws, std::int64_t id, const std::string& platform, const std::string& why) {
  (void)platform;
  // Expired like any refused sign-in: the `channel_updates` alert and the webhook, once per lapse.
  auto raised = svc_.store.in_transaction([&](store::Transaction& tx) {
    // The transaction returns an alert only when the account turns expired here, so a lapse
    // already recorded does not publish again.
    return record_account_failure(tx, svc_, ws, id, integrations::Error{"auth_expired", why, 0});
  });
  if (raised) core::publish_alert(svc_, ws, *raised);
}

// Selects connected accounts whose non-empty expiry falls within `now + horizon`, earliest first.
// Renewable ones go through `fresh` with the stored token as `refused`, which forces a renewal.
// Only successes are counted.
int TokenKeeper::upkeep(std::chrono::hours horizon) {
  const auto now = svc_.clock.now();
  const auto until = core::iso_time(now + horizon);
  int renewed = 0;
  for (const auto& r : svc_.store.query(
           "SELECT id, workspace_id, platform, token_expires_at, data FROM social_accounts WHERE status = 'connected'"
           " AND token_expires_at IS NOT NULL AND token_expires_at <> '' AND token_expires_at <= ? ORDER BY token_expires_at",
           {until})) {
    const auto id = r.integer("id"), ws = r.integer("workspace_id");
    const std::string expires = r.text("token_expires_at");
    auto account = read_account(svc_.store, svc_, ws, id);
    if (!account || !account->credentials) continue;
    const std::string label = accounts_detail::network_label(account->platform);
    if (renewable(account->provider, *account->credentials)) {
      auto fresh_creds = fresh(ws, id, *account->credentials, account->credentials->access_token);
      if (fresh_creds) ++renewed;
      continue;
    }
    // Not renewable and already past its expiry, so the account is marked expired.
    if (expires <= core::iso_time(now)) {
      lapse(ws, id, account->platform, label + "'s sign-in has lapsed. Reconnect the account to keep publishing.");
      continue;
    }
    // Cannot be renewed from here: warn once for this expiry.
    auto data = account->data;
    // `token_warned_for` holds the expiry already warned about, so the warning is sent once per
    // expiry, and again after a reconnect brings a new one. The marker is written before the alert
    // is sent.
    if (text_of(data, "token_warned_for") == expires) continue;
    data["token_warned_for"] = expires;
    svc_.store.exec("UPDATE social_accounts SET data = ? WHERE id = ?", {core::to_json(data), id});
    const std::string handle = text_of(data, "handle");
    core::Alert alert;
    alert.key = "channel_updates";
    alert.section = "brands";
    // `expires.substr(0, 10)` is the date part of the ISO time.
    alert.note = {"channel", "account", label + " sign-in ends soon",
                  (handle.empty() ? label : "@" + handle + " on " + label) + " stops working on " + expires.substr(0, 10) +
                      ". Reconnect it in Brands → Accounts before then.",
                  false, id};
    (void)core::send_alert(svc_, ws, alert);
  }
  return renewed;
}

}  // namespace ztv::api
