/*
 * Gives each user a referral code and records who referred whom. `code_of` creates a user's code
 * on first use, `me` reports the code, the sign-up link and the earned totals, and
 * `credit_referral` stores a referral row with reward days taken from the settings at that moment.
 * The tables make a user hold one code and be referred at most once.
 */
#include "api/referrals/referrals.h"

#include <sodium.h>

#include "core/auth.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/json_body.h"

namespace ztv::api {
namespace {

namespace json = boost::json;
using http::Response;

// No look-alike characters: codes are read aloud and typed.
constexpr std::string_view kAlphabet = "abcdefghjkmnpqrstuvwxyz23456789";

std::string new_code() {
  std::string code;
  // Eight characters are drawn from the alphabet. libsodium's uniform draw gives each character
  // equal odds.
  for (int i = 0; i < 8; ++i) code += kAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kAlphabet.size()))];
  return code;
}

std::int64_t days_setting(const core::Services& svc, const char* name) {
  try {
    // A missing setting gives 15, a negative value gives 0, and text with no leading number falls
    // back to 15. std::stoll reads a leading number, so "20x" gives 20.
    auto v = std::stoll(svc.config.setting(name).value_or("15"));
    return v < 0 ? 0 : v;
  } catch (const std::exception&) {
    return 15;
  }
}

std::string code_of(store::Db& db, const core::Services& svc, std::int64_t user_id) {
  if (auto row = db.query_one("SELECT code FROM referral_codes WHERE user_id = ?", {user_id})) return row->text(0);
  // ON CONFLICT covers both a code already taken and a row another request just inserted for this
  // user. Re-reading by user_id returns whichever row exists. If five tries all collide, it
  // throws.
  for (int attempt = 0; attempt < 5; ++attempt) {
    db.exec("INSERT INTO referral_codes (user_id, code, created_at) VALUES (?, ?, ?) ON CONFLICT DO NOTHING",
            {user_id, new_code(), svc.clock.now_text()});
    if (auto row = db.query_one("SELECT code FROM referral_codes WHERE user_id = ?", {user_id})) return row->text(0);
  }
  throw std::runtime_error("no free referral code");
}

Response me(Context& ctx) {
  const auto& user = core::require_user(ctx);
  auto& svc = ctx.svc;
  auto code = code_of(svc.store, svc, user.id);
  auto row = svc.store.query_one("SELECT COUNT(*) AS n, COALESCE(SUM(reward_days), 0) AS days FROM referrals WHERE referrer_id = ?",
                                 {user.id});
  return Response::json(json::object{{"link", svc.config.origin() + "/signup?ref=" + code},
                                     {"code", code},
                                     {"referred_count", row->integer("n")},
                                     {"days_earned", row->integer("days")},
                                     {"reward_days", days_setting(svc, "referral-reward-days")},
                                     {"friend_days", days_setting(svc, "referral-friend-days")}});
}

}  // namespace

store::MigrationSet referrals_migrations() {
  return {"referrals",
          {{1, R"(
CREATE TABLE referral_codes (
  user_id BIGINT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  code TEXT NOT NULL UNIQUE,
  created_at TEXT NOT NULL
);
CREATE TABLE referrals (
  id {{id}},
  referrer_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  referred_id BIGINT NOT NULL UNIQUE REFERENCES users(id) ON DELETE CASCADE,
  code TEXT NOT NULL,
  reward_days BIGINT NOT NULL,
  friend_days BIGINT NOT NULL,
  created_at TEXT NOT NULL,
  applied_at TEXT
);
CREATE INDEX referrals_referrer ON referrals(referrer_id);
)"}}};
}

void credit_referral(store::Db& db, const core::Services& svc, std::int64_t new_user_id, const std::string& code) {
  auto c = core::lower(core::trim(code));
  // The code is compared lower-cased and trimmed. Empty input or input over 64 characters is
  // ignored without a lookup.
  if (c.empty() || c.size() > 64) return;
  auto row = db.query_one("SELECT user_id FROM referral_codes WHERE code = ?", {c});
  // An unknown code, or the newcomer's own code, credits nobody.
  if (!row || row->integer(0) == new_user_id) return;
  // The unique referred_id means only the first credit for a user is kept, and later calls do
  // nothing.
  db.exec("INSERT INTO referrals (referrer_id, referred_id, code, reward_days, friend_days, created_at)"
          " VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (referred_id) DO NOTHING",
          {row->integer(0), new_user_id, c, days_setting(svc, "referral-reward-days"),
           days_setting(svc, "referral-friend-days"), svc.clock.now_text()});
}

void register_referrals_routes(http::Router& r, core::Services&) { r.get("/api/referrals/me", me); }

}  // namespace ztv::api
