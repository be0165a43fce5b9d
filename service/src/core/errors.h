// ApiError and the helpers that raise it: a handler stops with `not_found()` or
// `invalid("email", "must be an e-mail address.")`, and the router answers the status with a JSON
// body `{"detail": …}`. Details are sentences for the user: they never carry internals.
#pragma once

#include <stdexcept>
#include <string>

#include "http/request.h"

namespace ztv {

class ApiError : public std::runtime_error {
 public:
  ApiError(int status, const std::string& detail) : std::runtime_error(detail), status_(status) {}
  [[nodiscard]] int status() const { return status_; }
  [[nodiscard]] const char* detail() const { return what(); }
  http::Fields headers;  // extra response headers (Retry-After, WWW-Authenticate, …)

 private:
  int status_;
};

[[noreturn]] void fail(int status, const std::string& detail);
[[noreturn]] void bad_request(const std::string& detail);                          // 400
[[noreturn]] void unauthorized(const std::string& detail = "Your session has expired. Please log in again.");  // 401
[[noreturn]] void payment_required(const std::string& detail);                     // 402
[[noreturn]] void forbidden(const std::string& detail = "Your role in this workspace does not allow this.");  // 403
[[noreturn]] void not_found(const std::string& detail = "Not found.");             // 404
[[noreturn]] void conflict(const std::string& detail);                             // 409
// 422 with a detail that starts with the field's name: "email must be an e-mail address."
[[noreturn]] void invalid(const std::string& field, const std::string& problem);  // 422
[[noreturn]] void too_many_requests(const std::string& detail, int retry_after_seconds);  // 429
[[noreturn]] void unavailable(const std::string& detail);                          // 503

}  // namespace ztv
