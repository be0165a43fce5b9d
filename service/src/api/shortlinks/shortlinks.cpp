/*
 * Creates, lists and deletes a workspace's short links and serves /s/{code} redirects.
 * register_shortlinks_routes builds one Runtime per Services, shares it through the handler
 * lambdas and records it by weak pointer in g_registry so flush_clicks can reach its counter.
 * Codes are matched case-insensitively through code_key, both in the unique column and in the
 * cache. Create and delete drop the code's cache entry after their store change; the redirect
 * reads through the cache and counts visits that are not from machines.
 */
#include "api/shortlinks/shortlinks.h"

#include <algorithm>
#include <mutex>

#include <sodium.h>

#include "api/shortlinks/clicks.h"
#include "api/shortlinks/link_cache.h"
#include "core/auth.h"
#include "core/client_address.h"
#include "core/config.h"
#include "core/crypto.h"
#include "core/errors.h"
#include "core/json_body.h"
#include "core/robots.h"
#include "core/web_address.h"
#include "store/store.h"

namespace ztv::api {
namespace shortlinks {
namespace {

namespace json = boost::json;
using core::Rank;
using http::Response;

// Seven base-62 characters, but code_key folds case, so codes differing only in case collide: the
// effective space is 36^7, about 7.8e10.
constexpr std::size_t kCodeLength = 7;
constexpr std::string_view kBase62 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Missing, empty or non-numeric settings give the fallback; numbers are clamped, so a cache
// setting of 900 becomes 300.
int int_setting(const core::Config& c, const std::string& name, int fallback, int lo, int hi) {
  auto v = c.setting(name);
  if (!v || v->empty()) return fallback;
  try {
    return std::clamp(std::stoi(*v), lo, hi);
  } catch (const std::exception&) {
    return fallback;
  }
}

// The host:port spellings of `origin`; local ones in all their forms. A target there under /s/
// would loop.
std::vector<std::string> own_hosts(const std::string& origin) {
  std::vector<std::string> hosts;
  auto main = core::origin_host(origin);
  if (main.empty()) return hosts;
  hosts.push_back(main);
  auto colon = main.rfind(':');
  auto host = main.substr(0, colon), port = main.substr(colon);
  if (host == "localhost" || host == "127.0.0.1" || host == "[::1]") {
    for (const char* alias : {"localhost", "127.0.0.1", "[::1]"}) {
      if (alias != host) hosts.push_back(alias + port);
    }
  }
  return hosts;
}

bool is_code_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

// Lowercased, so /s/Promo and /s/promo find the same link and the unique code_key refuses PROMO
// once promo exists.
std::string code_key(std::string_view code) { return core::lower(code); }

}  // namespace

// What one service process keeps for short links.
struct Runtime {
  // The cache lifetime defaults to 5 seconds within 0 to 300, and the creation limit to 30 a
  // minute within 1 to 100000.
  explicit Runtime(core::Services& svc)
      : cache(svc.clock, std::chrono::seconds(int_setting(svc.config, "shortlink_cache_seconds", 5, 0, 300))),
        clicks(svc.store, svc.clock, svc.secrets.derive("shortlink-visitors")),
        addresses(svc.config.setting("trusted_proxies").value_or("")),
        per_minute(int_setting(svc.config, "shortlinks_per_minute", 30, 1, 100000)) {
    target_rules.own_hosts = own_hosts(svc.config.origin());
  }
  RedirectCache cache;
  ClickCounter clicks;
  core::ClientAddress addresses;
  core::WebAddressRules target_rules;
  int per_minute;
};

namespace {

std::mutex g_registry_mutex;
// Weak pointers: the handlers own each Runtime, so the registry alone never keeps one alive.
std::map<const core::Services*, std::weak_ptr<Runtime>> g_registry;

json::object link_json(const store::Row& row) {
  return {{"id", row.integer("id")},
          {"code", row.text("code")},
          {"target_url", row.text("target_url")},
          {"clicks", row.integer("clicks")},
          {"created_at", row.text("created_at")}};
}

Response list_links(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::viewer);
  json::array out;
  for (const auto& row : ctx.svc.store.query(
           "SELECT id, code, target_url, clicks, created_at FROM shortlinks WHERE workspace_id = ? ORDER BY id DESC",
           {m.workspace_id})) {
    out.push_back(link_json(row));
  }
  return Response::json(out);
}

std::string random_code() {
  std::string code(kCodeLength, '0');
  // randombytes_uniform picks each index in 0..61 without modulo bias.
  for (auto& c : code) c = kBase62[randombytes_uniform(static_cast<std::uint32_t>(kBase62.size()))];
  return code;
}

// New links in the last minute, counted in the store so that every process sees the same number.
void check_pace(store::Db& db, const core::Clock& clock, std::int64_t workspace_id, int per_minute) {
  auto now = clock.now();
  auto since = core::iso_time(now - std::chrono::seconds(60));
  auto row = db.query_one("SELECT COUNT(*) AS n, MIN(created_at) AS oldest FROM shortlinks"
                          " WHERE workspace_id = ? AND created_at > ?",
                          {workspace_id, since});
  if (!row || row->integer("n") < per_minute) return;
  int wait = 60;
  if (auto oldest = core::parse_iso_time(row->text("oldest"))) {
    // The wait lasts until the oldest counted link is 61 seconds old: one created 20 seconds ago
    // gives 41; an unreadable time gives 60, and max keeps it at least 1.
    wait = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(*oldest + std::chrono::seconds(61) - now).count());
  }
  too_many_requests("You're creating short links too quickly. Try again in a minute.", std::max(1, wait));
}

Response create_link(Context& ctx, Runtime& rt) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::contributor);
  auto body = core::JsonBody::parse(ctx);
  // The address the user reached us by is ours too (behind a proxy, or a port the configuration
  // does not name).
  auto rules = rt.target_rules;
  // rules is a per-request copy, so the Host header's spellings never accumulate in the shared
  // rt.target_rules; the scheme follows plain_http so origin_host can parse it.
  if (auto host = ctx.req.header("host"); !host.empty()) {
    for (auto& h : own_hosts(std::string(ctx.svc.config.plain_http ? "http://" : "https://") + std::string(host))) {
      rules.own_hosts.push_back(std::move(h));
    }
  }
  auto target = core::check_web_address(body.text("target_url", {.max = 8192, .min = 1}), rules);
  if (!target.ok()) invalid("target_url", target.problem);
  auto alias = body.optional_text("code", {.max = 200}).value_or("");
  // The same 3-to-50 code-character test as redirect, so every accepted alias is reachable at /s/.
  if (!alias.empty() && (alias.size() < 3 || alias.size() > 50 || !std::all_of(alias.begin(), alias.end(), is_code_char))) {
    invalid("code", "must be 3 to 50 letters, digits, \"-\" or \"_\".");
  }
  auto& store = ctx.svc.store;
  check_pace(store, ctx.svc.clock, m.workspace_id, rt.per_minute);

  const auto now = ctx.svc.clock.now_text();
  std::string code;
  std::int64_t id = 0;
  // Each attempt is one INSERT on its own: the unique key on the code decides, also between
  // processes, and a refused attempt leaves nothing behind.
  for (int attempt = 0; attempt < 8 && id == 0; ++attempt) {
    // Random codes get up to eight fresh tries; an alias gets one, since its first unique-key
    // refusal ends in conflict.
    code = alias.empty() ? random_code() : alias;
    try {
      id = store.insert("INSERT INTO shortlinks (workspace_id, code, code_key, target_url, clicks, created_by, created_at, updated_at)"
                        " VALUES (?, ?, ?, ?, 0, ?, ?, ?)",
                        {m.workspace_id, code, code_key(code), target.value, m.user_id, now, now});
    } catch (const store::StoreError& e) {
      // Any store error other than a duplicate code propagates unchanged.
      if (e.kind() != store::StoreError::Kind::unique) throw;
      // Whose it is stays unsaid: the alias may belong to another workspace.
      if (!alias.empty()) conflict("That alias is already taken. Try another one.");
    }
  }
  // id still 0 means all eight random codes were taken.
  if (id == 0) fail(503, "Couldn't find a free short code. Try again.");
  // An earlier /s/ visit may have cached this code as unknown; forgetting it, which also bumps the
  // generation, lets this process redirect at once.
  rt.cache.forget(code_key(code));
  return Response::json(json::object{{"id", id}, {"code", code}, {"target_url", target.value}, {"clicks", 0}, {"created_at", now}},
                        201);
}

Response delete_link(Context& ctx, Runtime& rt) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::contributor);
  auto id = ctx.id_param("shortlinkId");
  auto key = ctx.svc.store.in_transaction([&](store::Db& tx) {
    // The workspace check and the code_key come from the same transaction as the delete, so the
    // key forgotten is that of the removed row.
    auto row = tx.query_one("SELECT code_key FROM shortlinks WHERE workspace_id = ? AND id = ?", {m.workspace_id, id});
    if (!row) not_found("Short link not found.");
    tx.exec("DELETE FROM shortlinks WHERE id = ?", {id});  // its daily counts go with it
    return row->text(0);
  });
  rt.cache.forget(key);
  return Response::no_content();
}

// Serves both malformed and unknown codes, so they look alike; no-store keeps a browser from
// holding this 404 after the code is created.
Response missing_page() {
  Response r = Response::text(
      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width,"
      " initial-scale=1\"><meta name=\"robots\" content=\"noindex\"><title>Link not found · Zentrova</title><style>body{font-family:"
      "system-ui,sans-serif;display:grid;place-items:center;min-height:100vh;margin:0;background:#f7f5f2;color:#14110f}"
      "main{max-width:28rem;padding:2rem;text-align:center}p{opacity:.75;line-height:1.5}</style></head><body><main>"
      "<h1>This link doesn't exist</h1><p>The short link may have been deleted, or the address was mistyped.</p>"
      "</main></body></html>",
      "text/html; charset=utf-8", 404);
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

Response redirect(Context& ctx, Runtime& rt) {
  auto code = ctx.req.param("code");
  // Malformed codes are refused before the cache, so they never take entries.
  if (code.size() < 3 || code.size() > 50 || !std::all_of(code.begin(), code.end(), is_code_char)) return missing_page();
  auto& store = ctx.svc.store;
  auto target = rt.cache.find(code_key(code), [&](const std::string& key) {
    auto row = store.query_one("SELECT id, workspace_id, target_url FROM shortlinks WHERE code_key = ?", {key});
    return row ? Target{row->integer(0), row->integer(1), row->text(2)} : Target{};
  });
  if (target.id == 0) return missing_page();
  // Machine visits are redirected but not counted; the visitor is the address ClientAddress reads
  // with trusted_proxies, plus the User-Agent.
  if (!core::is_machine_visit(ctx.req)) {
    rt.clicks.count(target.id, target.workspace_id, rt.addresses.of(ctx.req), ctx.req.header("user-agent"));
  }
  // 302, never 301: browsers keep a 301 and skip the service, and with it the count, next time.
  Response r;
  r.status = 302;
  r.headers.reserve(2);
  r.headers.emplace_back("Location", std::move(target.url));
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

}  // namespace

bool flush_clicks(const core::Services& svc) {
  std::shared_ptr<Runtime> rt;
  {
    std::lock_guard lock(g_registry_mutex);
    // The shared_ptr is taken under the registry lock and the flush runs after it is released, so
    // a slow store write holds no lock other callers need.
    if (auto it = g_registry.find(&svc); it != g_registry.end()) rt = it->second.lock();
  }
  // False when no live runtime exists for svc or its flush failed.
  return rt && rt->clicks.flush();
}

}  // namespace shortlinks

// code_key UNIQUE is what create_link's retries rely on; the (link_id, day) key is the conflict
// target of the click upsert, and cascading deletes take a link's day rows with it.
store::MigrationSet shortlinks_migrations() {
  return {"shortlinks",
          {{1, R"(
CREATE TABLE shortlinks (
  id {{id}},
  workspace_id BIGINT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  code TEXT NOT NULL,
  code_key TEXT NOT NULL UNIQUE,
  target_url TEXT NOT NULL,
  clicks BIGINT NOT NULL DEFAULT 0,
  created_by BIGINT,
  data TEXT NOT NULL DEFAULT '{}',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX shortlinks_workspace ON shortlinks(workspace_id, created_at);
CREATE TABLE shortlink_days (
  link_id BIGINT NOT NULL REFERENCES shortlinks(id) ON DELETE CASCADE,
  workspace_id BIGINT NOT NULL,
  day TEXT NOT NULL,
  clicks BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (link_id, day)
);
CREATE INDEX shortlink_days_workspace ON shortlink_days(workspace_id, day);
)"}}};
}

void register_shortlinks_routes(http::Router& r, core::Services& svc) {
  using namespace shortlinks;
  auto rt = std::make_shared<Runtime>(svc);
  {
    std::lock_guard lock(g_registry_mutex);
    // Expired entries, from Services whose routes are gone, are dropped so the registry does not
    // grow.
    std::erase_if(g_registry, [](const auto& kv) { return kv.second.expired(); });
    // A later registration for the same Services replaces the earlier runtime here.
    g_registry[&svc] = rt;
  }
  rt->clicks.start();
  // The handlers own the runtime: when the service's routes go away at its stop, the last
  // clicks are written.
  const std::string base = "/api/workspaces/{workspaceId}/shortlinks";
  r.get(base, list_links, {.quick = true});
  r.post(base, [rt](Context& ctx) { return create_link(ctx, *rt); });
  r.del(base + "/{shortlinkId}", [rt](Context& ctx) { return delete_link(ctx, *rt); });
  r.get("/s/{code}", [rt](Context& ctx) { return redirect(ctx, *rt); }, {.quick = true});
}

}  // namespace ztv::api
