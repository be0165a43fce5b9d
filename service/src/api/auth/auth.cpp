/*
 * Serves the account routes: two-step e-mail sign-up, password and Google sign-in, password reset
 * by e-mailed link, the caller's own profile, and logout. Sign-up keeps a pending row in
 * signup_codes, holding the password hash and an HMAC of a six-digit code, until signup_verify
 * turns it into a user through create_user_with_workspace. Password login is throttled twice, once
 * per account and once per remote address, through the shared sign_in_throttle. Each successful
 * sign-in ends in core::session_answer inside a store transaction. auth_migrations creates the two
 * tables these handlers use, and register_auth_routes binds each handler to its path.
 */
#include "api/auth/auth.h"

#include "api/referrals/referrals.h"

#include <chrono>

#include "core/auth.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/crypto.h"
#include "core/errors.h"
#include "core/google_signin.h"
#include "core/json_body.h"
#include "core/json_util.h"
#include "core/log.h"
#include "core/mail.h"
#include "core/services.h"
#include "core/throttle.h"

namespace ztv::api {
namespace {

using core::JsonBody;
using http::Response;
using namespace std::chrono_literals;

// Sets the expires_at of a pending sign-up; the mail text says 15 minutes, so the two must change
// together.
constexpr auto kCodeLifetime = 15min;
// The shortest time allowed between two codes sent to the same address.
constexpr auto kResendGap = 30s;
// The wrong-guess count at which the pending sign-up is deleted and the person must start over.
constexpr int kMaxCodeAttempts = 5;
// Codes counted per address inside a one-hour window that begins at the row's window_start.
constexpr int kMaxSendsPerHour = 10;
// Sets expires_at of a reset link; the mail text says 1 hour.
constexpr auto kResetLifetime = 1h;
// The minimum is counted in UTF-8 characters by read_password; login checks four times the maximum
// in bytes, since one UTF-8 character takes at most four bytes.
constexpr std::size_t kMinPassword = 8, kMaxPassword = 256;

// A well-formed hash to verify against when the account does not exist, so a wrong address
// costs as much time as a wrong password.
const std::string& dummy_hash() {
  // A function-local static, so the slow hash runs once, on the first call, and is then reused.
  static const std::string h = core::hash_password("not-a-real-password");
  return h;
}

// free_failures is the number of failures a key may have before sign_in_throttle starts blocking
// it; an address key gets 20 against an account key's 5.
const core::Throttle::Rule kAccountRule{.free_failures = 5};
const core::Throttle::Rule kAddressRule{.free_failures = 20};

// Lowercases the address so lookups, the unique e-mail check and the code HMAC do not depend on
// letter case; at most 254 characters.
std::string read_email(const JsonBody& body, const char* field = "email") {
  auto email = core::lower(body.text(field, {.max = 254, .min = 1}));
  if (!core::looks_like_email(email)) invalid(field, "must be an e-mail address.");
  return email;
}

// trim is off, so leading and trailing spaces stay part of the password; length is counted in
// characters, so "pässwort" passes with 8 characters in 9 bytes.
std::string read_password(const JsonBody& body, const char* field = "password") {
  auto pw = body.text(field, {.max = kMaxPassword, .min = 1, .trim = false});
  if (core::utf8_length(pw) < kMinPassword) invalid(field, "must be at least 8 characters.");
  return pw;
}

// Keyed with a secret derived for sign-up codes over "email:code", so the same six digits hash
// differently for two addresses, and the plain code is never stored.
std::string code_hash(const core::Services& svc, const std::string& email, const std::string& code) {
  return core::hmac_sha256_hex(svc.secrets.derive("signup-code"), email + ":" + code);
}

// Returns the text before the first space: "Ana Lima" gives "Ana"; a name without spaces comes
// back whole.
std::string first_name(const std::string& name) {
  auto sp = name.find(' ');
  return sp == std::string::npos ? name : name.substr(0, sp);
}

// Mail failures are not caught here; signup_start catches MailError and undoes the pending row. An
// empty name greets "there".
void send_code(core::Services& svc, const std::string& email, const std::string& name, const std::string& code) {
  core::MailMessage m;
  m.to = email;
  m.subject = "Your Zentrova code";
  m.text = "Hi " + (name.empty() ? std::string("there") : first_name(name)) +
           ",\n\nYour Zentrova verification code is:\n\n" + code +
           "\n\nIt expires in 15 minutes. If you did not ask for it, you can ignore this e-mail.\n";
  svc.mailer.send(m);
}

// POST /auth/signup/start: stores the pending sign-up and e-mails a fresh code (also the resend).
Response signup_start(Context& ctx) {
  auto& svc = ctx.svc;
  auto body = JsonBody::parse(ctx);
  auto name = body.text("name", {.max = 120, .min = 1});
  auto email = read_email(body);
  auto password = read_password(body);
  auto ref = body.optional_text("ref", {.max = 64}).value_or("");

  // Checked before anything is stored, so no code is ever mailed for an address that already has
  // an account.
  if (svc.store.query_one("SELECT 1 FROM users WHERE email = ?", {email})) {
    conflict("An account with this e-mail already exists. Log in instead.");
  }
  auto now = svc.clock.now();
  // A previous pending row for this address carries the resend timing and the hourly send count.
  auto existing = svc.store.query_one("SELECT last_sent_at, sends, window_start FROM signup_codes WHERE email = ?", {email});
  std::int64_t sends = 0;
  std::string window_start = core::iso_time(now);
  if (existing) {
    auto last = core::parse_iso_time(existing->text("last_sent_at"));
    // Example: the last code went out 12 s ago, so wait is 30 − 12 = 18 s; the max with 1 keeps
    // the message from saying 0 seconds.
    if (last && now - *last < kResendGap) {
      auto wait = std::chrono::duration_cast<std::chrono::seconds>(kResendGap - (now - *last)).count();
      too_many_requests("Please wait " + std::to_string(std::max<long long>(1, wait)) + " seconds before asking for a new code.",
                        static_cast<int>(std::max<long long>(1, wait)));
    }
    auto start = core::parse_iso_time(existing->text("window_start"));
    // A window older than an hour is not carried over: sends stays 0 and window_start restarts at
    // now.
    if (start && now - *start < 1h) {
      sends = existing->integer("sends");
      window_start = existing->text("window_start");
    }
    // With 10 sends already in the current window the request is refused; the count is only
    // checked when a pending row exists.
    if (sends >= kMaxSendsPerHour) too_many_requests("Too many codes were sent to this address. Try again in an hour.", 3600);
  }

  auto code = core::random_digits(6);
  // Hashed now and stored with the pending row, so signup_verify never needs the plain password.
  auto hash = core::hash_password(password);
  // Delete then insert in one transaction replaces any earlier pending sign-up: the old code stops
  // working, attempts go back to 0, and name, password and ref take the new values.
  svc.store.in_transaction([&](store::Transaction& tx) {
    tx.exec("DELETE FROM signup_codes WHERE email = ?", {email});
    // sends + 1 counts this code inside the kept or restarted window; expires_at is now plus 15
    // minutes.
    tx.exec("INSERT INTO signup_codes (email, name, password_hash, ref, code_hash, attempts, sends, window_start,"
            " last_sent_at, expires_at) VALUES (?, ?, ?, ?, ?, 0, ?, ?, ?, ?)",
            {email, name, hash, ref, code_hash(svc, email, code), sends + 1, window_start, core::iso_time(now),
             core::iso_time(now + kCodeLifetime)});
  });
  // The row is written before the mail goes out; if sending fails it is deleted, so the failed
  // attempt does not hold up a retry behind the 30-second gap.
  try {
    send_code(svc, email, name, code);
  } catch (const core::MailError& e) {
    core::log_error(std::string("sign-up code not sent: ") + e.what());
    svc.store.exec("DELETE FROM signup_codes WHERE email = ?", {email});
    unavailable("We couldn't send the e-mail just now. Try again in a moment.");
  }
  return Response::json({{"sent", true}, {"email", email}});
}

// POST /auth/signup/verify: checks the code, then creates the user and their first workspace.
Response signup_verify(Context& ctx) {
  auto& svc = ctx.svc;
  auto body = JsonBody::parse(ctx);
  auto email = read_email(body);
  auto code = body.text("code", {.max = 16, .min = 1});
  // Exactly six ASCII digits; the body limit of 16 only bounds what is read.
  if (code.size() != 6 || code.find_first_not_of("0123456789") != std::string::npos) {
    invalid("code", "must be the 6-digit code from the e-mail.");
  }
  // Compared as text with the stored expires_at, so both must be written in the same fixed-width
  // ISO format for text order to match time order.
  auto now = svc.clock.now_text();
  // Answers nullopt for a missing or expired row, an object with "wrong" for a failed check, or
  // the session answer. The HTTP errors are raised only after the transaction returns, so the
  // attempts update is not made inside a failing call.
  auto answer = svc.store.in_transaction([&](store::Transaction& tx) -> std::optional<boost::json::object> {
    auto row = tx.query_one(
        "SELECT name, password_hash, ref, code_hash, attempts, expires_at FROM signup_codes WHERE email = ?", {email});
    if (!row || row->text("expires_at") <= now) return std::nullopt;
    if (!core::constant_time_equal(row->text("code_hash"), code_hash(svc, email, code))) {
      // Example: four earlier wrong guesses make this the fifth, so the row is deleted and the
      // answer is "locked".
      auto attempts = row->integer("attempts") + 1;
      if (attempts >= kMaxCodeAttempts) tx.exec("DELETE FROM signup_codes WHERE email = ?", {email});
      else tx.exec("UPDATE signup_codes SET attempts = ? WHERE email = ?", {attempts, email});
      return boost::json::object{{"wrong", attempts >= kMaxCodeAttempts ? "locked" : "code"}};
    }
    // Covers an account created between the two steps, for example through Google sign-in with the
    // same address.
    if (tx.query_one("SELECT 1 FROM users WHERE email = ?", {email})) {
      tx.exec("DELETE FROM signup_codes WHERE email = ?", {email});
      return boost::json::object{{"wrong", "exists"}};
    }
    auto user_id = create_user_with_workspace(tx, svc, email, row->text("name"), row->text("password_hash"),
                                              row->text("ref"));
    // Deleting the row makes the code single-use.
    tx.exec("DELETE FROM signup_codes WHERE email = ?", {email});
    return core::session_answer(tx, svc, user_id);
  });
  if (!answer) bad_request("That code has expired. Ask for a new one.");
  if (auto it = answer->find("wrong"); it != answer->end()) {
    if (it->value() == "locked") bad_request("Too many wrong codes. Ask for a new one.");
    if (it->value() == "exists") conflict("An account with this e-mail already exists. Log in instead.");
    bad_request("That code isn't right.");
  }
  return Response::json(*answer);
}

// POST /auth/login: the form-encoded `username` (the e-mail) and `password`. JSON is accepted too.
Response login(Context& ctx) {
  auto& svc = ctx.svc;
  std::string email, password;
  // A JSON body is read when the content type says so; anything else is parsed as a form.
  auto type = core::lower(ctx.req.header("content-type"));
  if (type.starts_with("application/json")) {
    auto body = JsonBody::parse(ctx);
    email = body.optional_text("username", {.max = 254}).value_or("");
    password = body.optional_text("password", {.max = kMaxPassword, .trim = false}).value_or("");
  } else {
    for (const auto& [k, v] : http::parse_form(ctx.req.body)) {
      // The form username is trimmed; the password is kept exactly as sent.
      if (k == "username") email = core::trim(v);
      else if (k == "password") password = v;
    }
  }
  email = core::lower(email);
  if (email.empty()) invalid("username", "is required.");
  if (password.empty()) invalid("password", "is required.");
  if (email.size() > 254) invalid("username", "must be at most 254 characters.");
  // 256 characters × 4 = 1024 bytes, the most a valid password can take in UTF-8.
  if (password.size() > kMaxPassword * 4) invalid("password", "is too long.");

  std::string account_key = "account:" + email, address_key = "address:" + ctx.req.remote_address;
  // The account key is checked first, and the address key only when the account is not blocked;
  // wait holds the seconds left.
  auto wait = svc.sign_in_throttle.blocked_for(account_key, kAccountRule);
  if (!wait) wait = svc.sign_in_throttle.blocked_for(address_key, kAddressRule);
  if (wait) {
    // Example: 61 s left gives (61 + 59) / 60 = 2 minutes; 45 s left is shown as "45 seconds".
    too_many_requests("Too many sign-in attempts. Try again in " +
                          (*wait >= 60 ? std::to_string((*wait + 59) / 60) + " minutes." : std::to_string(*wait) + " seconds."),
                      *wait);
  }

  auto row = svc.store.query_one("SELECT id, password_hash FROM users WHERE email = ?", {email});
  // Unknown accounts and accounts without a password hash, as created by Google sign-in, are
  // checked against dummy_hash so they take as long as a real check. The trailing test stops such
  // a check from ever succeeding.
  bool ok = core::verify_password(row && !row->text("password_hash").empty() ? row->text("password_hash") : dummy_hash(),
                                  password) &&
            row && !row->text("password_hash").empty();
  if (!ok) {
    // Both keys are charged on each failure, so one address trying many accounts still reaches its
    // own limit.
    svc.sign_in_throttle.failure(account_key, kAccountRule);
    svc.sign_in_throttle.failure(address_key, kAddressRule);
    unauthorized("Incorrect email or password.");
  }
  // Only the account key is cleared; failures counted against the address stay.
  svc.sign_in_throttle.success(account_key);
  auto answer = svc.store.in_transaction(
      [&](store::Transaction& tx) { return core::session_answer(tx, svc, row->integer("id")); });
  return Response::json(answer);
}

// Tells the client whether Google sign-in is configured and its client id, which is empty when it
// is not.
Response google_config(Context& ctx) {
  auto* g = ctx.svc.google;
  return Response::json({{"enabled", g != nullptr}, {"client_id", g ? g->client_id() : std::string()}});
}

// POST /auth/google: signs in (or up) with a verified Google ID token.
Response google_sign_in(Context& ctx) {
  auto& svc = ctx.svc;
  // svc.google is null when Google sign-in is not configured.
  if (!svc.google) unavailable("Google sign-in is not set up on this service.");
  auto body = JsonBody::parse(ctx);
  auto credential = body.text("credential", {.max = 8192, .min = 1});
  auto ref = body.optional_text("ref", {.max = 64}).value_or("");
  core::GoogleAccount account;
  try {
    account = svc.google->verify(credential);
  } catch (const core::GoogleTokenError& e) {
    // A token the verifier rejects answers 400 with the verifier's message.
    fail(400, e.what());
  }
  // An unverified address is refused, since linking an existing account by e-mail relies on it.
  if (account.email.empty() || !account.email_verified) {
    bad_request("Your Google account has no verified e-mail address.");
  }
  auto email = core::lower(account.email);
  auto answer = svc.store.in_transaction([&](store::Transaction& tx) {
    std::int64_t user_id = 0;
    // Lookup order: an account already linked to this Google subject, then an account with the
    // same address (linked here), else a new account.
    if (auto row = tx.query_one("SELECT id FROM users WHERE google_sub = ?", {account.sub})) {
      user_id = row->integer(0);
    } else if (auto by_email = tx.query_one("SELECT id FROM users WHERE email = ?", {email})) {
      // Google vouches for the address, so the existing account is linked to it.
      user_id = by_email->integer(0);
      tx.exec("UPDATE users SET google_sub = ?, updated_at = ? WHERE id = ?", {account.sub, svc.clock.now_text(), user_id});
    } else {
      auto name = account.name.empty() ? email.substr(0, email.find('@')) : account.name;
      // The empty password hash means password login cannot succeed for this account until a
      // password is set.
      user_id = create_user_with_workspace(tx, svc, email, name, "", ref);
      tx.exec("UPDATE users SET google_sub = ? WHERE id = ?", {account.sub, user_id});
    }
    return core::session_answer(tx, svc, user_id);
  });
  return Response::json(answer);
}

// POST /auth/forgot-password: the same answer whether or not the address has an account.
Response forgot_password(Context& ctx) {
  auto& svc = ctx.svc;
  auto body = JsonBody::parse(ctx);
  auto email = read_email(body);
  // Each return below gives this same answer, so the response does not show whether the address is
  // registered.
  const boost::json::object answer{{"detail", "If that address is registered, a reset link is on its way."}};

  auto user = svc.store.query_one("SELECT id, name FROM users WHERE email = ?", {email});
  if (!user) return Response::json(answer);
  auto user_id = user->integer("id");
  auto now = svc.clock.now();
  // Counts links made for this user in the last hour; at 5 or more no new link is made or mailed.
  auto recent = svc.store.scalar("SELECT COUNT(*) FROM password_resets WHERE user_id = ? AND created_at > ?",
                                 {user_id, core::iso_time(now - 1h)});
  if (recent >= 5) return Response::json(answer);  // quietly: the answer must not differ

  // Only the SHA-256 of the token is stored; the token itself travels only in the mail, and
  // reset_password hashes what it receives to find the row.
  auto token = core::random_token();
  svc.store.insert("INSERT INTO password_resets (user_id, token_hash, created_at, expires_at) VALUES (?, ?, ?, ?)",
                   {user_id, core::sha256_hex(token), core::iso_time(now), core::iso_time(now + kResetLifetime)});
  core::MailMessage m;
  m.to = email;
  m.subject = "Reset your Zentrova password";
  m.text = "Hi " + first_name(user->text("name")) +
           ",\n\nSomeone asked to reset the password of your Zentrova account. To choose a new one, open:\n\n" +
           svc.config.origin() + "/reset-password?token=" + token +
           "\n\nThe link expires in 1 hour. If it wasn't you, ignore this e-mail: your password stays as it is.\n";
  try {
    svc.mailer.send(m);
  } catch (const core::MailError& e) {
    core::log_error(std::string("reset link not sent: ") + e.what());
  }
  return Response::json(answer);
}

// POST /auth/reset-password: a bad link is a 400, never a 401 (that would sign the client out).
Response reset_password(Context& ctx) {
  auto& svc = ctx.svc;
  auto body = JsonBody::parse(ctx);
  auto token = body.text("token", {.max = 256, .min = 1});
  auto password = read_password(body);
  // Hashed before the transaction, so the slow hash does not run while the transaction is open.
  auto hash = core::hash_password(password);
  auto now = svc.clock.now_text();
  auto answer = svc.store.in_transaction([&](store::Transaction& tx) -> std::optional<boost::json::object> {
    auto row = tx.query_one("SELECT id, user_id, expires_at, used_at FROM password_resets WHERE token_hash = ?",
                            {core::sha256_hex(token)});
    // An unknown, already used or expired token all become the same 400 below.
    if (!row || !row->is_null("used_at") || row->text("expires_at") <= now) return std::nullopt;
    auto user_id = row->integer("user_id");
    tx.exec("UPDATE users SET password_hash = ?, updated_at = ? WHERE id = ?", {hash, now, user_id});
    // Marks every unused link of this user as used, not just this one, so older mails stop working
    // too.
    tx.exec("UPDATE password_resets SET used_at = ? WHERE user_id = ? AND used_at IS NULL", {now, user_id});
    core::end_user_sessions(tx, user_id);  // whoever knew the old password is signed out
    return core::session_answer(tx, svc, user_id);
  });
  if (!answer) bad_request("This link is invalid or expired.");
  return Response::json(*answer);
}

Response get_me(Context& ctx) {
  // Answers from the user that require_user resolved for this request, without another query.
  const auto& u = core::require_user(ctx);
  return Response::json(core::user_json(u.id, u.name, u.email, u.role));
}

// PATCH /auth/me: name, and password when one is given.
Response patch_me(Context& ctx) {
  auto& svc = ctx.svc;
  const auto user = core::require_user(ctx);
  auto body = JsonBody::parse(ctx);
  // An absent name leaves the stored name unchanged.
  auto name = body.optional_text("name", {.max = 120, .min = 1});
  std::optional<std::string> hash;
  // The password is changed only when the key is present; it is checked and hashed before the
  // transaction starts.
  if (body.has("password")) hash = core::hash_password(read_password(body));
  svc.store.in_transaction([&](store::Transaction& tx) {
    auto now = svc.clock.now_text();
    if (name) tx.exec("UPDATE users SET name = ?, updated_at = ? WHERE id = ?", {*name, now, user.id});
    if (hash) {
      tx.exec("UPDATE users SET password_hash = ?, updated_at = ? WHERE id = ?", {*hash, now, user.id});
      core::end_user_sessions(tx, user.id, user.session_id);  // other devices sign in again
    }
  });
  // Read back after the transaction so the answer shows what was stored.
  auto row = svc.store.query_one("SELECT id, name, email, role FROM users WHERE id = ?", {user.id});
  return Response::json(core::user_json(row->integer("id"), row->text("name"), row->text("email"), row->text("role")));
}

Response logout(Context& ctx) {
  const auto& user = core::require_user(ctx);
  // Deletes only the current session; the user's other sessions stay signed in.
  ctx.svc.store.exec("DELETE FROM sessions WHERE id = ?", {user.session_id});
  return Response::no_content();
}

}  // namespace

// signup_codes is keyed by e-mail, so each address has at most one pending sign-up; token_hash is
// unique, and a user's reset rows go when the user is deleted.
store::MigrationSet auth_migrations() {
  return {"auth",
          {{1, R"(
CREATE TABLE signup_codes (
  email TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  password_hash TEXT NOT NULL,
  ref TEXT NOT NULL DEFAULT '',
  code_hash TEXT NOT NULL,
  attempts BIGINT NOT NULL DEFAULT 0,
  sends BIGINT NOT NULL DEFAULT 0,
  window_start TEXT NOT NULL,
  last_sent_at TEXT NOT NULL,
  expires_at TEXT NOT NULL
);
CREATE TABLE password_resets (
  id {{id}},
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  token_hash TEXT NOT NULL UNIQUE,
  created_at TEXT NOT NULL,
  expires_at TEXT NOT NULL,
  used_at TEXT
);
CREATE INDEX password_resets_user ON password_resets(user_id);
)"}}};
}

// Runs on the caller's connection or transaction. It inserts a member user (with ref saved as
// referred_by), a workspace named from the first name ("Ana Lima" gives "Ana's workspace", no name
// gives "My workspace"), and an owner membership, then credits the referral when ref is set.
std::int64_t create_user_with_workspace(store::Db& db, const core::Services& svc, const std::string& email,
                                        const std::string& name, const std::string& password_hash,
                                        const std::string& ref) {
  auto now = svc.clock.now_text();
  boost::json::object data;
  if (!ref.empty()) data["referred_by"] = ref;
  auto user_id = db.insert(
      "INSERT INTO users (email, name, password_hash, role, data, created_at, updated_at) VALUES (?, ?, ?, 'member', ?, ?, ?)",
      {email, name, password_hash, core::to_json(data), now, now});
  auto ws_name = (name.empty() ? std::string("My") : first_name(name) + "'s") + " workspace";
  auto ws = db.insert("INSERT INTO workspaces (name, owner_id, settings, data, created_at, updated_at) VALUES (?, ?, '{}', '{}', ?, ?)",
                      {ws_name, user_id, now, now});
  db.exec("INSERT INTO members (workspace_id, user_id, role, data, created_at) VALUES (?, ?, 'owner', '{}', ?)",
          {ws, user_id, now});
  if (!ref.empty()) credit_referral(db, svc, user_id, ref);
  return user_id;
}

// The services argument is not used; every handler reads them through its Context.
void register_auth_routes(http::Router& r, core::Services&) {
  r.post("/api/auth/signup/start", signup_start);
  r.post("/api/auth/signup/verify", signup_verify);
  r.post("/api/auth/login", login);
  r.get("/api/auth/google/config", google_config);
  r.post("/api/auth/google", google_sign_in);
  r.post("/api/auth/forgot-password", forgot_password);
  r.post("/api/auth/reset-password", reset_password);
  r.get("/api/auth/me", get_me);
  r.patch("/api/auth/me", patch_me);
  r.post("/api/auth/logout", logout);
}

}  // namespace ztv::api
