/*
 * Serves the two public calls that need no session and creates the tables they use. A page view is
 * read from a JSON body and inserted into `pageviews`, and the announcement call returns the
 * newest active row of `announcements`. The migration set also creates `pixel_hits`.
 * `register_public_routes` binds both handlers to the router and keeps nothing from the services
 * it is given.
 */
#include "api/public/public.h"

#include "core/auth.h"
#include "core/clock.h"
#include "core/json_body.h"
#include "core/services.h"

namespace ztv::api {
namespace {

using http::Response;

Response pageview(Context& ctx) {
  auto body = core::JsonBody::parse(ctx);
  // `path` must be 1 to 2048 characters. The optional fields fall back to "", which fits their NOT
  // NULL DEFAULT '' columns.
  auto path = body.text("path", {.max = 2048, .min = 1});
  auto referrer = body.optional_text("referrer", {.max = 2048}).value_or("");
  auto lang = body.optional_text("lang", {.max = 64}).value_or("");
  auto tz = body.optional_text("tz", {.max = 64}).value_or("");
  // A stale token must not sign a visitor out of a public page: the user is recorded only when
  // the token is good, and otherwise ignored.
  std::optional<std::int64_t> user_id;
  auto auth = ctx.req.header("authorization");
  // Only a header longer than seven characters that starts with exactly "Bearer " is looked up. A
  // bare "Bearer ", another scheme or no header leaves `user_id` empty, and the row stores NULL.
  if (auth.size() > 7 && auth.substr(0, 7) == "Bearer ") {
    if (auto u = core::find_session_user(ctx.svc, auth.substr(7))) user_id = u->id;
  }
  // `created_at` comes from the service clock, so tests that move the clock see it in stored rows.
  ctx.svc.store.insert("INSERT INTO pageviews (path, referrer, lang, tz, user_id, created_at) VALUES (?, ?, ?, ?, ?, ?)",
                       {path, referrer, lang, tz, user_id, ctx.svc.clock.now_text()});
  return Response::json({{"ok", true}});
}

Response announcement(Context& ctx) {
  // When several announcements are active, the one with the highest id is shown.
  auto row = ctx.svc.store.query_one(
      "SELECT id, level, message, link_url, link_label FROM announcements WHERE is_active = 1 ORDER BY id DESC LIMIT 1");
  // With no active announcement the caller gets an empty JSON object `{}`, not an error.
  if (!row) return Response::json(boost::json::object{});
  return Response::json({{"id", row->integer("id")},
                         {"level", row->text("level")},
                         {"message", row->text("message")},
                         {"link_url", row->text("link_url")},
                         {"link_label", row->text("link_label")}});
}

}  // namespace

store::MigrationSet public_migrations() {
  // All three tables are migration version 1 of the "public" set.
  return {"public",
          {{1, R"(
CREATE TABLE pageviews (
  id {{id}},
  path TEXT NOT NULL,
  referrer TEXT NOT NULL DEFAULT '',
  lang TEXT NOT NULL DEFAULT '',
  tz TEXT NOT NULL DEFAULT '',
  user_id BIGINT,
  created_at TEXT NOT NULL
);
CREATE INDEX pageviews_time ON pageviews(created_at);
CREATE TABLE pixel_hits (
  id {{id}},
  site_key TEXT NOT NULL,
  path TEXT NOT NULL,
  referrer TEXT NOT NULL DEFAULT '',
  source TEXT NOT NULL DEFAULT 'site',
  created_at TEXT NOT NULL
);
CREATE INDEX pixel_hits_key ON pixel_hits(site_key, created_at);
CREATE TABLE announcements (
  id {{id}},
  level TEXT NOT NULL DEFAULT 'info',
  message TEXT NOT NULL,
  link_url TEXT NOT NULL DEFAULT '',
  link_label TEXT NOT NULL DEFAULT '',
  is_active BIGINT NOT NULL DEFAULT 1,
  data TEXT NOT NULL DEFAULT '{}',
  created_at TEXT NOT NULL
);
)"}}};
}

void register_public_routes(http::Router& r, core::Services&) {
  r.post("/api/public/pageview", pageview);
  r.get("/api/public/announcement", announcement);
}

}  // namespace ztv::api
