// Response: what a handler answers. A plain value; the HTTP layer writes it. Three kinds: a body in
// memory (the usual JSON), a file streamed from disk (`file_path`), or a server-sent event stream
// (`events`), which stays open until the client leaves or the service stops.
//
//   return Response::json({{"ok", true}});
//   return Response::error(422, "email must be an e-mail address.");
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/fwd.hpp>

#include "http/deferred.h"
#include "http/event_stream.h"
#include "http/request.h"

namespace ztv::http {

struct Response {
  int status = 200;
  Fields headers;
  std::string body;
  std::string file_path;                 // when set, the body is this file's content
  std::uint64_t file_offset = 0;         // with file_path: where the body starts in the file
  std::optional<std::uint64_t> file_length;  // with file_path: how many bytes (else to the end)
  std::shared_ptr<EventStream> events;   // when set, a server-sent event stream
  std::shared_ptr<Deferred> deferred;    // when set, the real answer comes later through it
  std::string log_path;                  // path for the request log; the router fills it

  [[nodiscard]] static Response json(const boost::json::value& value, int status = 200);
  [[nodiscard]] static Response error(int status, std::string_view detail);
  [[nodiscard]] static Response no_content();
  [[nodiscard]] static Response text(std::string body, std::string content_type, int status = 200);
  [[nodiscard]] static Response file(std::string path, std::string content_type);
  [[nodiscard]] static Response stream(std::shared_ptr<EventStream> events);
  [[nodiscard]] static Response later(std::shared_ptr<Deferred> deferred);

  Response& set_header(std::string name, std::string value);  // replaces an existing header
  [[nodiscard]] std::string_view header(std::string_view name) const;
};

}  // namespace ztv::http
