// The workspace overview (GET /workspaces/{id}/overview): `counts` of what the workspace holds,
// which the first-run check reads, plus whatever other families add. A family adds a field by
// registering a part at route registration; each part answers one top-level field, and `counts`
// entries are merged in from parts named "counts.<key>":
//
//   register_overview_part("published_7d", [](store::Db& db, const core::Membership& m) -> boost::json::value {
//     return db.scalar("SELECT COUNT(*) FROM posts WHERE …", {m.workspace_id});
//   });
//
// Parts see the caller's membership: a member limited to some brands counts only theirs
// (core/brand_access.h).
#pragma once

#include <functional>
#include <string>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "core/auth.h"
#include "core/services.h"
#include "store/store.h"

namespace ztv::api {

using OverviewPart = std::function<boost::json::value(store::Db&, const core::Membership&)>;
void register_overview_part(const std::string& field, OverviewPart part);

// {counts: {brands, accounts, total, published, scheduled, failed, pending_approval, drafts}, …parts}
[[nodiscard]] boost::json::object overview(core::Services& svc, store::Db& db, const core::Membership& m);

}  // namespace ztv::api
