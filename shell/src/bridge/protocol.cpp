/*
 * Converts between the bridge's JSON wire text and host values. parse_bridge_request validates a
 * page message field by field and returns either a BridgeRequest or an error text beginning
 * "invalid message:". The encoders produce reply JSON and callback scripts that are evaluated in
 * the page.
 */
#include "bridge/protocol.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace ztv {

ParsedRequest parse_bridge_request(std::string_view message) {
  boost::system::error_code ec;
  boost::json::value root = boost::json::parse(message, ec);
  if (ec) return std::string("invalid message: ") + ec.message();
  if (!root.is_object()) return std::string("invalid message: not an object");
  auto& object = root.get_object();

  BridgeRequest request;
  const auto* cmd = object.if_contains("cmd");
  if (cmd == nullptr || !cmd->is_string() || cmd->get_string().empty()) {
    return std::string("invalid message: missing command name");
  }
  request.command = std::string(cmd->get_string());

  // An absent or null args leaves an empty object; any other non-object value rejects the whole
  // message.
  if (const auto* args = object.if_contains("args"); args != nullptr && !args->is_null()) {
    if (!args->is_object()) return std::string("invalid message: arguments must be an object");
    request.args = args->get_object();
  }
  if (const auto* headers = object.if_contains("headers"); headers != nullptr && !headers->is_null()) {
    if (!headers->is_object()) return std::string("invalid message: headers must be an object");
    // A single non-text header value rejects the whole message, not just that header.
    for (const auto& [name, value] : headers->get_object()) {
      if (!value.is_string()) return std::string("invalid message: header values must be texts");
      request.headers.emplace(std::string(name), std::string(value.get_string()));
    }
  }
  // A missing or non-string key is not an error. It stays empty, and the dispatcher never treats
  // an empty key as trusted.
  if (const auto* key = object.if_contains("key"); key != nullptr && key->is_string()) {
    request.key = std::string(key->get_string());
  }
  return request;
}

std::string encode_bridge_reply(bool ok, const boost::json::value& value) {
  boost::json::object reply;
  reply["ok"] = ok;
  reply["value"] = value;
  return boost::json::serialize(reply);
}

std::string to_script_literal(const boost::json::value& value) {
  const std::string json = boost::json::serialize(value);
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    // U+2028 / U+2029 are E2 80 A8 / E2 80 A9 in UTF-8; they end a line in older script parsers.
    if (static_cast<unsigned char>(json[i]) == 0xE2 && i + 2 < json.size() &&
        static_cast<unsigned char>(json[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(json[i + 2]) == 0xA8 || static_cast<unsigned char>(json[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(json[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    out += json[i];
  }
  return out;
}

std::string encode_callback_script(std::uint32_t callback_id, const boost::json::value& value) {
  // The call is guarded by checking the global first, so a page without the bridge ignores the
  // callback instead of throwing.
  return "window.__MOLVEN_INTERNALS__&&window.__MOLVEN_INTERNALS__.__callback(" +
         std::to_string(callback_id) + "," + to_script_literal(value) + ");";
}

}  // namespace ztv
