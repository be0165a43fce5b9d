#include "api/events/events.h"

#include <memory>

#include "core/auth.h"
#include "core/event_hub.h"
#include "core/services.h"

namespace ztv::api {

void register_events_routes(http::Router& r, core::Services&) {
  // The token comes in the query because a browser's EventSource cannot send headers; the request
  // log drops query values, so it never shows there.
  r.get("/api/events", [](Context& ctx) {
    const auto& user = ctx.req.header("authorization").empty()
                           ? core::require_user_token(ctx, ctx.req.query_value("token").value_or(""))
                           : core::require_user(ctx);
    auto stream = std::make_shared<http::EventStream>();
    stream->comment("connected");
    ctx.svc.hub.subscribe(user.id, stream);
    return http::Response::stream(stream);
  });
}

}  // namespace ztv::api
