// The public API's OpenAPI 3.1 document, built from the route table: each public route registers
// its operation (summary, parameters, request and answer schemas) beside its handler, and
// `openapi_document` collects those of the routes under /api/v1. Nothing is written twice, so the
// document cannot drift from what the service serves.
//
//   Doc d{.summary = "List posts", .params = {query_int("limit", 1, 100, 20, "…")}, .answer = list_of("Post")};
//   router.get("/api/v1/posts", handler, {.operation = operation(d)});
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "http/router.h"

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

// Schema shorthands.
[[nodiscard]] boost::json::object ref(const std::string& component);
[[nodiscard]] boost::json::object list_of(const std::string& component);
[[nodiscard]] Param query_int(const std::string& name, std::int64_t min, std::int64_t max, std::int64_t fallback,
                              const std::string& description);
[[nodiscard]] Param path_id(const std::string& name, const std::string& description);

// The document for the routes under `prefix` ("/api/v1"), served from `origin` + prefix.
[[nodiscard]] boost::json::object openapi_document(const http::Router& router, const std::string& origin,
                                                   const std::string& prefix);

}  // namespace ztv::api::v1
