// Router: the service's route table, built explicitly at start-up (one registration function per
// resource family) and matched per request. Patterns are paths with `{name}` parameters; at every
// step a literal segment wins over a parameter, so `/notifications/read` beats
// `/notifications/{id}` whatever the registration order.
//
//   router.get("/api/workspaces/{workspaceId}/settings", get_settings);
//   router.add("DELETE", "/api/workspaces/{workspaceId}/notifications/read", delete_read);
//
// `handle` turns a Request into a Response: it matches, runs the handler, maps ApiError to its
// status with `{"detail": …}`, answers 404/405 for unknown paths and methods, and never lets an
// unexpected exception escape (500 with a generic detail, logged).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "http/request.h"
#include "http/response.h"

namespace ztv::http {

using Handler = std::function<Response(Context&)>;

struct RouteOptions {
  // Log the pattern instead of the path, for routes whose path carries a secret (a token).
  bool log_pattern = false;
  // Answers from the store alone, quickly (no outside calls, no password hashing, no long
  // writes): the server may run it on its network thread instead of handing it to the pool.
  bool quick = false;
  // Largest body this route takes (0: the server's default).
  std::size_t max_body = 0;
  // The body goes to a temporary file (Request::body_file) instead of memory.
  bool body_to_file = false;
};

class Router {
 public:
  void add(std::string_view method, std::string_view pattern, Handler handler, RouteOptions options = {});
  void get(std::string_view pattern, Handler h, RouteOptions o = {}) { add("GET", pattern, std::move(h), o); }
  void post(std::string_view pattern, Handler h, RouteOptions o = {}) { add("POST", pattern, std::move(h), o); }
  void put(std::string_view pattern, Handler h, RouteOptions o = {}) { add("PUT", pattern, std::move(h), o); }
  void patch(std::string_view pattern, Handler h, RouteOptions o = {}) { add("PATCH", pattern, std::move(h), o); }
  void del(std::string_view pattern, Handler h, RouteOptions o = {}) { add("DELETE", pattern, std::move(h), o); }

  // Answers GET and HEAD requests outside /api that no route matches (the client's files).
  void set_fallback(Handler handler) { fallback_ = std::move(handler); }

  [[nodiscard]] Response handle(Request& request, core::Services& services) const;

  // True when the request goes to a route registered as `quick`.
  [[nodiscard]] bool is_quick(const Request& request) const;
  // The body limit and destination of the route the request goes to.
  [[nodiscard]] BodyPlan body_plan(const Request& request) const;

  // Route patterns, "METHOD pattern", in a stable order (for tests and the start-up log).
  [[nodiscard]] std::vector<std::string> describe() const;

 private:
  struct Route {
    Handler handler;
    std::vector<std::string> param_names;
    std::string pattern;
    RouteOptions options;
  };
  struct Node {
    std::map<std::string, std::unique_ptr<Node>, std::less<>> literal;
    std::unique_ptr<Node> param;
    std::map<std::string, Route, std::less<>> methods;
  };
  const Node* find(const Node& node, const std::vector<std::string>& segments, std::size_t i,
                   std::vector<std::string>& values, std::string_view method, bool& path_exists) const;
  Response dispatch(Request& request, core::Services& services) const;
  [[nodiscard]] const RouteOptions* options_of(const Request& request) const;

  Node root_;
  Handler fallback_;
};

}  // namespace ztv::http
