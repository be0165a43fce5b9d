/*
 * Turns a bearer token into a signed-in user and a workspace membership, and creates and ends
 * sessions. Tokens are never stored: every lookup hashes the presented token with sha256_hex and
 * matches sessions.token_hash, and a session counts only while its expires_at text is later than
 * the clock's now_text. The user found is cached in ctx.user, so later require_* calls in the same
 * request skip the store. require_workspace without a cached user reads session, user and
 * membership in one joined query; with one it reads only the member row. Role text maps to a
 * numeric rank, and below manager the member's data may narrow the brands.
 */
#include "core/auth.h"

#include <chrono>

#include "core/clock.h"
#include "core/config.h"
#include "core/crypto.h"
#include "core/errors.h"
#include "core/json_util.h"
#include "core/services.h"

namespace ztv::core {

// Both names of a pair share a rank, e.g. "admin" ranks as manager (3); anything unrecognised, ""
// included, falls to viewer.
int role_rank(std::string_view role) {
  if (role == "owner") return Rank::owner;
  if (role == "manager" || role == "admin") return Rank::manager;
  if (role == "publisher" || role == "editor") return Rank::publisher;
  if (role == "contributor") return Rank::contributor;
  return Rank::viewer;
}

// Accepts exactly the seven spellings role_rank recognises, so callers can refuse a role that
// role_rank would quietly rank as viewer.
bool is_known_role(std::string_view role) {
  for (auto r : {"owner", "admin", "manager", "publisher", "editor", "contributor", "viewer"}) {
    if (role == r) return true;
  }
  return false;
}

namespace {

constexpr std::string_view kSessionSelect =
    "SELECT u.id, u.email, u.name, u.role, s.id AS session_id, s.expires_at";

// Expiry is a comparison of expires_at with the clock's text, so a session expiring exactly now is
// already rejected.
std::optional<AuthUser> user_of(Services& svc, const store::Row& row) {
  if (row.text("expires_at") <= svc.clock.now_text()) return std::nullopt;
  return AuthUser{row.integer("id"), row.text("email"), row.text("name"), row.text("role"),
                  row.integer("session_id")};
}

// Only "Bearer " or "bearer " followed by at least one character counts; trailing spaces are
// trimmed, and any other scheme or casing gives an empty token, which callers treat as not logged
// in.
std::string_view bearer_token(const Context& ctx) {
  auto header = ctx.req.header("authorization");
  std::string_view token;
  if (header.size() > 7 && (header.substr(0, 7) == "Bearer " || header.substr(0, 7) == "bearer ")) {
    token = header.substr(7);
    while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
  }
  return token;
}

}  // namespace

std::optional<AuthUser> find_session_user(Services& svc, std::string_view token) {
  // Empty or over-512-character tokens are refused before any hashing or query.
  if (token.empty() || token.size() > 512) return std::nullopt;
  static const std::string sql = std::string(kSessionSelect) +
                                 " FROM sessions s JOIN users u ON u.id = s.user_id WHERE s.token_hash = ?";
  auto row = svc.store.query_one(sql, {sha256_hex(token)});
  if (!row) return std::nullopt;
  return user_of(svc, *row);
}

const AuthUser& require_user_token(Context& ctx, std::string_view token) {
  // A user already resolved in this request wins, whatever token is passed.
  if (ctx.user) return *ctx.user;
  // A missing token gets the "Please log in" text; an unknown or expired one gets the default 401
  // text.
  if (token.empty()) unauthorized("Please log in to continue.");
  auto user = find_session_user(ctx.svc, token);
  if (!user) unauthorized();
  ctx.user = std::move(user);
  return *ctx.user;
}

const AuthUser& require_user(Context& ctx) {
  if (ctx.user) return *ctx.user;
  return require_user_token(ctx, bearer_token(ctx));
}

std::optional<Membership> find_membership(store::Db& db, std::int64_t workspace_id, std::int64_t user_id) {
  auto row = db.query_one("SELECT role, data FROM members WHERE workspace_id = ? AND user_id = ?", {workspace_id, user_id});
  if (!row) return std::nullopt;
  auto role = row->text(0);
  Membership m{workspace_id, user_id, role, role_rank(role), {}};
  m.brand_ids = member_brand_ids(row->text(1), m.rank);
  return m;
}

std::vector<std::int64_t> member_brand_ids(std::string_view member_data, int rank) {
  // Managers see every brand whatever is stored; most members have no data at all.
  if (rank >= Rank::manager || member_data.size() < 3) return {};
  // Data shorter than three characters cannot hold a brand_ids entry, so it is skipped without
  // parsing.
  auto data = parse_object(member_data);
  std::vector<std::int64_t> ids;
  if (auto* list = data.if_contains("brand_ids"); list && list->is_array()) {
    for (const auto& v : list->as_array()) {
      // Only positive integers are kept, so [3, "4", -1, 0] yields {3}; a missing or non-array
      // brand_ids leaves the member unlimited.
      if (v.is_int64() && v.as_int64() > 0) ids.push_back(v.as_int64());
    }
  }
  return ids;
}

Membership require_workspace(Context& ctx, std::int64_t workspace_id, int min_rank) {
  std::optional<Membership> m;
  if (ctx.user) {
    // With ctx.user already set only the member row is read; the token is not looked at again.
    m = find_membership(ctx.svc.store, workspace_id, ctx.user->id);
  } else {
    // Session and membership in one statement: the common first check of a workspace route.
    auto token = bearer_token(ctx);
    if (token.empty()) unauthorized("Please log in to continue.");
    // Same length limit as find_session_user, answered with the default 401 text.
    if (token.size() > 512) unauthorized();
    static const std::string sql = std::string(kSessionSelect) +
                                   ", m.role AS member_role, m.data AS member_data FROM sessions s"
                                   " JOIN users u ON u.id = s.user_id"
                                   " LEFT JOIN members m ON m.user_id = u.id AND m.workspace_id = ?"
                                   " WHERE s.token_hash = ?";
    // The LEFT JOIN keeps the session row when the user is no member, so a bad token (401) stays
    // distinct from an outsider (404 below).
    auto row = ctx.svc.store.query_one(sql, {workspace_id, sha256_hex(token)});
    std::optional<AuthUser> user;
    if (row) user = user_of(ctx.svc, *row);
    if (!user) unauthorized();
    ctx.user = std::move(user);
    // Reached only when a user was found, so row is set here; a null member_role means no
    // membership and leaves m empty.
    if (!row->is_null("member_role")) {
      auto role = row->text("member_role");
      m = Membership{workspace_id, ctx.user->id, role, role_rank(role), {}};
      m->brand_ids = member_brand_ids(row->text("member_data"), m->rank);
    }
  }
  if (!m) not_found("Workspace not found.");
  if (m->rank < min_rank) forbidden();
  return *m;
}

std::string issue_session(store::Db& db, const Services& svc, std::int64_t user_id) {
  auto token = random_token();
  auto now = svc.clock.now();
  // session_days counts 24-hour steps, e.g. 30 puts expiry 720 hours after now.
  auto expires = now + std::chrono::hours(24) * svc.config.session_days;
  db.insert("INSERT INTO sessions (user_id, token_hash, created_at, expires_at) VALUES (?, ?, ?, ?)",
            {user_id, sha256_hex(token), iso_time(now), iso_time(expires)});
  // Expired sessions of this user are of no further use.
  db.exec("DELETE FROM sessions WHERE user_id = ? AND expires_at <= ?", {user_id, iso_time(now)});
  // The caller must hand this raw token to the client; the stored hash cannot give it back.
  return token;
}

void end_user_sessions(store::Db& db, std::int64_t user_id, std::optional<std::int64_t> except_session) {
  // With except_session that one row survives and every other session of the user is deleted.
  if (except_session) db.exec("DELETE FROM sessions WHERE user_id = ? AND id <> ?", {user_id, *except_session});
  else db.exec("DELETE FROM sessions WHERE user_id = ?", {user_id});
}

boost::json::object user_json(std::int64_t id, std::string_view name, std::string_view email, std::string_view role) {
  return {{"id", id}, {"name", name}, {"email", email}, {"role", role}};
}

boost::json::object session_answer(store::Db& db, const Services& svc, std::int64_t user_id) {
  auto row = db.query_one("SELECT id, name, email, role FROM users WHERE id = ?", {user_id});
  // Checked before issuing, so no session is created for a missing user.
  if (!row) not_found("Account not found.");
  auto token = issue_session(db, svc, user_id);
  return {{"access_token", token},
          {"token_type", "bearer"},
          {"user", user_json(row->integer("id"), row->text("name"), row->text("email"), row->text("role"))}};
}

}  // namespace ztv::core
