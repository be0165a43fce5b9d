/*
 * Covers workspace API keys. Route handlers list, create and revoke them, and helpers generate,
 * hash, read and authenticate a key on public requests. Only the visible prefix and a keyed hash
 * are stored, and the full key appears only in create_key's response. authenticate_key checks the
 * per-address block before anything else, then the format, the hash lookup and revocation. Each
 * bad key counts against the sender's address in the shared sign-in throttle.
 */
#include "api/v1/keys.h"

#include <sodium.h>

#include <chrono>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "core/auth.h"
#include "core/clock.h"
#include "core/crypto.h"
#include "core/errors.h"
#include "core/json_body.h"
#include "core/throttle.h"

namespace ztv::api::v1 {
namespace {

namespace json = boost::json;
using http::Response;

constexpr std::size_t kSecretBytes = 32;  // 256 bits
constexpr std::size_t kKeyLength = 4 + 43;  // "ztv_" + base64url of 32 bytes
// "ztv_" plus the first eight characters of the random part, stored in clear and shown in
// listings.
constexpr std::size_t kVisiblePrefix = 12;
// Only unrevoked keys count toward this cap.
constexpr std::int64_t kMaxLiveKeys = 50;
constexpr auto kLastUsedEvery = std::chrono::seconds(60);

// Bad keys from one address: a few are mistakes, a stream of them is someone guessing.
const core::Throttle::Rule kBadKeyRule{.free_failures = 20,
                                       .window = std::chrono::minutes(15),
                                       .first_block = std::chrono::seconds(15),
                                       .max_block = std::chrono::minutes(15)};

// Failures are counted per remote address, not per key, so wrong keys from one address add up
// whatever key they try.
std::string throttle_key(const Context& ctx) { return "api-key:" + ctx.req.remote_address; }

// Records a failure before throwing, so every 401 raised through here counts toward the block.
[[noreturn]] void reject(Context& ctx, const std::string& detail) {
  ctx.svc.sign_in_throttle.failure(throttle_key(ctx), kBadKeyRule);
  ApiError e(401, detail);
  e.headers.emplace_back("WWW-Authenticate", "Bearer");
  throw e;
}

// Checks the exact length, the prefix and the base64url alphabet, with no padding accepted.
bool well_formed(std::string_view key) {
  if (key.size() != kKeyLength || !key.starts_with(kKeyPrefix)) return false;
  for (char c : key.substr(kKeyPrefix.size())) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Never includes the key or its hash; last_used_at is null until first use.
json::object key_json(const store::Row& r) {
  auto last = r.opt_text("last_used_at");
  return {{"id", r.integer("id")},
          {"prefix", r.text("prefix")},
          {"label", r.text("label")},
          {"last_used_at", last ? json::value(*last) : json::value(nullptr)},
          {"revoked", !r.is_null("revoked_at")},
          {"created_at", r.text("created_at")}};
}

Response list_keys(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::viewer);
  json::array out;
  for (const auto& r : ctx.svc.store.query(
           "SELECT id, prefix, label, last_used_at, revoked_at, created_at FROM api_keys WHERE workspace_id = ?"
           " ORDER BY id DESC",
           {m.workspace_id}))
    out.push_back(key_json(r));
  return Response::json(out);
}

// A blank or missing label becomes "API key". The count check and the insert share one
// transaction.
Response create_key(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::manager);
  auto body = core::JsonBody::parse(ctx);
  auto label = body.optional_text("label", {.max = 80}).value_or("");
  if (label.empty()) label = "API key";
  auto& svc = ctx.svc;
  auto key = new_key();
  auto prefix = key.substr(0, kVisiblePrefix);
  auto row = svc.store.in_transaction([&](store::Transaction& tx) {
    auto live = tx.scalar("SELECT COUNT(*) FROM api_keys WHERE workspace_id = ? AND revoked_at IS NULL", {m.workspace_id});
    if (live >= kMaxLiveKeys) {
      conflict("This workspace already has " + std::to_string(kMaxLiveKeys) + " live keys. Revoke one you no longer use first.");
    }
    auto id = tx.insert(
        "INSERT INTO api_keys (workspace_id, prefix, key_hash, label, created_by, created_at) VALUES (?, ?, ?, ?, ?, ?)",
        {m.workspace_id, prefix, key_hash(svc.secrets, key), label, m.user_id, svc.clock.now_text()});
    return *tx.query_one("SELECT id, prefix, label, last_used_at, revoked_at, created_at FROM api_keys WHERE id = ?", {id});
  });
  auto out = key_json(row);
  // The plain key is added only to this creation response.
  out["key"] = key;
  return Response::json(out, 201);
}

// A key of another workspace gives 404. Revoking twice keeps the first revoked_at and still
// answers 204.
Response revoke_key(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::manager);
  auto& svc = ctx.svc;
  auto id = ctx.id_param("keyId");
  if (!svc.store.query_one("SELECT id FROM api_keys WHERE workspace_id = ? AND id = ?", {m.workspace_id, id}))
    not_found("API key not found.");
  svc.store.exec("UPDATE api_keys SET revoked_at = ? WHERE workspace_id = ? AND id = ? AND revoked_at IS NULL",
                 {svc.clock.now_text(), m.workspace_id, id});
  return Response::no_content();
}

}  // namespace

store::MigrationSet key_tables() {
  return {"api_keys",
          {{1, R"(
CREATE TABLE api_keys (
  id {{id}},
  workspace_id BIGINT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  prefix TEXT NOT NULL,
  key_hash TEXT NOT NULL UNIQUE,
  label TEXT NOT NULL,
  created_by BIGINT NOT NULL,
  created_at TEXT NOT NULL,
  last_used_at TEXT,
  revoked_at TEXT
);
CREATE INDEX api_keys_ws ON api_keys(workspace_id, id);
CREATE TABLE api_post_guard (
  workspace_id BIGINT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  fingerprint TEXT NOT NULL,
  post_id BIGINT NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY (workspace_id, fingerprint)
);
)"}}};
}

std::string new_key() { return std::string(kKeyPrefix) + core::random_token(kSecretBytes); }

// Keyed BLAKE2b gives a 32-byte digest, which becomes 64 hex characters. sodium_bin2hex also
// writes a terminating NUL, hence the 65-byte buffer and the pop_back.
std::string key_hash(const core::SecretBox& secrets, std::string_view key) {
  static_assert(crypto_generichash_KEYBYTES == 32);
  auto mac_key = secrets.derive("api-key-hash");
  unsigned char out[32];
  crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(key.data()), key.size(),
                     reinterpret_cast<const unsigned char*>(mac_key.data()), mac_key.size());
  std::string hex(sizeof out * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), out, sizeof out);
  hex.pop_back();
  return hex;
}

std::string presented_key(const Context& ctx, bool allow_query) {
  auto header = ctx.req.header("x-api-key");
  if (!header.empty()) return std::string(header);
  auto auth = ctx.req.header("authorization");
  // Requires more than seven characters, so a bare "Bearer " falls through. Only these two
  // capitalisations are accepted.
  if (auth.size() > 7 && (auth.substr(0, 7) == "Bearer " || auth.substr(0, 7) == "bearer ")) {
    auto token = auth.substr(7);
    while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
    return std::string(token);
  }
  if (allow_query) return ctx.req.query_value("key").value_or("");
  return {};
}

KeyScope authenticate_key(Context& ctx, std::string_view key) {
  auto& svc = ctx.svc;
  // Checked first, so a blocked address gets 429 even when it sends a valid key.
  if (auto wait = svc.sign_in_throttle.blocked_for(throttle_key(ctx), kBadKeyRule)) {
    too_many_requests("Too many requests with a wrong API key. Try again in " + std::to_string(*wait) + " seconds.", *wait);
  }
  // A missing key is a 401 that does not count as a failure.
  if (key.empty()) {
    ApiError e(401, "Send your API key in the X-API-Key header.");
    e.headers.emplace_back("WWW-Authenticate", "Bearer");
    throw e;
  }
  // A malformed key is rejected before any hashing or database read.
  if (!well_formed(key)) reject(ctx, "This API key is not valid. Keys start with ztv_; copy the whole key from Settings.");
  auto row = svc.store.query_one(
      "SELECT id, workspace_id, prefix, label, created_by, last_used_at, revoked_at FROM api_keys WHERE key_hash = ?",
      {key_hash(svc.secrets, key)});
  if (!row) reject(ctx, "This API key is not valid. Copy the whole key from Settings → API & Integrations.");
  if (!row->is_null("revoked_at")) reject(ctx, "This API key was revoked. Generate a new one in Settings → API & Integrations.");

  KeyScope scope{row->integer("id"), row->integer("workspace_id"), row->integer("created_by"), row->text("prefix"),
                 row->text("label")};
  // One write a minute at most, whichever process sees the key first.
  auto now = svc.clock.now();
  auto cutoff = core::iso_time(now - kLastUsedEvery);
  auto last = row->opt_text("last_used_at");
  // Example: last used 12:00:30, now 12:01:00, cutoff 12:00:00, so no write. The same condition in
  // the UPDATE lets only one process write when several race.
  if (!last || *last < cutoff) {
    svc.store.exec("UPDATE api_keys SET last_used_at = ? WHERE id = ? AND (last_used_at IS NULL OR last_used_at < ?)",
                   {core::iso_time(now), scope.key_id, cutoff});
  }
  return scope;
}

void register_key_routes(http::Router& r, core::Services&) {
  const std::string base = "/api/workspaces/{workspaceId}/api-keys";
  r.get(base, list_keys);
  r.post(base, create_key);
  r.del(base + "/{keyId}", revoke_key);
}

}  // namespace ztv::api::v1
