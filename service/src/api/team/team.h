// Team: a workspace's members, their roles and brand access, invitations, password help for
// members and the activity log. Rights, enforced here whatever the client shows:
// - managing needs rank 3 (manager, admin) or the owner;
// - nobody gives a role above their own or touches a member ranked above them;
// - the owner's role and membership cannot be changed, and only the owner deletes a workspace;
// - a temporary password or reset link only for a member whose every workspace the caller
//   manages, so a manager of one workspace cannot take over someone's account elsewhere.
// See README.md beside this file for the calls.
#pragma once

#include "core/services.h"
#include "http/router.h"

namespace ztv::api {

void register_team_routes(http::Router& router, core::Services& services);

}  // namespace ztv::api
