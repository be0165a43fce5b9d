/*
 * Each helper builds an ApiError carrying its status and throws it, so none of them returns; two
 * of them add a response header before throwing.
 */
#include "core/errors.h"

namespace ztv {

void fail(int status, const std::string& detail) { throw ApiError(status, detail); }
void bad_request(const std::string& detail) { fail(400, detail); }
void unauthorized(const std::string& detail) {
  ApiError e(401, detail);
  // Every 401 also carries a Bearer challenge header next to the detail.
  e.headers.emplace_back("WWW-Authenticate", "Bearer");
  throw e;
}
void payment_required(const std::string& detail) { fail(402, detail); }
void forbidden(const std::string& detail) { fail(403, detail); }
void not_found(const std::string& detail) { fail(404, detail); }
void conflict(const std::string& detail) { fail(409, detail); }
void invalid(const std::string& field, const std::string& problem) {
  std::string detail;
  detail.reserve(field.size() + problem.size() + 1);
  // The field name leads the detail, joined by one space: invalid("name", "is required.") gives
  // "name is required."
  detail.append(field).append(1, ' ').append(problem);
  fail(422, detail);
}
void too_many_requests(const std::string& detail, int retry_after_seconds) {
  ApiError e(429, detail);
  // The header value is the whole number of seconds as text, so 30 becomes "30".
  e.headers.emplace_back("Retry-After", std::to_string(retry_after_seconds));
  throw e;
}
void unavailable(const std::string& detail) { fail(503, detail); }

}  // namespace ztv
