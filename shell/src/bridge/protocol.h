// The bridge's wire format between the page and the host.
//
// Page → host: one JSON text per call,
//   {"cmd": "plugin:shell|open", "args": {...}, "headers": {"name": "value"}, "key": "..."}
// Host → page reply: {"ok": true, "value": <result>} or {"ok": false, "value": <error>}.
// Host → page callback: a script calling the bridge's private callback hook with the id and one
// JSON value, written so that no value can break out of its literal.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace ztv {

struct BridgeRequest {
  std::string command;
  boost::json::object args;
  std::map<std::string, std::string> headers;
  std::string key;
};

// A parsed request, or the text of why the message is not one.
using ParsedRequest = std::variant<BridgeRequest, std::string>;

[[nodiscard]] ParsedRequest parse_bridge_request(std::string_view message);

std::string encode_bridge_reply(bool ok, const boost::json::value& value);

// JSON text safe to embed as a JavaScript expression (U+2028 and U+2029 escaped).
std::string to_script_literal(const boost::json::value& value);

std::string encode_callback_script(std::uint32_t callback_id, const boost::json::value& value);

}  // namespace ztv
