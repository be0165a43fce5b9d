// Workspaces: the caller's workspace list, creating one, and each workspace's settings record
// (defaults plus a deep-merged PUT).
#pragma once

#include <boost/json/object.hpp>

#include "core/services.h"
#include "http/router.h"

namespace ztv::api {

void register_workspaces_routes(http::Router& router, core::Services& services);

// The settings every workspace starts with; stored settings are merged over them.
[[nodiscard]] const boost::json::object& default_settings();
// Checks a settings patch; throws a 422 ApiError naming the first bad field.
void validate_settings_patch(const boost::json::object& patch);

}  // namespace ztv::api
