/*
 * Serves the workspace account routes and the helpers other families use to load an account and
 * record a network's outcome for it. A credential connection runs read_platform, read_brand and
 * read_credentials, then verify_or_fail against the network adapter, then store_connection, which
 * wraps upsert_account in a transaction. Status changes go through set_account_state or
 * mark_expired. Only a change into "expired" raises the channel_updates alert and queues the
 * account.disconnected webhook. store_check and delete_account publish alerts and wake deliveries
 * only after their transaction has returned. The table itself comes from two migrations, and
 * register_accounts_routes defines the channels counter that upsert_account and generate_nostr
 * check.
 */
#include "api/accounts/accounts.h"

#include <algorithm>
#include <array>
#include <charconv>

#include <boost/json/serialize.hpp>

#include "api/accounts/account_data.h"
#include "api/accounts/account_store.h"
#include "api/accounts/oauth_flow.h"
#include "api/accounts/outside.h"
#include "api/accounts/tokens.h"
#include "core/auth.h"
#include "core/brand_access.h"
#include "core/outbound.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/json_body.h"
#include "core/json_util.h"
#include "core/limits.h"
#include "integrations/nostr.h"

namespace ztv::api {
namespace {

namespace json = boost::json;
using core::JsonBody;
using core::Rank;
using http::Response;
using namespace accounts_detail;

using OutsidePtr = std::shared_ptr<const Outside>;

// One credential field of a form: its JSON name, what it holds for that network (for the
// detail of a 422), whether it may be blank, and its longest allowed length.
struct FieldRule {
  const char* field;
  const char* meaning;
  bool required;
  std::size_t max;
};

// The order matters: read_credentials walks these rules in order, so the first missing required
// field is the one reported. An unknown platform gets no rules and so yields credentials carrying
// only the platform.
std::vector<FieldRule> rules_for(const std::string& platform) {
  if (platform == "bluesky") return {{"handle", "the handle", true, 300}, {"app_password", "the app password", true, 200}};
  if (platform == "mastodon") {
    return {{"instance", "the instance address", true, 500}, {"access_token", "the access token", true, 2000}};
  }
  if (platform == "discord") return {{"access_token", "the webhook address", true, 2000}};
  if (platform == "devto") return {{"access_token", "the API key", true, 500}};
  if (platform == "reddit") {
    // Reddit reuses the generic Credentials slots: instance holds the client secret and
    // access_token holds the client id.
    return {{"handle", "the Reddit user name", true, 100},    {"app_password", "the Reddit password", true, 500},
            {"instance", "the client secret", true, 500},     {"access_token", "the client id", true, 500},
            {"account_ref", "the target subreddit", false, 100}};
  }
  if (platform == "nostr") {
    // This is for a pasted key; generated keys go through generate_nostr instead.
    return {{"app_password", "the private key", true, 200}, {"account_ref", "the relays", false, 4000}};
  }
  if (platform == "facebook") return {{"access_token", "the Page access token", true, 4000}, {"account_ref", "the Page ID", true, 64}};
  if (platform == "instagram") {
    return {{"access_token", "the access token", true, 4000}, {"account_ref", "the Instagram Business account ID", true, 64}};
  }
  if (platform == "threads") {
    return {{"access_token", "the access token", true, 4000}, {"account_ref", "the Threads user ID", false, 64}};
  }
  return {};
}

// The credential body of a form, checked per network. Values are trimmed.
integrations::Credentials read_credentials(const JsonBody& body, const std::string& platform) {
  integrations::Credentials c;
  c.platform = platform;
  for (const auto& r : rules_for(platform)) {
    // A field absent from the body reads as empty. max bounds it per network, so a Bluesky handle
    // longer than 300 characters is refused by optional_text.
    auto value = body.optional_text(r.field, {.max = r.max, .min = 0}).value_or("");
    // Only required fields are refused when empty; optional ones, such as the Reddit subreddit or
    // the Nostr relays, stay empty.
    if (r.required && value.empty()) invalid(r.field, std::string("(") + r.meaning + ") is required.");
    std::string f = r.field;
    if (f == "handle") c.handle = value;
    else if (f == "app_password") c.app_password = value;
    else if (f == "instance") c.instance = value;
    else if (f == "access_token") c.access_token = value;
    else if (f == "account_ref") c.account_ref = value;
  }
  return c;
}

std::string read_platform(const JsonBody& body) {
  // Lower-cased first, so "Bluesky" is accepted as bluesky.
  auto platform = core::lower(body.text("platform", {.max = 40, .min = 1}));
  if (is_credential_network(platform)) return platform;
  // Networks that exist but sign in by redirect get their own message. "x" is looked up as the
  // twitter provider, and pinterest is named explicitly.
  if (integrations::oauth_provider(platform == "x" ? "twitter" : platform) || platform == "x" ||
      platform == "pinterest") {
    invalid("platform", "(" + network_label(platform) + ") connects through its sign-in page, not with credentials.");
  }
  invalid("platform", "is not a network that can be connected.");
}

// The brand a new account goes to: null, or a brand of this workspace.
std::optional<std::int64_t> read_brand(store::Db& db, const JsonBody& body, std::int64_t workspace_id,
                                       const char* field = "brand_id") {
  // An absent field means no brand. The count query keeps a brand of another workspace from being
  // attached.
  if (!body.has(field)) return std::nullopt;
  auto id = body.integer(field, {.min = 1});
  if (db.scalar("SELECT COUNT(*) FROM brands WHERE id = ? AND workspace_id = ?", {id, workspace_id}) == 0) {
    invalid(field, "must be one of this workspace's brands.");
  }
  return id;
}

// The status an account gets when its network rejected a check, and the words stored with it.
std::string status_for(const integrations::Error& e) {
  // auth_expired, rejected and invalid mean the network refused the saved sign-in itself. Any
  // other code, e.g. timeout, gives "error".
  if (e.code == "auth_expired" || e.code == "rejected" || e.code == "invalid") return "expired";
  return "error";
}

// The `account.disconnected` webhook's data: which account, and why (`removed` by a person,
// `expired` when its network stopped accepting the saved sign-in).
json::object disconnected_event(const json::object& account, const char* reason) {
  // Uses at(), so the account must come from to_json, which always sets these four keys.
  return {{"account", json::object{{"id", account.at("id")},
                                   {"platform", account.at("platform")},
                                   {"handle", account.at("handle")},
                                   {"brand_id", account.at("brand_id")}}},
          {"reason", reason}};
}

// Marks an account expired; on the change into "expired" only (repeated failures say nothing
// new) the workspace hears of it by the `channel_updates` alert and the webhook, in `db`'s
// transaction.
std::optional<core::RaisedAlert> mark_expired(store::Db& db, core::Services& svc, std::int64_t ws,
                                              const store::Row& before, const std::string& error) {
  // The row is updated on every failure, so last_error and checked_at stay current even when
  // nothing is raised.
  const auto now = svc.clock.now_text();
  auto data = core::parse_object(before.text("data"));
  data["last_error"] = error;
  data["checked_at"] = now;
  db.exec("UPDATE social_accounts SET status = 'expired', data = ?, updated_at = ? WHERE id = ?",
          {core::to_json(data), now, before.integer("id")});
  // Compares against the status read before the update, so a second failure in a row returns
  // nullopt and raises nothing.
  if (before.text("status") == "expired") return std::nullopt;
  auto account = to_json(before);
  const std::string label = network_label(before.text("platform"));
  // to_json gives an empty handle when data has none. The body then reads "The Bluesky account
  // stopped accepting posts." instead of "@name on Bluesky stopped accepting posts."
  const std::string handle(account.at("handle").is_string() ? account.at("handle").as_string() : "");
  core::Alert alert;
  alert.key = "channel_updates";
  alert.section = "brands";
  alert.note.kind = "channel";
  alert.note.entity_type = "account";
  alert.note.entity_id = before.integer("id");
  alert.note.title = label + " disconnected";
  alert.note.body = (handle.empty() ? "The " + label + " account" : handle + " on " + label) +
                    " stopped accepting posts. " + error;
  // The alert is raised in db's transaction and returned, so the caller can publish it once the
  // transaction is done.
  auto raised = core::raise_alert(svc, db, ws, alert);
  core::queue_webhook_event(db, svc, ws, "account.disconnected", disconnected_event(account, "expired"));
  return raised;
}

// Stores a re-check's outcome on the account and tells the workspace when it turned expired.
void store_check(core::Services& svc, std::int64_t ws, std::int64_t id, const integrations::Error& error) {
  // The row is re-read inside the transaction, so the transition into expired is judged against
  // the current status.
  auto raised = svc.store.in_transaction([&](store::Transaction& tx) -> std::optional<core::RaisedAlert> {
    auto row = find_row(tx, ws, id);
    // An account deleted in the meantime is skipped without an error.
    if (!row) return std::nullopt;
    const auto status = status_for(error);
    if (status == "expired") return mark_expired(tx, svc, ws, *row, error.message);
    auto data = core::parse_object(row->text("data"));
    data["last_error"] = error.message;
    const auto now = svc.clock.now_text();
    data["checked_at"] = now;
    tx.exec("UPDATE social_accounts SET status = ?, data = ?, updated_at = ? WHERE id = ?",
            {status, core::to_json(data), now, id});
    return std::nullopt;
  });
  // Published and woken only after in_transaction has returned, so nothing goes out for a
  // rolled-back change.
  if (raised) {
    core::publish_alert(svc, ws, *raised);
    core::wake_deliveries(svc);
  }
}

// A failed connection attempt, answered in the adapter's words: credentials the network refused
// are the user's to fix (400); a network that could not be reached is not (503).
[[noreturn]] void fail_connect(const integrations::Error& e) {
  // Only these codes count as not reaching the network (503). Every other code, including unlisted
  // ones, is answered 400.
  const bool theirs = e.code == "network_unreachable" || e.code == "network_down" || e.code == "rate_limited" ||
                      e.code == "timeout" || e.code == "connect_failed" || e.code == "unknown_host" || e.code == "tls" ||
                      e.code == "network";
  fail(theirs ? 503 : 400, e.message);
}

// Re-reads the stored row, so the answer shows what the transaction wrote. status lets
// create_account answer 201 for a new row.
Response answer_account(store::Db& db, std::int64_t ws, std::int64_t id, int status) {
  auto row = find_row(db, ws, id);
  if (!row) not_found("Account not found.");
  return Response::json(to_json(*row), status);
}

integrations::AccountIdentity verify_or_fail(const Outside& out, const integrations::Credentials& creds) {
  auto adapter = integrations::make_network_adapter(creds.platform, out.http(), out.settings.networks);
  // The platform has already passed is_credential_network or come from a stored row, yet an
  // adapter may still be missing. That case is reported as an unconnectable platform.
  if (!adapter) invalid("platform", "is not a network that can be connected.");
  auto who = adapter->verify(creds);
  if (!who) fail_connect(who.error());
  auto identity = std::move(who.value());
  // Forced to the requested platform, so whatever the adapter returns is stored under the network
  // that was asked for.
  identity.credentials.platform = creds.platform;
  // Networks that return no separate id are keyed by handle, so the unique identity index still
  // applies to them.
  if (identity.external_id.empty()) identity.external_id = identity.handle;
  return identity;
}

// upsert_account's own lookup can miss a row that a concurrent request inserts. The unique index
// then raises, and that is answered with the same kind of 409. Other store errors propagate
// unchanged.
Upserted store_connection(core::Services& svc, const Connection& c, std::optional<std::int64_t> replace_id) {
  try {
    return svc.store.in_transaction([&](store::Transaction& tx) { return upsert_account(tx, svc, c, replace_id); });
  } catch (const store::StoreError& e) {
    if (e.kind() == store::StoreError::Kind::unique) {
      conflict("That profile is already connected in this workspace.");
    }
    throw;
  }
}

Response list_accounts(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::viewer);
  std::string sql = std::string("SELECT ") + kColumns + " FROM social_accounts WHERE workspace_id = ?";
  store::Params params{m.workspace_id};
  // An empty or "null" brand_id means no brand filter at all, not "unassigned accounts".
  if (auto b = ctx.req.query_value("brand_id"); b && !b->empty() && *b != "null") {
    std::int64_t brand = 0;
    // A strict parse of the whole string: "12x", "-3" and "0" are all refused.
    auto [end, ec] = std::from_chars(b->data(), b->data() + b->size(), brand);
    if (ec != std::errc() || end != b->data() + b->size() || brand <= 0) invalid("brand_id", "must be a brand id.");
    sql += " AND brand_id = ?";
    params.emplace_back(brand);
  }
  // The member's brand restriction is appended after the optional brand filter. Its params are
  // added in the same order as their placeholders.
  auto access = core::brand_filter(m, "brand_id");
  sql += access.sql + " ORDER BY id";
  params.insert(params.end(), access.params.begin(), access.params.end());
  json::array out;
  for (const auto& row : ctx.svc.store.query(sql, params)) out.push_back(to_json(row));
  return Response::json(out);
}

Response create_account(Context& ctx, const OutsidePtr& out) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::manager);
  auto& svc = ctx.svc;
  auto body = JsonBody::parse(ctx);
  auto platform = read_platform(body);
  auto brand = read_brand(svc.store, body, m.workspace_id);
  auto creds = read_credentials(body, platform);
  // Verified first: a profile that is already connected is refreshed, which the limit allows.
  auto identity = verify_or_fail(*out, creds);
  auto saved = store_connection(svc, {m.workspace_id, m.user_id, brand, "", std::move(identity)}, std::nullopt);
  // Answers 201 only when a row was inserted; an already connected profile answers 200.
  return answer_account(svc.store, m.workspace_id, saved.id, saved.created ? 201 : 200);
}

Response reconnect_account(Context& ctx, const OutsidePtr& out) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::manager);
  auto& svc = ctx.svc;
  auto id = ctx.id_param("accountId");
  auto row = find_row(svc.store, m.workspace_id, id);
  if (!row) not_found("Account not found.");
  auto body = JsonBody::parse(ctx);
  const std::string platform = row->text("platform");
  // platform may be sent, but it must match the stored one once lower-cased.
  if (body.has("platform") && core::lower(body.text("platform", {.max = 40})) != platform) {
    invalid("platform", "must stay " + platform + " when reconnecting this account.");
  }
  if (!is_credential_network(platform)) {
    invalid("platform", "(" + network_label(platform) + ") reconnects through its sign-in page.");
  }
  auto creds = read_credentials(body, platform);
  auto identity = verify_or_fail(*out, creds);
  (void)store_connection(svc, {m.workspace_id, m.user_id, std::nullopt, "", std::move(identity)}, id);
  return answer_account(svc.store, m.workspace_id, id, 200);
}

Response generate_nostr(Context& ctx, const OutsidePtr& out) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::manager);
  auto& svc = ctx.svc;
  auto body = JsonBody::parse(ctx);
  auto brand = read_brand(svc.store, body, m.workspace_id);
  std::optional<std::int64_t> replace;
  // A reconnect must name a Nostr account of this workspace. Otherwise the channels limit is
  // checked before a key pair is generated.
  if (body.has("reconnect_id")) {
    replace = body.integer("reconnect_id", {.min = 1});
    auto row = find_row(svc.store, m.workspace_id, *replace);
    if (!row) invalid("reconnect_id", "must be an account of this workspace.");
    if (row->text("platform") != "nostr") invalid("reconnect_id", "must be a Nostr account.");
  } else {
    svc.limits.check(svc.store, "channels", m.workspace_id, m.user_id);
  }
  auto keys = integrations::nostr_generate();
  if (!keys) fail(500, "Couldn't create a Nostr key. Try again.");
  integrations::AccountIdentity identity;
  // The hex public key is the external id used by the identity index; the npub form is shown as
  // the handle.
  identity.external_id = keys->pubkey_hex;
  identity.handle = keys->npub;
  identity.credentials.platform = "nostr";
  identity.credentials.app_password = keys->nsec;
  json::array relays;
  const auto& defaults = out->settings.networks.nostr_relays;
  // Configured relays are used when there are any; otherwise nostr_default_relays() is used.
  for (const auto& r : defaults.empty() ? integrations::nostr_default_relays() : defaults) relays.emplace_back(r);
  identity.credentials.extra["relays"] = relays;
  auto saved = store_connection(svc, {m.workspace_id, m.user_id, brand, "", std::move(identity)}, replace);
  auto row = find_row(svc.store, m.workspace_id, saved.id);
  if (!row) not_found("Account not found.");
  // The private key is answered this once; afterwards it exists only sealed in the store.
  return Response::json(json::object{{"account", to_json(*row)}, {"nsec", keys->nsec}}, saved.created ? 201 : 200);
}

Response move_account(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::manager);
  auto& svc = ctx.svc;
  auto id = ctx.id_param("accountId");
  auto body = JsonBody::parse(ctx);
  // Checked on the raw object, so omitting brand_id is refused while an explicit null still
  // reaches read_brand.
  if (!body.raw().contains("brand_id")) invalid("brand_id", "is required (a brand id, or null for unassigned).");
  auto brand = read_brand(svc.store, body, m.workspace_id);
  // The workspace in the WHERE clause makes an id from another workspace change 0 rows, which is
  // answered 404.
  auto changed = svc.store.exec("UPDATE social_accounts SET brand_id = ?, updated_at = ? WHERE id = ? AND workspace_id = ?",
                                {brand, svc.clock.now_text(), id, m.workspace_id});
  if (changed == 0) not_found("Account not found.");
  return answer_account(svc.store, m.workspace_id, id, 200);
}

// Re-check: asks the network again with the stored credentials and keeps what it says.
Response verify_account(Context& ctx, const OutsidePtr& out) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::viewer);
  auto& svc = ctx.svc;
  auto id = ctx.id_param("accountId");
  // Brand access is only enforced when the row exists; a missing row falls through to the
  // not-found below.
  if (auto row = find_row(svc.store, m.workspace_id, id)) core::require_brand_access(m, row->opt_integer("brand_id"), "Account not found.");
  auto account = load_account_for_use(svc.store, svc, m.workspace_id, id);
  // The load fails on a missing row or on unreadable credentials. The latter has already marked
  // the row "error", so the row is answered as it now stands.
  if (!account) {
    if (!find_row(svc.store, m.workspace_id, id)) not_found("Account not found.");
    return answer_account(svc.store, m.workspace_id, id, 200);  // marked "error" by the load
  }
  integrations::Result<integrations::AccountIdentity> who = integrations::Error{};
  std::string provider;
  // Credential networks are checked by their adapter. All others go through their stored OAuth
  // provider with token renewal.
  if (is_credential_network(account->platform)) {
    auto adapter = integrations::make_network_adapter(account->platform, out->http(), out->settings.networks);
    who = adapter->verify(account->credentials);
  } else {
    auto row = find_row(svc.store, m.workspace_id, id);
    auto data = core::parse_object(row->text("data"));
    if (auto* p = data.if_contains("provider"); p && p->is_string()) provider = std::string(p->as_string());
    // A sign-in that is due, or refused once, is renewed before the account is judged.
    TokenKeeper tokens(svc, out->settings, out->http());
    auto creds = account->credentials;
    if (auto fresh = tokens.fresh(m.workspace_id, id, creds)) creds = fresh.value();
    who = check_oauth_account(*out, provider, creds);
    // When the network refuses a token that looked valid, fresh is called once more with the
    // refused access token, and the check is repeated once with the result.
    if (!who && who.error().code == "auth_expired") {
      if (auto again = tokens.fresh(m.workspace_id, id, creds, creds.access_token)) who = check_oauth_account(*out, provider, again.value());
    }
  }
  const auto now = svc.clock.now_text();
  // Only non-empty identity fields overwrite the stored ones, so a network that returns no avatar
  // keeps the old one.
  if (who) {
    auto& identity = who.value();
    auto row = find_row(svc.store, m.workspace_id, id);
    auto data = core::parse_object(row->text("data"));
    if (!identity.handle.empty()) data["handle"] = identity.handle;
    if (!identity.display_name.empty()) data["display_name"] = identity.display_name;
    if (!identity.avatar_url.empty()) data["avatar_url"] = identity.avatar_url;
    data["last_error"] = "";
    data["checked_at"] = now;
    svc.store.exec("UPDATE social_accounts SET status = 'connected', data = ?, updated_at = ? WHERE id = ?",
                   {core::to_json(data), now, id});
  } else if (who.error().code != "not_configured") {
    store_check(svc, m.workspace_id, id, who.error());
  }
  return answer_account(svc.store, m.workspace_id, id, 200);
}

Response data_summary(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::manager);
  auto id = ctx.id_param("accountId");
  auto row = find_row(ctx.svc.store, m.workspace_id, id);
  if (!row) not_found("Account not found.");
  // Sums what every registered owner would delete, without changing anything.
  auto c = count_account_data(ctx.svc.store, {m.workspace_id, id, row->text("platform")});
  return Response::json(json::object{{"variants", c.variants},
                                     {"posts_removed", c.posts_removed},
                                     {"metric_snapshots", c.metric_snapshots},
                                     {"follower_snapshots", c.follower_snapshots}});
}

Response delete_account(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::manager);
  auto& svc = ctx.svc;
  auto id = ctx.id_param("accountId");
  bool purge = false;
  // "true" and "1" purge. "false", "0" and an empty value keep the data; anything else is refused.
  if (auto p = ctx.req.query_value("purge")) {
    if (*p == "true" || *p == "1") purge = true;
    else if (*p != "false" && *p != "0" && !p->empty()) invalid("purge", "must be true or false.");
  }
  svc.store.in_transaction([&](store::Transaction& tx) {
    auto row = find_row(tx, m.workspace_id, id);
    if (!row) not_found("Account not found.");
    // Owners purge before the account row is deleted, all in this transaction.
    if (purge) purge_account_data(tx, {m.workspace_id, id, row->text("platform")});
    tx.exec("DELETE FROM social_accounts WHERE id = ? AND workspace_id = ?", {id, m.workspace_id});
    // The webhook payload is built from the row read before the delete.
    core::queue_webhook_event(tx, svc, m.workspace_id, "account.disconnected", disconnected_event(to_json(*row), "removed"));
  });
  core::wake_deliveries(svc);
  return Response::no_content();
}

Response toggle_favorite(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::contributor);
  auto& svc = ctx.svc;
  auto id = ctx.id_param("accountId");
  if (auto row = find_row(svc.store, m.workspace_id, id)) core::require_brand_access(m, row->opt_integer("brand_id"), "Account not found.");
  // 1 - is_favorite flips 0 and 1 in a single statement, with no separate read before the write.
  auto changed = svc.store.exec(
      "UPDATE social_accounts SET is_favorite = 1 - is_favorite, updated_at = ? WHERE id = ? AND workspace_id = ?",
      {svc.clock.now_text(), id, m.workspace_id});
  if (changed == 0) not_found("Account not found.");
  auto row = find_row(svc.store, m.workspace_id, id);
  // Reads the row back to answer the stored value; a row gone in between answers false.
  return Response::json(json::object{{"is_favorite", row && row->boolean("is_favorite")}});
}

// The status it had before.
std::string set_account_state(store::Db& db, const core::Services& svc, std::int64_t ws, std::int64_t id,
                              const std::string& status, const std::string& last_error) {
  // Returns an empty string for a missing row. An empty status argument keeps the current status
  // and only rewrites last_error.
  auto row = find_row(db, ws, id);
  if (!row) return {};
  auto data = core::parse_object(row->text("data"));
  data["last_error"] = last_error;
  db.exec("UPDATE social_accounts SET status = ?, data = ?, updated_at = ? WHERE id = ?",
          {status.empty() ? row->text("status") : status, core::to_json(data), svc.clock.now_text(), id});
  return row->text("status");
}

}  // namespace

// Migration 1 creates the table and the (workspace_id, platform, external_id) unique index that
// upsert_account and store_connection rely on. Migration 2 adds the token expiry and renewal lease
// columns.
store::MigrationSet accounts_migrations() {
  return {"accounts",
          {{1, R"(
CREATE TABLE social_accounts (
  id {{id}},
  workspace_id BIGINT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  brand_id BIGINT REFERENCES brands(id) ON DELETE SET NULL,
  platform TEXT NOT NULL,
  external_id TEXT NOT NULL,
  status TEXT NOT NULL,
  is_favorite BIGINT NOT NULL DEFAULT 0,
  credentials TEXT NOT NULL DEFAULT '',
  data TEXT NOT NULL DEFAULT '{}',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE UNIQUE INDEX social_accounts_identity ON social_accounts(workspace_id, platform, external_id);
CREATE INDEX social_accounts_brand ON social_accounts(workspace_id, brand_id);
)"},
           // Sign-in lifetimes, and the lease under which one process renews them.
           {2, R"(
ALTER TABLE social_accounts ADD COLUMN token_expires_at TEXT;
ALTER TABLE social_accounts ADD COLUMN refresh_by TEXT NOT NULL DEFAULT '';
ALTER TABLE social_accounts ADD COLUMN refresh_until TEXT NOT NULL DEFAULT '';
CREATE INDEX social_accounts_token ON social_accounts(token_expires_at);
)"}}};
}

// An unreadable seal marks the account "error" and returns nullopt, the same as a missing row. The
// row's platform overrides whatever platform was sealed.
std::optional<AccountForUse> load_account_for_use(store::Db& db, const core::Services& svc, std::int64_t workspace_id,
                                                  std::int64_t account_id) {
  auto row = find_row(db, workspace_id, account_id);
  if (!row) return std::nullopt;
  auto creds = open_credentials(svc.secrets, row->text("credentials"));
  if (!creds) {
    (void)set_account_state(db, svc, workspace_id, account_id, "error",
                            "The saved credentials can't be read any more. Reconnect the account.");
    return std::nullopt;
  }
  auto data = core::parse_object(row->text("data"));
  AccountForUse a;
  a.id = account_id;
  a.workspace_id = workspace_id;
  a.brand_id = row->opt_integer("brand_id");
  a.platform = row->text("platform");
  if (auto* h = data.if_contains("handle"); h && h->is_string()) a.handle = std::string(h->as_string());
  a.status = row->text("status");
  if (auto* p = data.if_contains("publishable"); p && p->is_bool()) a.publishable = p->as_bool();
  if (auto* p = data.if_contains("provider"); p && p->is_string()) a.provider = std::string(p->as_string());
  a.credentials = std::move(*creds);
  a.credentials.platform = a.platform;
  return a;
}

std::optional<core::RaisedAlert> record_account_failure(store::Db& db, core::Services& svc, std::int64_t workspace_id,
                                                        std::int64_t account_id, const integrations::Error& error) {
  // Only auth_expired marks the account expired. Other failures keep the current status and just
  // record the message.
  if (error.code != "auth_expired") {
    set_account_state(db, svc, workspace_id, account_id, "", error.message);
    return std::nullopt;
  }
  auto row = find_row(db, workspace_id, account_id);
  if (!row) return std::nullopt;
  return mark_expired(db, svc, workspace_id, *row, error.message);
}

// Sets the status to connected and clears last_error; a recovery raises no alert.
void record_account_success(store::Db& db, const core::Services& svc, std::int64_t workspace_id,
                            std::int64_t account_id) {
  (void)set_account_state(db, svc, workspace_id, account_id, "connected", "");
}

// Returns nullopt when the account is missing or belongs to another workspace.
std::optional<json::object> account_json(store::Db& db, std::int64_t workspace_id, std::int64_t account_id) {
  auto row = find_row(db, workspace_id, account_id);
  if (!row) return std::nullopt;
  return to_json(*row);
}

void register_accounts_routes(http::Router& r, core::Services& svc) {
  // One Outside instance is shared by every route lambda that captures it.
  auto out = Outside::make(svc.config);
  // Counts every account of the workspace; the user argument is ignored.
  svc.limits.define_counter("channels", [](store::Db& db, std::int64_t ws, std::int64_t) {
    return db.scalar("SELECT COUNT(*) FROM social_accounts WHERE workspace_id = ?", {ws});
  });
  const std::string base = "/api/workspaces/{workspaceId}/accounts";
  r.get(base, list_accounts);
  r.post(base, [out](Context& ctx) { return create_account(ctx, out); });
  r.post(base + "/nostr/generate", [out](Context& ctx) { return generate_nostr(ctx, out); });
  r.post(base + "/{accountId}/reconnect", [out](Context& ctx) { return reconnect_account(ctx, out); });
  r.patch(base + "/{accountId}/brand", move_account);
  r.post(base + "/{accountId}/verify", [out](Context& ctx) { return verify_account(ctx, out); });
  r.post(base + "/{accountId}/favorite", toggle_favorite);
  r.get(base + "/{accountId}/data-summary", data_summary);
  r.del(base + "/{accountId}", delete_account);
  register_oauth_routes(r, svc, out);
}

}  // namespace ztv::api
