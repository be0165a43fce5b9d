// Who is calling and what they may do. `require_user` reads the bearer token (401 when it is
// missing, unknown or expired); `require_workspace` checks membership (404 for outsiders, so a
// workspace that is not yours looks like one that does not exist) and role rank (403).
//
//   const auto& user = require_user(ctx);
//   auto m = require_workspace(ctx, ctx.id_param("workspaceId"), Rank::manager);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "core/context.h"
#include "store/store.h"

namespace ztv::core {

struct Services;

// Role ranks: viewer 0, contributor 1, publisher/editor 2, manager/admin 3, owner 4.
enum Rank : int { viewer = 0, contributor = 1, publisher = 2, manager = 3, owner = 4 };
[[nodiscard]] int role_rank(std::string_view role);  // unknown roles rank 0
[[nodiscard]] bool is_known_role(std::string_view role);

struct Membership {
  std::int64_t workspace_id = 0;
  std::int64_t user_id = 0;
  std::string role;
  int rank = 0;
  // Not empty: the member (below manager) may see and post to these brands only. Check it with
  // the helpers of core/brand_access.h.
  std::vector<std::int64_t> brand_ids;
};

const AuthUser& require_user(Context& ctx);
// Authenticates a token given some other way (the event stream's `?token=`).
const AuthUser& require_user_token(Context& ctx, std::string_view token);
[[nodiscard]] std::optional<AuthUser> find_session_user(Services& svc, std::string_view token);

Membership require_workspace(Context& ctx, std::int64_t workspace_id, int min_rank = Rank::viewer);
// The brands a member is limited to, from the member row's `data` (empty: every brand).
[[nodiscard]] std::vector<std::int64_t> member_brand_ids(std::string_view member_data, int rank);
[[nodiscard]] std::optional<Membership> find_membership(store::Db& db, std::int64_t workspace_id,
                                                        std::int64_t user_id);

// Makes a session for the user and answers its token (only its hash is stored).
[[nodiscard]] std::string issue_session(store::Db& db, const Services& svc, std::int64_t user_id);
void end_user_sessions(store::Db& db, std::int64_t user_id, std::optional<std::int64_t> except_session = {});

// The user record every sign-in answers: name, email, role (and id).
[[nodiscard]] boost::json::object user_json(std::int64_t id, std::string_view name, std::string_view email,
                                            std::string_view role);
// {access_token, token_type, user} for a freshly signed-in user.
[[nodiscard]] boost::json::object session_answer(store::Db& db, const Services& svc, std::int64_t user_id);

}  // namespace ztv::core
