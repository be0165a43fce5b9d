// Accounts and sessions: two-step sign-up with an e-mailed code, password and Google sign-in,
// password reset by e-mailed link, and the caller's own profile.
#pragma once

#include "core/services.h"
#include "http/router.h"
#include "store/migrations.h"

namespace ztv::api {

[[nodiscard]] store::MigrationSet auth_migrations();
void register_auth_routes(http::Router& router, core::Services& services);

// Creates a user with a first workspace where they are owner; answers the user id.
std::int64_t create_user_with_workspace(store::Db& db, const core::Services& svc, const std::string& email,
                                        const std::string& name, const std::string& password_hash,
                                        const std::string& ref);

}  // namespace ztv::api
