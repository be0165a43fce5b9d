/*
 * Builds Response values through named constructors, each of which fills the status, body and
 * headers for one kind of answer. It also provides header lookup and replacement that ignore case.
 */
#include "http/response.h"

#include <algorithm>
#include <cctype>

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

namespace ztv::http {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

Response Response::json(const boost::json::value& value, int status) {
  Response r;
  r.status = status;
  r.body = boost::json::serialize(value);
  r.headers.emplace_back("Content-Type", "application/json");
  return r;
}

Response Response::error(int status, std::string_view detail) {
  boost::json::object o;
  // Every error answer has the JSON shape {"detail": text} and carries the given status.
  o["detail"] = detail;
  return json(o, status);
}

Response Response::no_content() {
  Response r;
  // It has no body and no Content-Type header.
  r.status = 204;
  return r;
}

Response Response::text(std::string body, std::string content_type, int status) {
  Response r;
  r.status = status;
  r.body = std::move(body);
  r.headers.emplace_back("Content-Type", std::move(content_type));
  return r;
}

Response Response::file(std::string path, std::string content_type) {
  // The status stays 200 and file_offset and file_length keep their defaults, so the whole file is
  // the body.
  Response r;
  r.file_path = std::move(path);
  r.headers.emplace_back("Content-Type", std::move(content_type));
  return r;
}

Response Response::stream(std::shared_ptr<EventStream> events) {
  Response r;
  r.events = std::move(events);
  r.headers.emplace_back("Content-Type", "text/event-stream");
  r.headers.emplace_back("Cache-Control", "no-cache");
  r.headers.emplace_back("X-Accel-Buffering", "no");
  return r;
}

Response Response::later(std::shared_ptr<Deferred> deferred) {
  Response r;
  // Only the deferred handle is set. Status 200 and the empty headers are not the answer the
  // client finally gets.
  r.deferred = std::move(deferred);
  return r;
}

Response& Response::set_header(std::string name, std::string value) {
  // Replaces only the first header whose name matches without regard to case, and keeps that
  // header's original spelling. Appends a new header when none matches. Returns *this so calls can
  // be chained.
  for (auto& [k, v] : headers) {
    if (iequals(k, name)) {
      v = std::move(value);
      return *this;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

std::string_view Response::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (iequals(k, name)) return v;
  }
  return {};
}

}  // namespace ztv::http
