/*
 * Answers cross-origin requests against an exact list of allowed origins: preflight builds the
 * no-content answer to an OPTIONS check, and add_cors_headers marks ordinary answers.
 */
#include "http/cors.h"

#include <algorithm>

namespace ztv::http {
namespace {

bool allowed(const Request& req, const std::vector<std::string>& origins) {
  auto origin = req.header("origin");
  return !origin.empty() && std::find(origins.begin(), origins.end(), origin) != origins.end();
}

}  // namespace

Response preflight(const Request& req, const std::vector<std::string>& origins) {
  Response r = Response::no_content();
  if (allowed(req, origins)) {
    r.set_header("Access-Control-Allow-Origin", std::string(req.header("origin")));
    r.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
    r.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type");
    // Browsers may reuse this preflight answer for 600 seconds before asking again.
    r.set_header("Access-Control-Max-Age", "600");
  }
  // Set on every answer, allowed or not, because the answer's headers depend on the Origin header.
  r.set_header("Vary", "Origin");
  return r;
}

void add_cors_headers(const Request& req, Response& res, const std::vector<std::string>& origins) {
  if (allowed(req, origins)) res.set_header("Access-Control-Allow-Origin", std::string(req.header("origin")));
  res.set_header("Vary", "Origin");
}

}  // namespace ztv::http
