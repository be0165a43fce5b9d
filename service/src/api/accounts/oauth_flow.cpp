/*
 * Runs the OAuth redirect flow for one provider at a time. `oauth_url` checks the caller's rank
 * and optional brand, then seals the workspace, brand, user, desktop flag, provider and a fresh
 * PKCE verifier into `state` with a key derived for `kStatePurpose`. The provider's return reaches
 * `oauth_callback`, which opens that state and checks membership and brand again. It then trades
 * the code for tokens, lists the identities behind them and upserts them all in one transaction,
 * answering with a redirect to the app. `check_oauth_account` reuses stored tokens to read the
 * identities again and find the saved one.
 */
#include "api/accounts/oauth_flow.h"

#include <boost/json/object.hpp>

#include "api/accounts/account_store.h"
#include "core/auth.h"
#include "core/config.h"
#include "core/crypto.h"
#include "core/errors.h"
#include "core/log.h"
#include "integrations/oauth.h"

namespace ztv::api {
namespace {

namespace json = boost::json;
using http::Response;
using integrations::OAuthProviderConfig;
using namespace accounts_detail;

using OutsidePtr = std::shared_ptr<const Outside>;

// Sealing in `oauth_url` and opening in `oauth_callback` derive the state key from this same
// purpose, so changing it makes every state already handed out unreadable.
constexpr const char* kStatePurpose = "oauth-state";

// The same address must go to both `authorize_url` and `exchange_code`. For provider "linkedin" it
// is the configured origin followed by "/api/oauth/linkedin/callback".
std::string redirect_uri(const core::Config& config, const std::string& provider) {
  return config.origin() + "/api/oauth/" + provider + "/callback";
}

// Null for a provider id that has no entry. The pointer refers into `out.settings`, so it is valid
// only while `out` is held.
const OAuthProviderConfig* provider_config(const Outside& out, const std::string& id) {
  auto it = out.settings.oauth.find(id);
  return it == out.settings.oauth.end() ? nullptr : &it->second;
}

// Where the browser goes after the provider: the app, with the return parameters it reads.
std::string app_return(const OAuthProviderConfig& cfg, bool native, bool ok, std::int64_t linked,
                       const std::string& reason) {
  // With `return_param` "meta", not native, ok and 2 linked, this builds
  // "/app?meta=connected&n=2". A failure with reason "x y" adds "reason=" and the percent-encoded
  // text. An empty `return_param` with native gives "/app?native=1#social" whatever the outcome.
  std::string query = native ? "native=1" : "";
  auto add = [&query](const std::string& kv) { query += (query.empty() ? "" : "&") + kv; };
  if (cfg.return_param.empty()) return "/app" + (query.empty() ? std::string() : "?" + query) + "#social";
  add(cfg.return_param + "=" + (ok ? "connected" : "error"));
  if (ok && cfg.id == "meta") add("n=" + std::to_string(linked));
  if (!ok && !reason.empty()) add("reason=" + http::percent_encode(reason));
  return "/app?" + query;
}

// `no-referrer` keeps the callback address, which carries the code and state, out of the Referer
// header of the request the browser makes next.
Response redirect(const std::string& location) {
  Response r;
  r.status = 302;
  r.set_header("Location", location);
  r.set_header("Referrer-Policy", "no-referrer");
  return r;
}

Response oauth_url(Context& ctx, const OutsidePtr& out) {
  // At least manager rank is needed to start. The callback checks that rank again, since it may
  // change while the person is at the provider.
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::manager);
  const std::string provider(ctx.req.param("provider"));
  const auto* cfg = provider_config(*out, provider);
  if (!cfg) not_found("That network can't be connected this way.");
  // A known provider without client keys answers with its own `not_configured` text.
  if (!cfg->configured()) unavailable(cfg->not_configured);

  json::value brand = nullptr;
  // An absent or empty `brand_id`, or "null", leaves the brand as JSON null. Only all-digit text
  // under 18 characters is parsed, so `stoll` cannot overflow. "-3" or "12a" become 0 and are
  // refused, as is a brand from another workspace.
  if (auto b = ctx.req.query_value("brand_id"); b && !b->empty() && *b != "null") {
    auto id = std::all_of(b->begin(), b->end(), [](char c) { return c >= '0' && c <= '9'; }) && b->size() < 18
                  ? std::stoll(*b)
                  : 0;
    if (id <= 0 || ctx.svc.store.scalar("SELECT COUNT(*) FROM brands WHERE id = ? AND workspace_id = ?",
                                        {id, m.workspace_id}) == 0) {
      invalid("brand_id", "must be one of this workspace's brands.");
    }
    brand = id;
  }
  const auto native = ctx.req.query_value("native");
  const bool desktop = native && (*native == "1" || *native == "true");
  // The verifier travels only inside the sealed state, and the callback reads it back for the code
  // exchange, so nothing is stored server-side between the two requests.
  const std::string verifier = integrations::pkce_verifier();
  json::object state{{"ws", m.workspace_id}, {"brand", brand},     {"user", m.user_id},
                     {"native", desktop},    {"provider", provider}, {"pkce", verifier}};
  auto sealed = integrations::seal_state(state, ctx.svc.secrets.derive(kStatePurpose));
  auto url = integrations::authorize_url(*cfg, redirect_uri(ctx.svc.config, provider), sealed, verifier);
  return Response::json(json::object{{"url", url}});
}

// A missing or non-integer field gives 0, which matches no membership and no brand further on.
std::int64_t int_of(const json::object& o, const char* key) {
  auto* v = o.if_contains(key);
  return v && v->is_int64() ? v->as_int64() : 0;
}

// The provider's return. Every outcome sends the browser back to the app; failures carry a
// reason in our own words (never text the provider put in the address).
Response oauth_callback(Context& ctx, const OutsidePtr& out) {
  auto& svc = ctx.svc;
  const std::string provider(ctx.req.param("provider"));
  const auto* cfg = provider_config(*out, provider);
  if (!cfg) not_found("That network can't be connected this way.");
  const std::string label = network_label(cfg->platform);

  // A missing `state` opens as "" and fails. A state sealed for another provider is refused too,
  // so it cannot complete this provider's callback. Native is false here because nothing in the
  // state can be relied on.
  auto state = integrations::open_state(ctx.req.query_value("state").value_or(""), svc.secrets.derive(kStatePurpose));
  if (!state || [&] {
        auto* p = state->if_contains("provider");
        return !p || !p->is_string() || p->as_string() != provider;
      }()) {
    return redirect(app_return(*cfg, false, false, 0, "This connection link is invalid or has expired. Start connecting again."));
  }
  const auto& s = state.value();
  // Only a real boolean true counts. A string such as "1" leaves the flow non-native.
  const bool native = s.if_contains("native") && s.at("native").is_bool() && s.at("native").as_bool();
  auto failed = [&](const std::string& reason) { return redirect(app_return(*cfg, native, false, 0, reason)); };

  if (auto error = ctx.req.query_value("error")) {
    // Only `access_denied` gets its own message. Any other `error` text from the address is never
    // shown.
    return failed(*error == "access_denied" ? "The connection was cancelled." : label + " refused the connection. Try again.");
  }
  const std::string code = ctx.req.query_value("code").value_or("");
  // An empty code, or one over 4096 characters, is refused before any call to the provider.
  if (code.empty() || code.size() > 4096) return failed(label + " sent no authorisation. Try again.");
  // Checked again because client keys may have been removed while the browser was away.
  if (!cfg->configured()) return failed(cfg->not_configured);

  const std::int64_t ws = int_of(s, "ws");
  const std::int64_t user = int_of(s, "user");
  auto member = core::find_membership(svc.store, ws, user);
  if (!member || member->rank < core::Rank::manager) {
    return failed("You can no longer connect accounts in that workspace.");
  }
  // A brand deleted or moved in the meantime is dropped silently, and the accounts are stored
  // without one.
  std::optional<std::int64_t> brand;
  if (auto b = int_of(s, "brand");
      b > 0 && svc.store.scalar("SELECT COUNT(*) FROM brands WHERE id = ? AND workspace_id = ?", {b, ws}) > 0) {
    brand = b;
  }

  // A state without a string `pkce` field passes "" as the verifier.
  const std::string verifier = s.if_contains("pkce") && s.at("pkce").is_string() ? std::string(s.at("pkce").as_string()) : "";
  auto tokens = integrations::exchange_code(out->http(), *cfg, code, redirect_uri(svc.config, provider), verifier);
  if (!tokens) return failed(tokens.error().message);
  // Meta's sign-ins last an hour until traded for long-lived ones.
  tokens = integrations::long_lived_tokens(out->http(), *cfg, tokens.value());
  if (!tokens) return failed(tokens.error().message);
  auto identities = integrations::fetch_accounts(out->http(), *cfg, tokens.value());
  if (!identities) return failed(identities.error().message);
  // The location is looked up once for all identities. Its account and location go into each
  // identity's extra credentials, and a non-empty title replaces the display name.
  if (cfg->platform == "google_business") {
    // Local posts go to the business's first location, found once here.
    auto place = integrations::google_business_location(out->http(), out->settings.networks, tokens->access_token);
    if (!place) return failed(place.error().message);
    for (auto& identity : identities.value()) {
      identity.credentials.extra["account"] = place->account;
      identity.credentials.extra["location"] = place->location;
      if (!place->title.empty()) identity.display_name = place->title;
    }
  }

  try {
    // All identities are stored in one transaction. An `ApiError` from any upsert rolls back the
    // whole set, and its detail becomes the reason. A `StoreError` is logged and only a generic
    // reason reaches the browser.
    svc.store.in_transaction([&](store::Transaction& tx) {
      for (auto& identity : identities.value()) {
        (void)upsert_account(tx, svc, {ws, user, brand, provider, identity});
      }
    });
  } catch (const ApiError& e) {
    return failed(e.detail());
  } catch (const store::StoreError& e) {
    core::log_error(std::string("oauth callback: storing accounts failed: ") + e.what());
    return failed("The accounts could not be saved. Try again.");
  }
  // The identity count appears in the address only for the "meta" provider (see `app_return`).
  return redirect(app_return(*cfg, native, true, static_cast<std::int64_t>(identities->size()), ""));
}

}  // namespace

// Builds tokens from the stored access and refresh tokens and lists the provider's identities. A
// 400, 401 or 403 becomes `auth_expired`, keeping the status. Other failures pass through
// unchanged. The saved identity must match on both platform and `account_ref`, otherwise the
// account counts as no longer shared.
integrations::Result<integrations::AccountIdentity> check_oauth_account(const Outside& out, const std::string& provider,
                                                                        const integrations::Credentials& credentials) {
  const auto* cfg = provider_config(out, provider);
  if (!cfg || !cfg->configured()) return integrations::make_error("not_configured", "The provider is not configured.");
  integrations::OAuthTokens tokens;
  tokens.access_token = credentials.access_token;
  tokens.refresh_token = credentials.refresh_token;
  auto found = integrations::fetch_accounts(out.http(), *cfg, tokens);
  const std::string label = network_label(credentials.platform);
  if (!found) {
    const auto& e = found.error();
    if (e.status == 400 || e.status == 401 || e.status == 403) {
      return integrations::make_error("auth_expired", label + " no longer accepts the saved sign-in. Reconnect the account.",
                                      e.status);
    }
    return e;
  }
  for (auto& identity : found.value()) {
    if (identity.credentials.platform == credentials.platform && identity.external_id == credentials.account_ref) {
      return std::move(identity);
    }
  }
  return integrations::make_error("auth_expired", label + " no longer shares this account. Reconnect it.");
}

// Each handler captures `out`, so the shared `Outside` lives as long as the routes do.
void register_oauth_routes(http::Router& r, core::Services&, std::shared_ptr<const Outside> out) {
  r.get("/api/workspaces/{workspaceId}/accounts/{provider}/oauth-url",
        [out](Context& ctx) { return oauth_url(ctx, out); });
  r.get("/api/oauth/{provider}/callback", [out](Context& ctx) { return oauth_callback(ctx, out); });
}

}  // namespace ztv::api
