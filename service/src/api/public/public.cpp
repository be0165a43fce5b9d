#include "api/public/public.h"

#include "core/auth.h"
#include "core/clock.h"
#include "core/json_body.h"
#include "core/services.h"

namespace ztv::api {
namespace {

using http::Response;

// Cuts a value to at most `max` bytes without splitting a UTF-8 sequence; beacons are recorded,
// not refused, when a value is long.
std::string clip(std::string_view s, std::size_t max) {
  if (s.size() <= max) return std::string(s);
  std::size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return std::string(s.substr(0, n));
}

std::string clean(std::string_view s, std::size_t max) {
  auto out = clip(s, max);
  return core::valid_utf8(out) ? out : std::string();
}

// The smallest transparent 1×1 GIF.
const std::string& pixel() {
  static const std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xf9\x04\x01\x00\x00\x00"
                               "\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                               43);
  return gif;
}

Response pageview(Context& ctx) {
  auto body = core::JsonBody::parse(ctx);
  auto path = body.text("path", {.max = 2048, .min = 1});
  auto referrer = body.optional_text("referrer", {.max = 2048}).value_or("");
  auto lang = body.optional_text("lang", {.max = 64}).value_or("");
  auto tz = body.optional_text("tz", {.max = 64}).value_or("");
  // A stale token must not sign a visitor out of a public page: the user is recorded only when
  // the token is good, and otherwise ignored.
  std::optional<std::int64_t> user_id;
  auto auth = ctx.req.header("authorization");
  if (auth.size() > 7 && auth.substr(0, 7) == "Bearer ") {
    if (auto u = core::find_session_user(ctx.svc, auth.substr(7))) user_id = u->id;
  }
  ctx.svc.store.insert("INSERT INTO pageviews (path, referrer, lang, tz, user_id, created_at) VALUES (?, ?, ?, ?, ?, ?)",
                       {path, referrer, lang, tz, user_id, ctx.svc.clock.now_text()});
  return Response::json({{"ok", true}});
}

Response pixel_hit(Context& ctx) {
  auto key = clean(ctx.req.query_value("k").value_or(""), 64);
  if (!key.empty()) {
    auto source = clean(ctx.req.query_value("s").value_or("site"), 64);
    ctx.svc.store.insert(
        "INSERT INTO pixel_hits (site_key, path, referrer, source, created_at) VALUES (?, ?, ?, ?, ?)",
        {key, clean(ctx.req.query_value("p").value_or("/"), 2048), clean(ctx.req.query_value("r").value_or(""), 2048),
         source.empty() ? std::string("site") : source, ctx.svc.clock.now_text()});
  }
  auto r = Response::text(pixel(), "image/gif");
  r.set_header("Cache-Control", "no-store");
  r.set_header("Access-Control-Allow-Origin", "*");
  return r;
}

Response announcement(Context& ctx) {
  auto row = ctx.svc.store.query_one(
      "SELECT id, level, message, link_url, link_label FROM announcements WHERE is_active = 1 ORDER BY id DESC LIMIT 1");
  if (!row) return Response::json(boost::json::object{});
  return Response::json({{"id", row->integer("id")},
                         {"level", row->text("level")},
                         {"message", row->text("message")},
                         {"link_url", row->text("link_url")},
                         {"link_label", row->text("link_label")}});
}

}  // namespace

store::MigrationSet public_migrations() {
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
  r.get("/api/px.gif", pixel_hit);
  r.get("/api/public/announcement", announcement);
}

}  // namespace ztv::api
