// Small JSON helpers shared by families: deep merge (objects merge key by key, everything else —
// lists included — replaces), and reading a JSON text column without ever throwing.
#pragma once

#include <string_view>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

namespace ztv::core {

void deep_merge(boost::json::object& target, const boost::json::object& patch);
// The object in `text`, or an empty object when the text is empty or not an object.
[[nodiscard]] boost::json::object parse_object(std::string_view text);
[[nodiscard]] std::string to_json(const boost::json::value& value);

}  // namespace ztv::core
