/*
 * Runs OAuth 2.0 authorisation-code connections. A fixed provider table supplies endpoints, scopes
 * and flags; callers get a copy, fill in client keys and may repoint it with use_oauth_base. A
 * flow starts with pkce_verifier and a sealed state passed to authorize_url. The callback reopens
 * the state with open_state, trades the code with exchange_code, passes the tokens through
 * long_lived_tokens (a no-op outside the Meta-family entries) and turns them into account
 * identities with fetch_accounts. refresh_tokens later renews a sign-in either by extending the
 * access token or by spending the refresh token. The sealed state is a secretbox under a key
 * hashed from the service secret, laid out as nonce then tag and ciphertext, in unpadded URL-safe
 * base64.
 */
#include "oauth.h"

#include "networks/common.h"

#include <sodium.h>

#include <boost/json.hpp>
#include <boost/url.hpp>
#include <cctype>
#include <cstring>

namespace ztv::integrations {
namespace {

namespace json = boost::json;

// libsodium sizes the buffer to include the terminating NUL it writes, so the resize to strlen
// drops that byte. Example: 32 bytes encode to 43 characters with no '=' padding.
std::string b64url(const unsigned char* p, size_t n) {
  std::string out(sodium_base64_encoded_len(n, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), p, n, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// Decoded data is never longer than its base64 text, so s.size() bytes always suffice; len reports
// the real decoded size used to trim. Any text libsodium rejects gives nullopt.
std::optional<std::string> unb64url(std::string_view s) {
  std::string out(s.size(), '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), s.data(), s.size(), nullptr, &len,
                        nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

using net::str;

// Hashes the service secret with the fixed context string as the BLAKE2b key, so the same secret
// always yields the same secretbox key in seal_state and open_state. Changing either the secret or
// the context makes every state already sealed fail to open. sizeof context - 1 leaves out the
// trailing NUL.
void state_key(std::string_view secret, unsigned char key[crypto_secretbox_KEYBYTES]) {
  static const char context[] = "zentrova oauth state v1";
  crypto_generichash(key, crypto_secretbox_KEYBYTES, reinterpret_cast<const unsigned char*>(secret.data()), secret.size(),
                     reinterpret_cast<const unsigned char*>(context), sizeof context - 1);
}

// The arguments are positional and nearly all const char*, so their order matters: ret becomes
// return_param and text the not_configured sentence. Exchange, extend and extra_params fields stay
// empty here and are set in table().
OAuthProviderConfig make(const char* id, const char* platform, const char* ret, const char* text, const char* auth,
                         const char* token, const char* api, const char* scopes, bool pkce, bool basic) {
  OAuthProviderConfig c;
  c.id = id;
  c.platform = platform;
  c.return_param = ret;
  c.not_configured = text;
  c.authorize_url = auth;
  c.token_url = token;
  c.api_base = api;
  c.scopes = scopes;
  c.pkce = pkce;
  c.basic_auth = basic;
  return c;
}

// Builds a fresh vector on every call. Client keys are left empty, so each entry's configured() is
// false until a caller fills them in.
std::vector<OAuthProviderConfig> table() {
  const char* google_auth = "https://accounts.google.com/o/oauth2/v2/auth";
  const char* google_token = "https://oauth2.googleapis.com/token";
  const char* google_api = "https://www.googleapis.com";
  std::vector<OAuthProviderConfig> t = {
      make("pinterest", "pinterest", "pinterest", "Pinterest isn't configured on the server yet.",
           "https://www.pinterest.com/oauth/", "https://api.pinterest.com/v5/oauth/token", "https://api.pinterest.com",
           "boards:read,pins:read,pins:write,user_accounts:read", false, true),
      make("twitter", "x", "", "X isn't configured on the server yet.", "https://x.com/i/oauth2/authorize",
           "https://api.x.com/2/oauth2/token", "https://api.x.com", "tweet.read tweet.write users.read media.write offline.access",
           true, true),
      make("linkedin", "linkedin", "", "LinkedIn isn't configured on the server yet.",
           "https://www.linkedin.com/oauth/v2/authorization", "https://www.linkedin.com/oauth/v2/accessToken",
           "https://api.linkedin.com", "openid profile email w_member_social", false, false),
      make("youtube", "youtube", "youtube", "YouTube isn't configured on the server yet.", google_auth, google_token, google_api,
           "openid profile email https://www.googleapis.com/auth/youtube.upload https://www.googleapis.com/auth/youtube.readonly "
           "https://www.googleapis.com/auth/youtube.force-ssl",
           true, false),
      make("google_business", "google_business", "google_business", "Google Business isn't configured on the server yet.",
           google_auth, google_token, google_api, "openid profile email https://www.googleapis.com/auth/business.manage", true, false),
      make("google_drive", "google_drive", "google_drive", "Google Drive isn't configured on the server yet.", google_auth,
           google_token, google_api, "openid profile email https://www.googleapis.com/auth/drive.file", true, false),
      make("meta", "facebook", "meta", "Facebook login isn't configured on the server yet.",
           "https://www.facebook.com/v19.0/dialog/oauth", "https://graph.facebook.com/v19.0/oauth/access_token",
           "https://graph.facebook.com/v19.0",
           "pages_show_list,pages_manage_posts,pages_read_engagement,pages_manage_engagement,instagram_basic,"
           "instagram_content_publish,instagram_manage_comments,business_management",
           false, false),
      make("instagram", "instagram", "ig", "Instagram login isn't configured on the server yet.",
           "https://www.instagram.com/oauth/authorize", "https://api.instagram.com/oauth/access_token",
           "https://graph.instagram.com/v19.0",
           "instagram_business_basic,instagram_business_content_publish,instagram_business_manage_comments", false, false),
      make("threads", "threads", "threads", "Threads login isn't configured on the server yet.",
           "https://threads.net/oauth/authorize", "https://graph.threads.net/oauth/access_token", "https://graph.threads.net",
           "threads_basic,threads_content_publish,threads_manage_replies,threads_delete", false, false),
  };
  // Post-pass for the fields make() does not take.
  for (auto& c : t) {
    // rfind with position 0 is a prefix test, so it matches google_business and google_drive;
    // youtube is named separately. The string is appended raw by authorize_url.
    if (c.id.rfind("google", 0) == 0 || c.id == "youtube") c.extra_params = "access_type=offline&prompt=consent";
    // fetch_accounts copies this flag into every identity, so Drive accounts connect but are not
    // marked publishable.
    if (c.id == "google_drive") c.publishable = false;
    // Only meta, instagram and threads get an exchange URL. meta gets no extend URL, so
    // refresh_tokens and can_refresh for it depend on a refresh token.
    if (c.id == "meta") {
      c.exchange_url = "https://graph.facebook.com/v19.0/oauth/access_token";
      c.exchange_grant = "fb_exchange_token";
    } else if (c.id == "instagram") {
      c.exchange_url = "https://graph.instagram.com/access_token";
      c.exchange_grant = "ig_exchange_token";
      c.extend_url = "https://graph.instagram.com/refresh_access_token";
      c.extend_grant = "ig_refresh_token";
    } else if (c.id == "threads") {
      c.exchange_url = "https://graph.threads.net/access_token";
      c.exchange_grant = "th_exchange_token";
      c.extend_url = "https://graph.threads.net/refresh_access_token";
      c.extend_grant = "th_refresh_token";
    }
  }
  return t;
}

}  // namespace

// Linear search over a freshly built table that returns a copy. Callers can therefore set keys or
// call use_oauth_base without affecting later lookups.
std::optional<OAuthProviderConfig> oauth_provider(std::string_view id) {
  for (auto& c : table()) {
    if (c.id == id) return c;
  }
  return std::nullopt;
}

const std::vector<std::string>& oauth_provider_ids() {
  // Built once in a function-local static and kept in table order; C++ makes that first
  // initialisation thread-safe.
  static const std::vector<std::string> ids = [] {
    std::vector<std::string> out;
    for (const auto& c : table()) out.push_back(c.id);
    return out;
  }();
  return ids;
}

void use_oauth_base(OAuthProviderConfig& cfg, const std::string& base) {
  std::string b = base;
  while (!b.empty() && b.back() == '/') b.pop_back();
  cfg.authorize_url = b + "/oauth/authorize";
  cfg.token_url = b + "/oauth/token";
  cfg.api_base = b;
  // Only endpoints the provider already has are rewritten. meta keeps its "/oauth/access_token"
  // path, while instagram and threads use "/access_token".
  if (!cfg.exchange_url.empty()) cfg.exchange_url = b + (cfg.id == "meta" ? "/oauth/access_token" : "/access_token");
  if (!cfg.extend_url.empty()) cfg.extend_url = b + "/refresh_access_token";
}

std::string pkce_verifier() {
  // Returns an empty string when libsodium cannot initialise.
  if (sodium_init() < 0) return {};
  unsigned char b[32];
  // 32 random bytes encode to 43 characters, the RFC 7636 minimum verifier length.
  randombytes_buf(b, sizeof b);
  return b64url(b, sizeof b);
}

// The S256 challenge is the unpadded base64url of SHA-256 over the verifier's text, always 43
// characters. exchange_code must later send the same verifier.
std::string pkce_challenge(std::string_view verifier) {
  unsigned char h[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(h, reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
  return b64url(h, sizeof h);
}

std::string authorize_url(const OAuthProviderConfig& cfg, const std::string& redirect_uri, const std::string& state,
                          const std::string& verifier) {
  // Joins with '&' when the configured address already carries a query.
  std::string url = cfg.authorize_url + (cfg.authorize_url.find('?') == std::string::npos ? "?" : "&");
  url += "response_type=code&client_id=" + net::form_escape(cfg.client_id) + "&redirect_uri=" + net::form_escape(redirect_uri) +
         "&scope=" + net::form_escape(cfg.scopes) + "&state=" + net::form_escape(state);
  // Only the challenge is put in the address. The verifier is needed again for exchange_code and
  // only when cfg.pkce is set.
  if (cfg.pkce) url += "&code_challenge=" + pkce_challenge(verifier) + "&code_challenge_method=S256";
  // extra_params is appended unescaped, so it must already be in query form.
  if (!cfg.extra_params.empty()) url += "&" + cfg.extra_params;
  return url;
}

namespace {

// A form POST to the token endpoint with the client's credentials, as the provider wants them.
HttpRequest token_request(const OAuthProviderConfig& cfg, std::string form) {
  // The form is taken by value, so appending the client credentials never changes the caller's
  // string.
  HttpRequest req;
  req.method = "POST";
  req.url = cfg.token_url;
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
  if (cfg.basic_auth) {
    // The id and secret are form-escaped before base64, as OAuth 2.0 prescribes for Basic client
    // authentication.
    req.headers.emplace_back("Authorization", "Basic " + net::base64(net::form_escape(cfg.client_id) + ":" + net::form_escape(cfg.client_secret)));
  } else {
    form += "&client_id=" + net::form_escape(cfg.client_id) + "&client_secret=" + net::form_escape(cfg.client_secret);
  }
  req.body = std::move(form);
  return req;
}

// Gives nullopt when the status is not a success, the body is not a JSON object or access_token is
// empty. A success status with an error body therefore still fails.
std::optional<OAuthTokens> tokens_of(const HttpResponse& r) {
  boost::system::error_code ec;
  auto v = json::parse(r.body, ec);
  if (!r.success() || ec || !v.is_object() || str(v.as_object(), "access_token").empty()) return std::nullopt;
  const auto& o = v.as_object();
  OAuthTokens t;
  t.access_token = str(o, "access_token");
  t.refresh_token = str(o, "refresh_token");
  // expires_in is kept only when it is a JSON integer; otherwise it stays 0, which fetch_accounts
  // treats as "no expiry recorded".
  if (auto* e = o.if_contains("expires_in"); e && e->is_int64()) t.expires_in = e->as_int64();
  t.scope = str(o, "scope");
  return t;
}

}  // namespace

Result<OAuthTokens> exchange_code(const HttpClient& http, const OAuthProviderConfig& cfg, const std::string& code,
                                  const std::string& redirect_uri, const std::string& verifier) {
  // code_verifier is sent only for PKCE providers, matching authorize_url.
  std::string form = "grant_type=authorization_code&code=" + net::form_escape(code) + "&redirect_uri=" + net::form_escape(redirect_uri);
  if (cfg.pkce) form += "&code_verifier=" + net::form_escape(verifier);
  auto r = http.send(token_request(cfg, form));
  // Transport failures and refusals get different codes: network_unreachable carries the client's
  // message, rejected carries the HTTP status.
  if (!r.ok()) return make_error("network_unreachable", "Couldn't reach the sign-in service: " + r.error().message);
  auto t = tokens_of(r.value());
  if (!t) return make_error("rejected", "The network did not accept the sign-in. Try connecting again.", r->status);
  return *t;
}

Result<OAuthTokens> long_lived_tokens(const HttpClient& http, const OAuthProviderConfig& cfg, const OAuthTokens& tokens) {
  // Providers without an exchange URL get their tokens back unchanged and no request is made.
  if (cfg.exchange_url.empty()) return tokens;
  HttpRequest req;
  // Credentials and the token travel in the query string. meta names the token parameter
  // fb_exchange_token, while instagram and threads name it access_token.
  req.url = cfg.exchange_url + "?grant_type=" + cfg.exchange_grant + "&client_id=" + net::form_escape(cfg.client_id) +
            "&client_secret=" + net::form_escape(cfg.client_secret) + "&" + (cfg.id == "meta" ? "fb_exchange_token=" : "access_token=") +
            net::form_escape(tokens.access_token);
  auto r = http.send(req);
  if (!r.ok()) return make_error("network_unreachable", "Couldn't reach the sign-in service: " + r.error().message);
  auto t = tokens_of(r.value());
  if (!t) return make_error("rejected", "The network did not give a lasting sign-in. Try connecting again.", r->status);
  return *t;
}

// Requires client keys, plus either a refresh token or an extend URL. Example: instagram with an
// empty refresh token is still true through its extend URL, but meta with an empty refresh token
// is false.
bool can_refresh(const OAuthProviderConfig& cfg, const std::string& refresh_token) {
  return cfg.configured() && (!refresh_token.empty() || !cfg.extend_url.empty());
}

Result<OAuthTokens> refresh_tokens(const HttpClient& http, const OAuthProviderConfig& cfg, const std::string& access_token,
                                   const std::string& refresh_token) {
  HttpRequest req;
  // The extend URL takes precedence, so instagram and threads always extend the current access
  // token and ignore any refresh token.
  if (!cfg.extend_url.empty()) {
    req.url = cfg.extend_url + "?grant_type=" + cfg.extend_grant + "&access_token=" + net::form_escape(access_token);
  } else if (!refresh_token.empty()) {
    req = token_request(cfg, "grant_type=refresh_token&refresh_token=" + net::form_escape(refresh_token));
  } else {
    return make_error("auth_expired", "This sign-in can't be renewed.");
  }
  auto r = http.send(req);
  if (!r.ok()) return make_error("network_unreachable", "Couldn't reach the sign-in service: " + r.error().message);
  // 5xx and 429 answers are reported as network_down, kept apart from auth_expired, so a passing
  // outage is not taken for a refused sign-in.
  if (r->status >= 500 || r->status == 429) {
    return make_error("network_down", "The sign-in service had a problem answering. Try again later.", r->status);
  }
  auto t = tokens_of(r.value());
  if (!t) return make_error("auth_expired", "The network no longer accepts the saved sign-in.", r->status);
  if (t->refresh_token.empty()) t->refresh_token = refresh_token;  // Google keeps the one it gave
  return *t;
}

Result<BusinessLocation> google_business_location(const HttpClient& http, const NetworkEndpoints& e,
                                                  const std::string& access_token) {
  // Sends a bearer-authenticated request and returns the parsed object. Any transport, status or
  // parse failure ends the whole lookup.
  auto get = [&](const std::string& url) -> Result<json::object> {
    HttpRequest req;
    req.url = url;
    req.headers = {{"Authorization", "Bearer " + access_token}, {"Accept", "application/json"}};
    auto r = http.send(req);
    if (!r.ok()) return make_error("network_unreachable", "Couldn't reach Google Business: " + r.error().message);
    boost::system::error_code ec;
    auto v = json::parse(r->body, ec);
    if (!r->success() || ec || !v.is_object()) {
      return make_error("rejected", "Google Business did not share the business's accounts. Try connecting again.", r->status);
    }
    return v.as_object();
  };
  // Returns a pointer into the parsed object, valid only while that Result value lives. It is null
  // when the list is missing, not an array, empty, or starts with a non-object.
  auto first = [](const json::object& o, const char* list) -> const json::object* {
    auto* a = o.if_contains(list);
    if (a == nullptr || !a->is_array() || a->as_array().empty() || !a->as_array()[0].is_object()) return nullptr;
    return &a->as_array()[0].as_object();
  };
  std::string accounts = e.google_business_accounts;
  while (!accounts.empty() && accounts.back() == '/') accounts.pop_back();
  std::string info = e.google_business_info;
  while (!info.empty() && info.back() == '/') info.pop_back();
  auto acc = get(accounts + "/v1/accounts");
  if (!acc) return acc.error();
  const auto* a = first(acc.value(), "accounts");
  if (a == nullptr) return make_error("rejected", "This Google account manages no business profile.");
  BusinessLocation out;
  out.account = str(*a, "name");
  // The account name, e.g. "accounts/123", is spliced into the path as is.
  auto loc = get(info + "/v1/" + out.account + "/locations?readMask=name,title");
  if (!loc) return loc.error();
  // An account with no locations still succeeds, with location and title left empty.
  if (const auto* l = first(loc.value(), "locations")) {
    out.location = str(*l, "name");
    out.title = str(*l, "title");
  }
  return out;
}

Result<std::vector<AccountIdentity>> fetch_accounts(const HttpClient& http, const OAuthProviderConfig& cfg,
                                                    const OAuthTokens& tokens) {
  std::string path;
  // The profile path is picked by provider id; an unknown id fails as unsupported before any
  // request is sent.
  if (cfg.id == "twitter") path = "/2/users/me?user.fields=profile_image_url";
  else if (cfg.id == "linkedin") path = "/v2/userinfo";
  else if (cfg.id == "youtube" || cfg.id == "google_business" || cfg.id == "google_drive") path = "/oauth2/v3/userinfo";
  else if (cfg.id == "meta") path = "/me/accounts?fields=id,name,access_token,picture,instagram_business_account%7Bid,username%7D";
  else if (cfg.id == "instagram") path = "/me?fields=user_id,username,profile_picture_url";
  else if (cfg.id == "threads") path = "/v1.0/me?fields=id,username,threads_profile_picture_url";
  else if (cfg.id == "pinterest") path = "/v5/user_account";
  else return make_error("unsupported", "That network can't be connected this way.");

  HttpRequest req;
  req.url = cfg.api_base + path;
  req.headers = {{"Authorization", "Bearer " + tokens.access_token}, {"Accept", "application/json"}};
  auto r = http.send(req);
  if (!r.ok()) return make_error("network_unreachable", "Couldn't reach the network: " + r.error().message);
  boost::system::error_code ec;
  auto v = json::parse(r->body, ec);
  if (!r->success() || ec || !v.is_object()) {
    return make_error("rejected", "The network did not share the account's profile. Try connecting again.", r->status);
  }
  const auto& o = v.as_object();
  // Copies the provider's tokens into each identity. expires_in is recorded only when positive,
  // and account_ref always equals external_id.
  auto base_identity = [&](std::string ext, std::string handle, std::string name, std::string avatar) {
    AccountIdentity id;
    id.external_id = std::move(ext);
    id.handle = std::move(handle);
    id.display_name = std::move(name);
    id.avatar_url = std::move(avatar);
    id.publishable = cfg.publishable;
    id.credentials.platform = cfg.platform;
    id.credentials.access_token = tokens.access_token;
    id.credentials.refresh_token = tokens.refresh_token;
    if (tokens.expires_in > 0) id.credentials.extra["expires_in"] = tokens.expires_in;
    id.credentials.account_ref = id.external_id;
    return id;
  };
  std::vector<AccountIdentity> out;
  if (cfg.id == "twitter") {
    const auto* d = o.if_contains("data");
    if (d == nullptr || !d->is_object()) return make_error("rejected", "X did not share the account's profile.");
    const auto& u = d->as_object();
    out.push_back(base_identity(str(u, "id"), str(u, "username"), str(u, "name"), str(u, "profile_image_url")));
  } else if (cfg.id == "linkedin" || cfg.platform.rfind("google", 0) == 0 || cfg.id == "youtube") {
    std::string handle = str(o, "email").empty() ? str(o, "name") : str(o, "email");
    out.push_back(base_identity(str(o, "sub"), handle, str(o, "name"), str(o, "picture")));
  } else if (cfg.id == "meta") {
    const auto* d = o.if_contains("data");
    if (d == nullptr || !d->is_array()) return make_error("rejected", "Facebook did not list any Pages.");
    // One identity per Page object; non-object entries are skipped.
    for (const auto& e : d->as_array()) {
      if (!e.is_object()) continue;
      const auto& page = e.as_object();
      AccountIdentity fb = base_identity(str(page, "id"), str(page, "name"), str(page, "name"), "");
      // The Page's own token is preferred when the answer carries one; otherwise the user token is
      // used.
      fb.credentials.access_token = str(page, "access_token").empty() ? tokens.access_token : str(page, "access_token");
      // A Page token got with a long-lived sign-in does not expire.
      if (!str(page, "access_token").empty()) fb.credentials.extra.erase("expires_in");
      fb.inbox = fb.dms = true;
      out.push_back(fb);
      if (auto* ig = page.if_contains("instagram_business_account"); ig && ig->is_object()) {
        // The Instagram identity is cloned from the Page identity, so it keeps the Page's token,
        // inbox and dms flags. It is marked as reached through Facebook login.
        AccountIdentity i = fb;
        i.credentials.platform = "instagram";
        i.credentials.extra["login"] = "facebook";
        i.external_id = str(ig->as_object(), "id");
        i.credentials.account_ref = i.external_id;
        // When Instagram gives no username, the handle falls back to the account id.
        i.handle = str(ig->as_object(), "username").empty() ? i.external_id : str(ig->as_object(), "username");
        i.display_name = str(page, "name");
        out.push_back(i);
      }
    }
    // Fails when the data array is empty or holds only non-objects.
    if (out.empty()) return make_error("rejected", "No Facebook Pages were shared. Choose at least one Page when connecting.");
  } else if (cfg.id == "instagram") {
    // Instagram login may answer user_id or id; user_id is preferred.
    std::string ext = str(o, "user_id").empty() ? str(o, "id") : str(o, "user_id");
    auto id = base_identity(ext, str(o, "username"), str(o, "username"), str(o, "profile_picture_url"));
    id.credentials.extra["login"] = "instagram";
    id.inbox = id.dms = true;
    out.push_back(id);
  } else if (cfg.id == "threads") {
    out.push_back(base_identity(str(o, "id"), str(o, "username"), str(o, "username"), str(o, "threads_profile_picture_url")));
  } else if (cfg.id == "pinterest") {
    // Pinterest's username serves as external id, handle and display name.
    out.push_back(base_identity(str(o, "username"), str(o, "username"), str(o, "username"), str(o, "profile_image")));
  }
  // Any one identity with an empty id or handle fails the whole call. For example, a single
  // Instagram account without an id discards every Page found alongside it.
  for (auto& id : out) {
    if (id.external_id.empty() || id.handle.empty()) return make_error("rejected", "The network did not share the account's profile.");
    id.credentials.handle = id.handle;  // X builds its post addresses from it
  }
  return out;
}

std::string seal_state(const json::object& payload, std::string_view secret, std::chrono::seconds lifetime) {
  json::object body = payload;
  // exp is Unix seconds of now plus lifetime and overwrites any exp already in the payload.
  body["exp"] = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch() + lifetime).count();
  const std::string plain = json::serialize(body);
  if (sodium_init() < 0) return {};
  unsigned char key[crypto_secretbox_KEYBYTES];
  state_key(secret, key);
  // Layout: 24-byte nonce, 16-byte tag, then the ciphertext. Example: 40 bytes of JSON seal into
  // 80 bytes, which encode to 107 characters.
  std::string box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(box.data());
  // A fresh random nonce on each call makes two seals of the same payload differ.
  randombytes_buf(out, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), out, key);
  sodium_memzero(key, sizeof key);
  return b64url(out, box.size());
}

Result<json::object> open_state(std::string_view sealed, std::string_view secret) {
  auto bad = make_error("bad_state", "This connection link is invalid or has expired. Start connecting again.");
  // Oversized input is turned away before any decoding. Every failure below returns the same
  // bad_state error, so an expired state and a changed one look alike to the caller.
  if (sealed.size() > 4096) return bad;
  auto raw = unb64url(sealed);
  if (!raw || raw->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return bad;
  unsigned char key[crypto_secretbox_KEYBYTES];
  state_key(secret, key);
  const auto* in = reinterpret_cast<const unsigned char*>(raw->data());
  // Plaintext length is the decoded size minus nonce and tag; the size check above keeps it from
  // going negative.
  std::string plain(raw->size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  const int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), in + crypto_secretbox_NONCEBYTES,
                                            raw->size() - crypto_secretbox_NONCEBYTES, in, key);
  sodium_memzero(key, sizeof key);
  if (rc != 0) return bad;
  boost::system::error_code ec;
  auto v = json::parse(plain, ec);
  if (ec || !v.is_object()) return bad;
  auto& o = v.as_object();
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  auto* exp = o.if_contains("exp");
  // A missing or non-integer exp fails. An exp equal to the current second is still accepted.
  if (exp == nullptr || !exp->is_int64() || exp->as_int64() < now) return bad;
  return o;
}

}  // namespace ztv::integrations
