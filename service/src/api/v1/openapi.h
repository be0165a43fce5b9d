// The public API's OpenAPI 3.1 document, built from the route table: each public route is
// registered once, with its operation (summary, parameters, request and answer schemas) beside
// its handler (add_route in public_api.h), and `openapi_document` collects those operations.
// Nothing is written twice, so the document cannot drift from what the service serves.
//
//   Doc d{.summary = "List posts", .params = {query_int("limit", 1, 100, 20, "…")}, .answer = list_of("Post")};
//   add_route(router, api, "GET", "/posts", d, handler);
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/object.hpp>


namespace ztv::api::v1 {

struct Param {
  std::string name;
  std::string in;  // "query" or "path"
  boost::json::object schema;
  bool required = false;
  std::string description;
};

struct Doc {
  std::string summary;
  std::string description;
  std::vector<Param> params;
  std::optional<boost::json::object> body;  // JSON request body schema
  int status = 200;
  std::string answer_text = "OK";
  boost::json::object answer;     // JSON answer schema
  std::vector<int> errors;        // besides 401 and 429, which every keyed route may answer
  bool keyed = true;
};

[[nodiscard]] std::shared_ptr<const boost::json::object> operation(const Doc& doc);

// One registered route of the public API: "GET", "/posts/{postId}" (below the prefix), its operation.
struct Operation {
  std::string method;
  std::string path;
  std::shared_ptr<const boost::json::object> operation;
};

// Schema shorthands.
[[nodiscard]] boost::json::object ref(const std::string& component);
[[nodiscard]] boost::json::object list_of(const std::string& component);
[[nodiscard]] Param query_int(const std::string& name, std::int64_t min, std::int64_t max, std::int64_t fallback,
                              const std::string& description);
[[nodiscard]] Param path_id(const std::string& name, const std::string& description);

// The document for the registered routes, served from `origin` + `prefix` ("/api/v1").
[[nodiscard]] boost::json::object openapi_document(const std::vector<Operation>& routes, const std::string& origin,
                                                   const std::string& prefix);

}  // namespace ztv::api::v1
