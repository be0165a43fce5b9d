// Referrals: every user has a code; a verified sign-up that carries someone else's code credits
// that person once (the newcomer can be referred only once). Rewards are stored as days for each
// side; billing applies them (`applied_at` marks what it took).
//
//   GET /api/referrals/me → {link, code, referred_count, days_earned, reward_days, friend_days}
//   credit_referral(tx, svc, new_user_id, ref);    // from the sign-up that verified the address
//
// Settings: referral-reward-days and referral-friend-days (15 each).
#pragma once

#include <cstdint>
#include <string>

#include "core/services.h"
#include "http/router.h"
#include "store/migrations.h"
#include "store/store.h"

namespace ztv::api {

[[nodiscard]] store::MigrationSet referrals_migrations();
void register_referrals_routes(http::Router& router, core::Services& services);

// Credits the owner of `code` for this new user; a no-op for an unknown code or the user's own.
void credit_referral(store::Db& db, const core::Services& svc, std::int64_t new_user_id, const std::string& code);

}  // namespace ztv::api
