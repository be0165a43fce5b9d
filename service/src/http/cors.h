// CORS for /api: the client may also run from the desktop shell's own local origin. Only the
// configured origins are answered, only for bearer-token JSON calls (no cookies, no credentials).
#pragma once

#include <string>
#include <vector>

#include "http/request.h"
#include "http/response.h"

namespace ztv::http {

[[nodiscard]] Response preflight(const Request& req, const std::vector<std::string>& allowed_origins);
void add_cors_headers(const Request& req, Response& res, const std::vector<std::string>& allowed_origins);

}  // namespace ztv::http
