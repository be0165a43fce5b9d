// Files from elsewhere: a link, free stock photos (Unsplash's API) and GIFs (GIPHY's API). The two
// searches are answered from a per-query cache for a while: free keys allow about 50 calls an hour.
#include <boost/json.hpp>

#include "api/library/handlers.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/json_body.h"
#include "core/log.h"
#include "core/services.h"

namespace ztv::library {
namespace json = boost::json;
using http::Response;

namespace {

// Missing or non-string values read as an empty string, which callers treat as absent.
std::string str(const json::value* v) { return v && v->is_string() ? std::string(v->as_string()) : std::string(); }
// Walks object keys in order and gives null as soon as a step isn't an object or lacks the key. A
// path like urls/regular therefore never fails on an odd shape.
const json::value* at(const json::value& v, std::initializer_list<const char*> path) {
  const json::value* cur = &v;
  for (const char* key : path) {
    if (!cur->is_object()) return nullptr;
    cur = cur->as_object().if_contains(key);
    if (!cur) return nullptr;
  }
  return cur;
}

// Unsplash asks that a photo's download_location is called when it is used; the search answer
// is where we learn it. It is kept in the store, since the import may land on another process.
void remember_location(store::Db& db, const std::string& url, const std::string& location, const std::string& now) {
  // Upsert by url: the latest search that returned a photo decides its location.
  db.exec("INSERT INTO stock_downloads(url, location, seen_at) VALUES (?, ?, ?)"
          " ON CONFLICT (url) DO UPDATE SET location = excluded.location, seen_at = excluded.seen_at",
          {url, location, now});
}

std::string find_location(store::Db& db, const std::string& url) {
  auto r = db.query_one("SELECT location FROM stock_downloads WHERE url = ?", {url});
  // Empty when no stock search ever returned this url, which import_url reads as not a stock
  // photo.
  return r ? r->text("location") : std::string();
}

std::string unsplash_key(Library& lib) {
  auto key = lib.setting("unsplash-access-key");
  // With no key the request ends through unavailable, before any cache lookup or call.
  if (key.empty()) {
    unavailable("Free stock photos aren't set up on this server: an administrator sets the Unsplash key "
                "(UNSPLASH_ACCESS_KEY, as ZTV_UNSPLASH_ACCESS_KEY or --set unsplash-access-key=…).");
  }
  return key;
}

Response stock(Context& ctx, Library& lib) {
  (void)core::require_user(ctx);
  auto q = core::trim(ctx.req.query_value("q").value_or(""));
  if (q.empty()) invalid("q", "is required.");
  if (core::utf8_length(q) > 100) invalid("q", "must be at most 100 characters.");
  const auto key = unsplash_key(lib);
  // Queries that differ only in case share one cache entry, so Cats and cats cost one call per 30
  // minutes.
  const std::string cache_key = core::lower(q);
  if (auto hit = lib.stock_cache.get(cache_key)) return Response::json(*hit);
  integrations::HttpRequest req;
  req.url = lib.setting("unsplash-base", "https://api.unsplash.com") + "/search/photos?per_page=24&query=" +
            http::percent_encode(q);
  req.headers = {{"Authorization", "Client-ID " + key}, {"Accept-Version", "v1"}};
  auto r = lib.http->send(req);
  if (!r || !r->success()) {
    // 401 and 403 point at the key. Every other failure, including no answer at all, is reported
    // as unreachable.
    if (r && (r->status == 401 || r->status == 403)) unavailable("Unsplash refused the server's key. An administrator should check UNSPLASH_ACCESS_KEY.");
    unavailable("Couldn't reach Unsplash right now. Try again in a minute.");
  }
  json::array out;
  // Locations are gathered first and written only after the whole answer is parsed, so a bad
  // answer records nothing.
  std::vector<std::pair<std::string, std::string>> locations;
  try {
    auto v = json::parse(r->body);
    if (auto* results = at(v, {"results"}); results && results->is_array()) {
      for (const auto& p : results->as_array()) {
        auto url = str(at(p, {"urls", "regular"}));
        // A photo with no regular url is skipped. The thumbnail falls back to that url, and alt
        // falls back to description.
        if (url.empty()) continue;
        std::string alt = str(at(p, {"alt_description"}));
        if (alt.empty()) alt = str(at(p, {"description"}));
        json::object photo{{"id", str(at(p, {"id"}))},
                           {"url", url},
                           {"thumb", str(at(p, {"urls", "small"})).empty() ? url : str(at(p, {"urls", "small"}))},
                           {"alt", alt},
                           {"author", str(at(p, {"user", "name"}))}};
        // Sizes appear only when the answer gives them as integers.
        if (auto* w = at(p, {"width"}); w && w->is_int64()) photo["width"] = *w;
        if (auto* h = at(p, {"height"}); h && h->is_int64()) photo["height"] = *h;
        if (auto loc = str(at(p, {"links", "download_location"})); !loc.empty()) locations.emplace_back(url, loc);
        out.push_back(std::move(photo));
      }
    }
  } catch (...) {
    unavailable("Unsplash gave an answer that could not be read. Try again in a minute.");
  }
  if (!locations.empty()) {
    const auto now = ctx.svc.clock.now_text();
    // One transaction writes all of the page's locations with one timestamp.
    ctx.svc.store.in_transaction([&](store::Transaction& tx) {
      for (const auto& [url, loc] : locations) remember_location(tx, url, loc, now);
    });
  }
  // Only a fully read answer is cached. A later hit returns it without rewriting locations, which
  // the first fetch already stored.
  lib.stock_cache.put(cache_key, out);
  return Response::json(out);
}

Response gifs(Context& ctx, Library& lib) {
  (void)core::require_user(ctx);
  auto q = core::trim(ctx.req.query_value("q").value_or(""));
  // An empty query is allowed here and asks for trending GIFs instead of a search.
  if (core::utf8_length(q) > 100) invalid("q", "must be at most 100 characters.");
  int limit = 24;
  if (auto l = ctx.req.query_value("limit"); l && !l->empty()) {
    try {
      // Text that isn't a number becomes 0 and is refused. stoi reads a leading number, so 12abc
      // is taken as 12.
      limit = std::stoi(*l);
    } catch (...) {
      limit = 0;
    }
    if (limit < 1 || limit > 50) invalid("limit", "must be a number from 1 to 50.");
  }
  const auto key = lib.setting("giphy-api-key");
  if (key.empty()) {
    unavailable("GIF search isn't set up on this server: an administrator sets the GIPHY key "
                "(GIPHY_API_KEY, as ZTV_GIPHY_API_KEY or --set giphy-api-key=…).");
  }
  const std::string rating = lib.setting("giphy-rating", "g");
  // Example: q Cats with no limit gives cats|24. The rating setting is not part of the key.
  const std::string cache_key = core::lower(q) + "|" + std::to_string(limit);
  if (auto hit = lib.gif_cache.get(cache_key)) return Response::json({{"gifs", *hit}});
  std::string url = lib.setting("giphy-base", "https://api.giphy.com") +
                    (q.empty() ? "/v1/gifs/trending?" : "/v1/gifs/search?q=" + http::percent_encode(q) + "&") +
                    "api_key=" + http::percent_encode(key) + "&limit=" + std::to_string(limit) + "&rating=" +
                    http::percent_encode(rating);
  auto r = lib.http->get(url);
  if (!r || !r->success()) unavailable("Couldn't reach GIPHY right now. Try again in a minute.");
  json::array out;
  try {
    auto v = json::parse(r->body);
    if (auto* data = at(v, {"data"}); data && data->is_array()) {
      for (const auto& g : data->as_array()) {
        auto full = str(at(g, {"images", "original", "url"}));
        auto preview = str(at(g, {"images", "fixed_width_small", "url"}));
        // Preview tries fixed_width_small, then fixed_width, then the original.
        if (preview.empty()) preview = str(at(g, {"images", "fixed_width", "url"}));
        if (full.empty()) continue;
        out.push_back(json::object{{"id", str(at(g, {"id"}))}, {"url", full}, {"preview", preview.empty() ? full : preview},
                                   {"title", str(at(g, {"title"}))}});
      }
    }
  } catch (...) {
    unavailable("GIPHY gave an answer that could not be read. Try again in a minute.");
  }
  lib.gif_cache.put(cache_key, out);
  return Response::json({{"gifs", out}});
}

Response import_url(Context& ctx, Library& lib) {
  auto m = library_member(ctx, core::Rank::contributor);
  auto body = core::JsonBody::parse(ctx);
  // 1 to 2000 characters; the title may have up to 200.
  auto url = body.text("url", {.max = 2000, .min = 1});
  NewFile what;
  what.source = "link";
  what.title = body.optional_text("title", {.max = 200}).value_or("");
  what.brand_id = scoped_brand(ctx.svc.store, m, body.optional_integer("brand_id", {.min = 1}));
  auto staged = download(lib, url, "url");
  auto row = add_media(lib, m.workspace_id, std::move(staged), what);
  // Only an exact match with a url that the stock search returned starts the Unsplash call. It
  // runs after the file is added, so its outcome never changes the 201.
  if (auto loc = find_location(ctx.svc.store, url); !loc.empty()) {
    // Unsplash counts a use through this call; a failure changes nothing for the user.
    integrations::HttpRequest req;
    req.url = loc;
    req.headers = {{"Authorization", "Client-ID " + lib.setting("unsplash-access-key")}, {"Accept-Version", "v1"}};
    // One attempt only, since the user's request waits on this call.
    req.max_attempts = 1;
    if (auto r = lib.http->send(req); !r || !r->success()) core::log_error("unsplash download_location call failed");
  }
  return Response::json(file_json(row), 201);
}

}  // namespace

void register_source_routes(http::Router& r, const std::shared_ptr<Library>& lib) {
  // Each route copies the shared pointer, so the Library lives as long as the router keeps these
  // handlers.
  r.post("/api/library/import-url", [lib](Context& ctx) { return import_url(ctx, *lib); });
  r.get("/api/library/stock", [lib](Context& ctx) { return stock(ctx, *lib); });
  r.get("/api/ai/gifs", [lib](Context& ctx) { return gifs(ctx, *lib); });
}

}  // namespace ztv::library
