// The assistant connector: MCP's Streamable HTTP transport at /api/mcp, answered by the service
// itself. Stateless: every POST carries one JSON-RPC message and gets a JSON answer (no session,
// no event stream). The key comes in `?key=` (the connector address) or the usual headers, and
// each tool is one public API call made in process through the router, so the key check, the
// request budget, validation, plan limits and the duplicate guard apply exactly as over HTTP.
#include <algorithm>

#include <boost/json/array.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "api/v1/public_api.h"
#include "core/config.h"
#include "core/json_body.h"
#include "core/json_util.h"
#include "core/services.h"

namespace ztv::api::v1 {
namespace {

namespace json = boost::json;
using http::Response;

// Protocol versions accepted in the MCP-Protocol-Version header and in initialize. The first entry
// is the newest and is the one offered when a client asks for a version not listed: a request for
// "2023-01-01" is answered with "2025-11-25".
const std::vector<std::string> kVersions = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05", "2024-10-07"};

// The "required" key is left out when the list is empty, so a tool without arguments gets
// {"type":"object","properties":{}}.
json::object schema(json::object properties, json::array required = {}) {
  json::object o{{"type", "object"}, {"properties", std::move(properties)}};
  if (!required.empty()) o["required"] = std::move(required);
  return o;
}

// Names, descriptions and parameters as the tool server package offers them.
const json::array& tools() {
  // The list is a function-local static, built on the first tools/list and reused after that. Each
  // name here must match a branch in request_for. A name listed without a branch is reported as an
  // unknown tool with code -32602.
  static const json::array list{
      json::object{{"name", "whoami"},
                   {"description", "Confirm the API key works and show the workspace + plan."},
                   {"inputSchema", schema({})}},
      json::object{{"name", "list_brands"},
                   {"description",
                    "List the brands in the workspace (id, name, domain) — use a brand_id when creating posts."},
                   {"inputSchema", schema({})}},
      json::object{{"name", "list_accounts"},
                   {"description", "List connected social accounts (platform + handle + status)."},
                   {"inputSchema", schema({})}},
      json::object{{"name", "get_stats"},
                   {"description", "At-a-glance analytics: post counts by status, number of accounts and brands."},
                   {"inputSchema", schema({})}},
      json::object{{"name", "list_posts"},
                   {"description", "Recent posts, newest first. Optional status filter (published/scheduled/draft/failed)."},
                   {"inputSchema", schema({{"status", {{"type", "string"}, {"default", ""}}},
                                           {"limit", {{"type", "integer"}, {"default", 20}}}})}},
      json::object{{"name", "create_post"},
                   {"description",
                    "Create a social post.\n"
                    "caption: the post text.\n"
                    "platforms: networks such as x, linkedin, bluesky.\n"
                    "brand_id: optional brand scope (0 = whole workspace).\n"
                    "publish: true publishes now, otherwise a draft.\n"
                    "image_url: an optional public image address to attach.\n"
                    "scheduled_at: an optional ISO date-time to schedule instead of publishing now."},
                   {"inputSchema", schema({{"caption", {{"type", "string"}}},
                                           {"platforms", {{"type", "array"}, {"items", {{"type", "string"}}}}},
                                           {"brand_id", {{"type", "integer"}, {"default", 0}}},
                                           {"publish", {{"type", "boolean"}, {"default", false}}},
                                           {"image_url", {{"type", "string"}, {"default", ""}}},
                                           {"scheduled_at", {{"type", "string"}, {"default", ""}}}},
                                          json::array{"caption", "platforms"})}},
      json::object{{"name", "publish_post"},
                   {"description", "Publish an existing draft or scheduled post now, by its id."},
                   {"inputSchema", schema({{"post_id", {{"type", "integer"}}}}, json::array{"post_id"})}},
  };
  return list;
}

// Thrown by the argument readers, request_for and call_tool. handle turns it into a successful
// JSON-RPC result flagged isError, not a protocol error, so the message reaches the model as tool
// output.
struct BadArguments {
  std::string message;
};

// A missing or null argument gives empty text, which callers read as "not given". Any other
// non-string value is refused.
std::string arg_text(const json::object& args, const char* name) {
  auto* v = args.if_contains(name);
  if (!v || v->is_null()) return {};
  if (!v->is_string()) throw BadArguments{std::string(name) + " must be text."};
  return std::string(v->as_string());
}

// Takes int64, uint64 up to INT64_MAX, and doubles without a fraction. For example, 20.0 gives 20
// and 20.5 is refused. A missing or null argument gives the fallback.
std::int64_t arg_int(const json::object& args, const char* name, std::int64_t fallback) {
  auto* v = args.if_contains(name);
  if (!v || v->is_null()) return fallback;
  if (v->is_int64()) return v->as_int64();
  if (v->is_uint64() && v->as_uint64() <= INT64_MAX) return static_cast<std::int64_t>(v->as_uint64());
  if (v->is_double() && v->as_double() == static_cast<double>(static_cast<std::int64_t>(v->as_double())))
    return static_cast<std::int64_t>(v->as_double());
  throw BadArguments{std::string(name) + " must be a whole number."};
}

// A missing or null argument counts as false. The string "true" is refused.
bool arg_bool(const json::object& args, const char* name) {
  auto* v = args.if_contains(name);
  if (!v || v->is_null()) return false;
  if (!v->is_bool()) throw BadArguments{std::string(name) + " must be true or false."};
  return v->as_bool();
}

// One in-process request: an HTTP method, a target below the public prefix with any query string,
// and a body (empty for GETs).
struct Call {
  std::string method, target, body;
};

// One public API request per tool, shaped as the tool server package sends it.
std::optional<Call> request_for(const std::string& tool, const json::object& args) {
  const std::string base = kPrefix;
  if (tool == "whoami") return Call{"GET", base + "/me", ""};
  if (tool == "list_brands") return Call{"GET", base + "/brands", ""};
  if (tool == "list_accounts") return Call{"GET", base + "/accounts", ""};
  if (tool == "get_stats") return Call{"GET", base + "/stats", ""};
  if (tool == "list_posts") {
    auto status = arg_text(args, "status");
    // Only one query parameter is sent. With status "published" the target is
    // /posts?status=published and no limit is sent. With no status it becomes /posts?limit=20, or
    // the given limit.
    if (!status.empty()) return Call{"GET", base + "/posts?status=" + http::percent_encode(status), ""};
    return Call{"GET", base + "/posts?limit=" + std::to_string(arg_int(args, "limit", 20)), ""};
  }
  if (tool == "create_post") {
    // A missing caption is sent as empty text, and the posts route refuses it, since its reader
    // needs at least one character.
    json::object body{{"caption", arg_text(args, "caption")}};
    auto* platforms = args.if_contains("platforms");
    // The array is passed on as given. Checks on each network id happen in the posts route.
    if (!platforms || !platforms->is_array()) throw BadArguments{"platforms must be a list of network ids."};
    body["platforms"] = *platforms;
    body["publish"] = arg_bool(args, "publish");
    // A brand_id of 0 or none is left out, matching the API, where it means the whole workspace.
    if (auto brand = arg_int(args, "brand_id", 0); brand != 0) body["brand_id"] = brand;
    if (auto image = arg_text(args, "image_url"); !image.empty()) body["image_url"] = image;
    if (auto at = arg_text(args, "scheduled_at"); !at.empty()) body["scheduled_at"] = at;
    return Call{"POST", base + "/posts", json::serialize(body)};
  }
  if (tool == "publish_post") {
    auto* id = args.if_contains("post_id");
    // Presence is checked first. Otherwise arg_int's fallback of 0 would build /posts/0/publish.
    if (!id || id->is_null()) throw BadArguments{"post_id is required."};
    return Call{"POST", base + "/posts/" + std::to_string(arg_int(args, "post_id", 0)) + "/publish", "{}"};
  }
  return std::nullopt;
}

// An MCP tool result with a single text block. isError is set only for failures.
json::object text_result(std::string text, bool error) {
  json::object r{{"content", json::array{json::object{{"type", "text"}, {"text", std::move(text)}}}}};
  if (error) r["isError"] = true;
  return r;
}

// Unknown tool names throw std::invalid_argument, which handle answers with -32602. Argument
// problems throw BadArguments instead.
json::object call_tool(Context& ctx, PublicApi& api, const std::string& key, const json::object& params) {
  auto* name = params.if_contains("name");
  if (!name || !name->is_string()) throw BadArguments{"name is required."};
  json::object args;
  if (auto* a = params.if_contains("arguments"); a && a->is_object()) args = a->as_object();
  auto call = request_for(std::string(name->as_string()), args);
  if (!call) throw std::invalid_argument("Unknown tool: " + std::string(name->as_string()));

  auto req = http::Request::make(call->method, call->target, call->body,
                                 {{"x-api-key", key}, {"content-type", "application/json"}});
  // The inner request takes the outer client's address, so router checks that read the address see
  // the same client as the connector call.
  req.remote_address = ctx.req.remote_address;
  auto res = api.router.handle(req, api.svc);
  // For failures, the text is the "detail" sentence when the body is a JSON object that has one,
  // and the raw body otherwise. For example, a 422 with {"detail":"platforms lists \"x\" twice."}
  // gives just that sentence with isError. On success, the raw JSON body becomes the text.
  if (res.status >= 400) {
    boost::system::error_code ec;
    auto v = json::parse(res.body, ec);
    std::string detail;
    if (!ec && v.is_object() && v.as_object().contains("detail") && v.at("detail").is_string())
      detail = std::string(v.at("detail").as_string());
    return text_result(detail.empty() ? res.body : detail, true);
  }
  return text_result(res.body, false);
}

// Builds the envelope with jsonrpc and the echoed id, then merges in the payload's keys ("result"
// or "error").
Response rpc_answer(const json::value& id, json::object payload) {
  json::object o{{"jsonrpc", "2.0"}, {"id", id}};
  for (auto& [k, v] : payload) o[k] = std::move(v);
  return Response::json(o);
}

// JSON-RPC errors go out with HTTP 200 unless a caller passes another status. handle passes 400
// for transport-level problems.
Response rpc_error(const json::value& id, int code, const std::string& message, int status = 200) {
  auto r = rpc_answer(id, {{"error", {{"code", code}, {"message", message}}}});
  r.status = status;
  return r;
}

bool origin_allowed(const Context& ctx, std::string_view origin) {
  const auto& c = ctx.svc.config;
  if (origin == c.origin()) return true;
  if (std::find(c.cors_origins.begin(), c.cors_origins.end(), origin) != c.cors_origins.end()) return true;
  auto extra = c.setting("mcp-allowed-origins").value_or("");
  std::size_t i = 0;
  // The <= bound lets the text after the last comma be checked. An empty setting runs once with an
  // empty item, which is skipped. Setting i to end + 1 past the size ends the loop.
  while (i <= extra.size()) {
    auto end = extra.find(',', i);
    if (end == std::string::npos) end = extra.size();
    auto item = core::trim(std::string_view(extra).substr(i, end - i));
    if (!item.empty() && item == origin) return true;
    i = end + 1;
  }
  return false;
}

Response handle(Context& ctx, PublicApi& api) {
  // A page of another site must not drive the connector from a visitor's browser.
  if (auto origin = ctx.req.header("origin"); !origin.empty() && !origin_allowed(ctx, origin))
    return Response::error(403, "This origin may not use the Zentrova connector.");
  // A missing header is accepted. A version that is sent but not listed gets 400 with a null id.
  if (auto v = ctx.req.header("mcp-protocol-version");
      !v.empty() && std::find(kVersions.begin(), kVersions.end(), v) == kVersions.end())
    return rpc_error(nullptr, -32600, "Unsupported MCP-Protocol-Version: " + std::string(v), 400);

  // The key is found and checked before the body is read, so key problems come before parse
  // errors. The result is discarded because each tool call checks the key again inside the router.
  auto key = presented_key(ctx, true);
  (void)authenticate_key(ctx, key);

  boost::system::error_code ec;
  auto msg = json::parse(ctx.req.body, ec);
  // No id can be read from a broken body or a batch array, so these errors carry a null id.
  if (ec) return rpc_error(nullptr, -32700, "Parse error", 400);
  if (!msg.is_object()) return rpc_error(nullptr, -32600, "Send one JSON-RPC message per request.", 400);
  const auto& m = msg.as_object();
  auto* method = m.if_contains("method");
  auto* id = m.if_contains("id");
  // Notifications and answers to our (never sent) requests need no reply.
  if (!method || !id) {
    // The 202 carries an empty body. A message whose id is JSON null still has an "id" key, so it
    // is treated as a request.
    auto r = Response::text("", "application/json", 202);
    return r;
  }
  // The id is echoed even when the method is malformed.
  if (!method->is_string()) return rpc_error(*id, -32600, "method must be text.", 400);
  std::string name(method->as_string());
  json::object params;
  // params that are missing or not an object are treated as empty, so a tools/call without params
  // fails with "name is required."
  if (auto* p = m.if_contains("params"); p && p->is_object()) params = p->as_object();

  // The answer echoes the asked version if it is listed, and otherwise the newest. listChanged is
  // false because the tool list is static.
  if (name == "initialize") {
    std::string asked;
    if (auto* v = params.if_contains("protocolVersion"); v && v->is_string()) asked = std::string(v->as_string());
    bool known = std::find(kVersions.begin(), kVersions.end(), asked) != kVersions.end();
    return rpc_answer(*id, {{"result",
                             {{"protocolVersion", known ? asked : kVersions.front()},
                              {"capabilities", {{"tools", {{"listChanged", false}}}}},
                              {"serverInfo", {{"name", "Zentrova"}, {"version", "1.4.1"}}},
                              {"instructions",
                               "Tools act on one Zentrova workspace with its API key. Confirm with the user before "
                               "publishing."}}}});
  }
  if (name == "ping") return rpc_answer(*id, {{"result", json::object()}});
  if (name == "tools/list") return rpc_answer(*id, {{"result", {{"tools", tools()}}}});
  // BadArguments becomes a tool result with isError. An unknown tool becomes a -32602 error.
  // Failures from the public route come back as statuses handled inside call_tool.
  if (name == "tools/call") {
    try {
      return rpc_answer(*id, {{"result", call_tool(ctx, api, key, params)}});
    } catch (const BadArguments& e) {
      return rpc_answer(*id, {{"result", text_result("Invalid arguments: " + e.message, true)}});
    } catch (const std::invalid_argument& e) {
      return rpc_error(*id, -32602, e.what());
    }
  }
  // Any other method gets -32601 with HTTP 200.
  return rpc_error(*id, -32601, "Method not found: " + name);
}

}  // namespace

// POST is served here. GET and DELETE share a refusal that answers 405 with an Allow: POST header.
void register_mcp_route(http::Router& r, const std::shared_ptr<PublicApi>& api) {
  // The key may sit in the address, so the log shows the pattern only (it never shows queries).
  r.post("/api/mcp", [api](Context& ctx) { return handle(ctx, *api); }, {.log_pattern = true});
  // No server-initiated stream: a GET is refused, as the transport allows.
  auto refuse = [](Context&) {
    auto res = Response::error(405, "This connector answers POST requests only.");
    res.set_header("Allow", "POST");
    return res;
  };
  r.get("/api/mcp", refuse, {.log_pattern = true});
  r.del("/api/mcp", refuse, {.log_pattern = true});
}

}  // namespace ztv::api::v1
