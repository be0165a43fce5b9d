// Request: the parsed HTTP request a handler sees. A plain value: no socket and no Beast types, so
// handlers and the router are testable in-process.
//
//   Request req = Request::make("GET", "/api/workspaces?limit=5");
//   req.query_value("limit");   // "5"
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ztv::http {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;      // upper case: GET, POST, …
  std::string target;      // request target exactly as received (path and query)
  std::string raw_path;    // path part of the target, still percent-encoded
  Fields query;            // decoded query values in order ("a+b" decodes to "a b")
  Fields headers;          // names in lower case
  std::string body;
  // For routes that take their body on disk (uploads): the temporary file holding it, removed
  // once the answer is written; `body` is then empty.
  std::string body_file;
  std::string remote_address;
  Fields params;           // path parameters, filled by the router

  // Parses `target` into raw_path and query. False when the target is not an origin-form path.
  [[nodiscard]] bool parse_target();
  // Builds a request in tests and tools; the target is parsed.
  [[nodiscard]] static Request make(std::string method, std::string target, std::string body = {},
                                    Fields headers = {});

  [[nodiscard]] std::optional<std::string> query_value(std::string_view name) const;
  // Empty when absent. Names are compared case-insensitively.
  [[nodiscard]] std::string_view header(std::string_view name) const;
  [[nodiscard]] std::string_view param(std::string_view name) const;
};

// How the server takes a request's body, decided once its headers are read.
struct BodyPlan {
  std::size_t max_bytes = 0;  // 0: the server's default
  bool to_file = false;
};

// Percent-decodes `text`; `plus_is_space` for form and query values. nullopt on a bad escape.
[[nodiscard]] std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space = false);
// Decodes an application/x-www-form-urlencoded body (also used for query strings).
[[nodiscard]] Fields parse_form(std::string_view body);
[[nodiscard]] std::string percent_encode(std::string_view text);

}  // namespace ztv::http
