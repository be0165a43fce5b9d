// Deleting a published post from the networks it went out to (POST …/posts/{postId}/delete-remote).
// Each live variant on a network that allows it is removed through its adapter with the account it
// was published through; a variant removed loses its address and id, one that fails keeps them and
// says why in `results`. The post itself stays where it is: moving it to the Trash is a separate call.
#pragma once

#include <string>

#include "core/services.h"
#include "http/router.h"

namespace ztv::api::posts {

void register_remote_delete_route(http::Router& r, core::Services& svc, const std::string& base);

}  // namespace ztv::api::posts
