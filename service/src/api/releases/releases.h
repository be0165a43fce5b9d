// Release files: the update check the client asks (GET /api/app/update), the manifests
// latest.json and android.json (204 when there is no release) and the installers, all read from
// the releases folder.
#pragma once

#include "core/services.h"
#include "http/router.h"

namespace ztv::api {

void register_releases_routes(http::Router& router, core::Services& services);

// The companion packages at the origin's root (the extension's zips, its CRX and update manifest
// /updates.xml, the tool server's zip), read from the folder the `companions-dir` setting names.
// A missing file is a 404, never the client's page template.
void register_companion_files(http::Router& router, core::Services& services);

}  // namespace ztv::api
