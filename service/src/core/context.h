// Context: what a handler gets besides the request: the service's parts and, once authenticated,
// the caller. Handlers are functions Context → Response.
//
//   http::Response get_thing(Context& ctx) {
//     auto ws = require_workspace(ctx, ctx.id_param("workspaceId"), Rank::viewer);
//     …
//   }
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/request.h"

namespace ztv {

namespace core {
struct Services;
}

struct AuthUser {
  std::int64_t id = 0;
  std::string email;
  std::string name;
  std::string role;  // account-level role label ("member", "staff")
  std::int64_t session_id = 0;
};

struct Context {
  http::Request& req;
  core::Services& svc;
  std::optional<AuthUser> user;  // cached by require_user()

  // A path parameter holding a positive integer id; anything else answers 404 (an id that cannot
  // exist is simply not there).
  [[nodiscard]] std::int64_t id_param(std::string_view name) const;
};

}  // namespace ztv
