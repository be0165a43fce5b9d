/*
 * Merges JSON objects key by key, parses text into an object without throwing, and turns values
 * back into JSON text.
 */
#include "core/json_util.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace ztv::core {

void deep_merge(boost::json::object& target, const boost::json::object& patch) {
  for (const auto& [key, value] : patch) {
    auto it = target.find(key);
    // Recursion needs objects on both sides; e.g. patch {"a":[1]} over {"a":[0,2]} gives
    // {"a":[1]}, and an object over a scalar replaces the scalar.
    if (value.is_object() && it != target.end() && it->value().is_object()) {
      deep_merge(it->value().as_object(), value.as_object());
    } else {
      target[key] = value;
    }
  }
}

boost::json::object parse_object(std::string_view text) {
  boost::system::error_code ec;
  auto v = boost::json::parse(text, ec);
  if (ec || !v.is_object()) return {};
  return std::move(v.as_object());
}

std::string to_json(const boost::json::value& value) { return boost::json::serialize(value); }

}  // namespace ztv::core
