// Pieces the library's route files share: the workspace of a /library call (its `workspace_id`
// query value), adding a staged file to the library, and each file's route registration.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "api/library/file_store.h"
#include "api/library/runtime.h"
#include "core/auth.h"
#include "core/context.h"
#include "http/router.h"

namespace ztv::library {

// The caller's membership of the workspace named by `workspace_id` (query first, then `body`'s
// field when given): 422 when missing, 404 for non-members, 403 below `rank`.
core::Membership library_member(Context& ctx, int rank, std::optional<std::int64_t> from_body = std::nullopt);

// An optional integer query value; 422 naming it when it is not a positive whole number.
[[nodiscard]] std::optional<std::int64_t> query_id(Context& ctx, const char* name);

// Checks, stores and records a staged file; refusals leave the store as it was.
[[nodiscard]] FileRow add_media(Library& lib, std::int64_t workspace_id, Staged staged, const NewFile& what);

// Downloads `url` through the guarded client into a staging file, within the library's limits;
// refusals are ApiErrors naming `field`.
[[nodiscard]] Staged download(Library& lib, const std::string& url, const char* field,
                              const std::vector<std::pair<std::string, std::string>>& headers = {});

[[nodiscard]] http::Response trash_route(Context& ctx);
void register_file_routes(http::Router& r, const std::shared_ptr<Library>& lib);
void register_source_routes(http::Router& r, const std::shared_ptr<Library>& lib);
void register_drive_routes(http::Router& r, const std::shared_ptr<Library>& lib);
void register_ai_media_routes(http::Router& r, const std::shared_ptr<Library>& lib);
void register_template_routes(http::Router& r, core::Services& svc);

}  // namespace ztv::library
