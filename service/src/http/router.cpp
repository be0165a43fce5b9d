/*
 * Keeps routes in a tree keyed by path segment. Each node holds literal children, at most one
 * parameter child, and a map from method to route. add builds the tree from a pattern, and find
 * walks it with backtracking over a decoded request path. dispatch runs the matched handler and
 * turns exceptions into error answers, and handle wraps dispatch with CORS preflight and response
 * headers. options_of repeats the same match so the server can read a route's options as soon as
 * the headers are in.
 */
#include "http/router.h"

#include <boost/json/object.hpp>

#include "core/errors.h"
#include "core/config.h"
#include "core/log.h"
#include "core/services.h"
#include "http/cors.h"
#include "store/value.h"

namespace ztv::http {
namespace {

// Empty segments are dropped, so "/a//b/" gives ["a","b"] and a pattern never holds an empty
// segment.
std::vector<std::string> split_pattern(std::string_view pattern) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < pattern.size()) {
    if (pattern[i] == '/') {
      ++i;
      continue;
    }
    auto end = pattern.find('/', i);
    if (end == std::string_view::npos) end = pattern.size();
    out.emplace_back(pattern.substr(i, end - i));
    i = end;
  }
  return out;
}

// Splits the raw path into decoded segments; a segment may then hold "/" (from %2F) without
// changing which route matches. nullopt for a broken escape.
std::optional<std::vector<std::string>> split_path(std::string_view raw) {
  std::vector<std::string> out;
  std::size_t i = 0;
  // A single trailing slash is ignored, so "/a/b/" matches like "/a/b". A lone "/" is kept; it
  // gives no segments and so matches the root node.
  if (raw.size() > 1 && raw.back() == '/') raw.remove_suffix(1);
  while (i < raw.size()) {
    if (raw[i] == '/') {
      ++i;
      // For example, "/a//b" gives ["a","","b"]. Patterns have no empty literal segment and a
      // parameter never matches an empty one, so such a path matches no route.
      if (i < raw.size() && raw[i] == '/') out.emplace_back();  // keep empty segments from "//"
      continue;
    }
    auto end = raw.find('/', i);
    if (end == std::string_view::npos) end = raw.size();
    auto seg = percent_decode(raw.substr(i, end - i));
    if (!seg) return std::nullopt;
    out.push_back(std::move(*seg));
    i = end;
  }
  return out;
}

bool is_api_path(std::string_view raw) { return raw == "/api" || raw.starts_with("/api/"); }

}  // namespace

void Router::add(std::string_view method, std::string_view pattern, Handler handler, RouteOptions options) {
  Node* node = &root_;
  Route route;
  route.pattern = std::string(pattern);
  route.options = options;
  for (auto& seg : split_pattern(pattern)) {
    // Routes that share a prefix share one parameter node, whatever their parameter names;
    // "/w/{id}" and "/w/{wid}/x" are an example. Each Route keeps its own names in param_names.
    if (seg.size() >= 2 && seg.front() == '{' && seg.back() == '}') {
      route.param_names.push_back(seg.substr(1, seg.size() - 2));
      if (!node->param) node->param = std::make_unique<Node>();
      node = node->param.get();
    } else {
      auto& child = node->literal[seg];
      if (!child) child = std::make_unique<Node>();
      node = child.get();
    }
  }
  route.handler = std::move(handler);
  auto [it, inserted] = node->methods.emplace(std::string(method), std::move(route));
  // Registering the same method on the same node a second time throws. This includes patterns that
  // differ only in their parameter names.
  if (!inserted) throw std::logic_error("route registered twice: " + std::string(method) + " " + std::string(pattern));
}

const Router::Node* Router::find(const Node& node, const std::vector<std::string>& segments, std::size_t i,
                                 std::vector<std::string>& values, std::string_view method,
                                 bool& path_exists) const {
  if (i == segments.size()) {
    // path_exists is set only when the path ends at a node that has some route. This lets dispatch
    // tell a 405 from a 404.
    if (node.methods.empty()) return nullptr;
    path_exists = true;
    return node.methods.contains(method) ? &node : nullptr;
  }
  // The literal branch is tried before the parameter branch. If the literal branch has no route
  // for this method, the parameter branch is tried, and its captured value is removed again if
  // that branch fails too.
  if (auto it = node.literal.find(segments[i]); it != node.literal.end()) {
    if (auto* hit = find(*it->second, segments, i + 1, values, method, path_exists)) return hit;
  }
  if (node.param && !segments[i].empty()) {
    values.push_back(segments[i]);
    if (auto* hit = find(*node.param, segments, i + 1, values, method, path_exists)) return hit;
    values.pop_back();
  }
  return nullptr;
}

Response Router::dispatch(Request& req, core::Services& svc) const {
  auto segments = split_path(req.raw_path);
  if (!segments) {
    auto r = Response::error(400, "The address is not valid.");
    r.log_path = req.raw_path;
    return r;
  }
  std::string method = req.method == "HEAD" ? "GET" : req.method;
  std::vector<std::string> values;
  bool path_exists = false;
  const Node* node = find(root_, *segments, 0, values, method, path_exists);
  Context ctx{req, svc, std::nullopt};

  if (!node) {
    Response r;
    if (path_exists) {
      r = Response::error(405, "This method is not allowed here.");
      // Collect the methods of the path for Allow.
      std::vector<std::string> tmp;
      std::string allow;
      // Reruns the full match once for each of the five listed methods; HEAD and OPTIONS are never
      // listed. With GET and DELETE registered, Allow reads "GET, DELETE".
      for (const auto& m : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
        bool exists = false;
        tmp.clear();
        if (find(root_, *segments, 0, tmp, m, exists)) allow += allow.empty() ? m : std::string(", ") + m;
      }
      r.set_header("Allow", allow);
    } else if (fallback_ && !is_api_path(req.raw_path) && method == "GET") {
      r = fallback_(ctx);
    } else {
      r = Response::error(404, is_api_path(req.raw_path) ? "This address is not part of the API." : "Not found.");
    }
    r.log_path = req.raw_path;
    return r;
  }

  const Route& route = node->methods.find(method)->second;
  req.params.clear();
  // values holds one entry for each parameter node on the matched branch, in path order, so it
  // pairs by index with this route's param_names.
  for (std::size_t i = 0; i < route.param_names.size() && i < values.size(); ++i) {
    req.params.emplace_back(route.param_names[i], values[i]);
  }
  Response r;
  try {
    r = route.handler(ctx);
  } catch (const ApiError& e) {
    r = Response::error(e.status(), e.detail());
    for (const auto& [k, v] : e.headers) r.set_header(k, v);
  } catch (const store::StoreError& e) {
    core::log_error(std::string("store failure on ") + route.pattern + ": " + e.what());
    r = Response::error(e.kind() == store::StoreError::Kind::busy ? 503 : 500,
                        "Something went wrong on our side. Try again.");
  } catch (const std::exception& e) {
    core::log_error(std::string("unexpected failure on ") + route.pattern + ": " + e.what());
    r = Response::error(500, "Something went wrong on our side. Try again.");
  }
  r.log_path = route.options.log_pattern ? route.pattern : req.raw_path;
  return r;
}

Response Router::handle(Request& req, core::Services& svc) const {
  if (req.method == "OPTIONS" && is_api_path(req.raw_path)) {
    Response r = preflight(req, svc.config.cors_origins);
    r.log_path = req.raw_path;
    return r;
  }
  Response r = dispatch(req, svc);
  if (r.deferred) {
    // The answer written later gets what this one would have: CORS, no caching, the log path.
    r.deferred->add_finish([origins = svc.config.cors_origins, origin = std::string(req.header("origin")),
                            log_path = r.log_path, api = is_api_path(req.raw_path)](Response& out) {
      if (out.log_path.empty()) out.log_path = log_path;
      if (!api) return;
      Request probe;
      if (!origin.empty()) probe.headers.emplace_back("origin", origin);
      add_cors_headers(probe, out, origins);
      if (out.header("Cache-Control").empty()) out.set_header("Cache-Control", "no-store");
    });
    return r;
  }
  if (is_api_path(req.raw_path)) {
    add_cors_headers(req, r, svc.config.cors_origins);
    // Event streams never receive no-store here. Other API answers get no-store only when the
    // handler set no Cache-Control.
    if (r.header("Cache-Control").empty() && !r.events) r.set_header("Cache-Control", "no-store");
  }
  return r;
}

const RouteOptions* Router::options_of(const Request& req) const {
  auto segments = split_path(req.raw_path);
  if (!segments) return nullptr;
  std::vector<std::string> values;
  bool path_exists = false;
  std::string_view method = req.method == "HEAD" ? std::string_view("GET") : std::string_view(req.method);
  const Node* node = find(root_, *segments, 0, values, method, path_exists);
  // The pointer points into the route table and stays valid while no route is added.
  return node ? &node->methods.find(method)->second.options : nullptr;
}

bool Router::is_quick(const Request& req) const {
  const auto* o = options_of(req);
  return o && o->quick;
}

BodyPlan Router::body_plan(const Request& req) const {
  const auto* o = options_of(req);
  // An unmatched request gets the default plan: max_bytes 0 and the body kept in memory, which
  // means the server's default limit.
  if (!o) return {};
  return BodyPlan{o->max_body, o->body_to_file};
}

std::vector<std::string> Router::describe() const {
  std::vector<std::string> out;
  // Walks depth first: a node's methods, then its literal children in sorted key order, then its
  // parameter child. Because std::map is ordered, the output order is the same on every call.
  std::function<void(const Node&)> walk = [&](const Node& n) {
    for (const auto& [m, route] : n.methods) out.push_back(m + " " + route.pattern);
    for (const auto& [seg, child] : n.literal) walk(*child);
    if (n.param) walk(*n.param);
  };
  walk(root_);
  return out;
}

}  // namespace ztv::http
