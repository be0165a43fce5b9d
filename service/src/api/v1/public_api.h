// What the public API's routes share: the key check and request budget every keyed route passes
// first, and the registration helper that puts a route's OpenAPI operation beside its handler.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "api/v1/bucket.h"
#include "api/v1/keys.h"
#include "api/v1/openapi.h"
#include "core/services.h"
#include "http/router.h"

namespace ztv::api::v1 {

inline constexpr const char* kPrefix = "/api/v1";

struct PublicApi {
  core::Services& svc;
  const http::Router& router;
  std::unique_ptr<RateGate> gate;
  BucketRule rule;
  std::vector<Operation> routes;  // the documented routes, in the order they were registered
};

using KeyHandler = std::function<http::Response(Context&, const KeyScope&)>;

// The key check, then one token of the key's budget (429 with Retry-After when spent).
[[nodiscard]] KeyScope admit(Context& ctx, PublicApi& api, bool allow_query);

// Registers `path` (below /api/v1) behind `admit`, with its OpenAPI operation.
void add_route(http::Router& router, const std::shared_ptr<PublicApi>& api, const std::string& method,
               const std::string& path, const Doc& doc, KeyHandler handler);

// A stored post (the web API's `Post`) as the public API shows it.
[[nodiscard]] boost::json::object api_post(const boost::json::object& post);

void register_post_writes(http::Router& router, const std::shared_ptr<PublicApi>& api);
void register_mcp_route(http::Router& router, const std::shared_ptr<PublicApi>& api);

}  // namespace ztv::api::v1
