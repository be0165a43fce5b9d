/*
 * Serves the tracking pixel and defines the collector_keys table. pixel_hit cleans each query
 * value and stores a pixel_hits row only when the key is non-empty, core::is_machine_visit does
 * not flag the request and collector::records accepts the key. It then answers the same GIF
 * whatever happened. The migration allows at most one active key per owner through a partial
 * unique index, while retired rows stay.
 */
#include "api/collector/collector.h"

#include <algorithm>

#include "api/collector/keys.h"
#include "core/clock.h"
#include "core/json_body.h"
#include "core/robots.h"

namespace ztv::api {
namespace {

using http::Response;

// Cuts a value to at most `max` bytes without splitting a UTF-8 sequence; hits are recorded, not
// refused, when a value is long, and a value that is not UTF-8 is recorded empty.
std::string clean(std::string_view s, std::size_t max) {
  std::string out(s.substr(0, std::min(max, s.size())));
  if (s.size() > max) {
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    out.resize(n);
  }
  return core::valid_utf8(out) ? out : std::string();
}

// The smallest transparent 1×1 GIF.
const std::string& pixel() {
  static const std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xf9\x04\x01\x00\x00\x00"
                               "\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                               43);
  return gif;
}

Response pixel_hit(Context& ctx) {
  auto key = clean(ctx.req.query_value("k").value_or(""), 64);
  if (!key.empty() && !core::is_machine_visit(ctx.req) && collector::records(ctx.svc.store, ctx.svc.config, key)) {
    // The source defaults to "site", including when cleaning leaves it empty.
    auto source = clean(ctx.req.query_value("s").value_or("site"), 64);
    ctx.svc.store.insert(
        "INSERT INTO pixel_hits (site_key, path, referrer, source, created_at) VALUES (?, ?, ?, ?, ?)",
        {key, clean(ctx.req.query_value("p").value_or("/"), 2048), clean(ctx.req.query_value("r").value_or(""), 2048),
         source.empty() ? std::string("site") : source, ctx.svc.clock.now_text()});
  }
  // Every request gets this response, stored or not, with caching off so each view reaches the
  // server, and readable from any origin.
  auto r = Response::text(pixel(), "image/gif");
  r.set_header("Cache-Control", "no-store");
  r.set_header("Access-Control-Allow-Origin", "*");
  return r;
}

}  // namespace

store::MigrationSet collector_migrations() {
  return {"collector",
          {{1, R"(
CREATE TABLE collector_keys (
  id {{id}},
  site_key TEXT NOT NULL UNIQUE,
  workspace_id BIGINT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  owner_kind TEXT NOT NULL,
  owner_id BIGINT NOT NULL DEFAULT 0,
  active BIGINT NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  retired_at TEXT
);
CREATE UNIQUE INDEX collector_keys_owner ON collector_keys(owner_kind, owner_id) WHERE active = 1;
CREATE INDEX collector_keys_workspace ON collector_keys(workspace_id);
)"}}};
}

void register_collector_routes(http::Router& r, core::Services&) { r.get("/api/px.gif", pixel_hit); }

}  // namespace ztv::api
