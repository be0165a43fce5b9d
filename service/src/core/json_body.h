// JsonBody: typed readers for a JSON request body. Every problem becomes a 422 whose detail names
// the field ("email is required.", "name must be at most 120 characters."); a body that is not
// JSON at all is a 400. Nothing here can turn bad input into a 500.
//
//   auto body = JsonBody::parse(ctx);
//   auto name = body.text("name", {.max = 120, .min = 1});
//   auto when = body.optional_text("scheduled_at");
//   auto ids  = body.id_list("brand_ids");
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "core/context.h"

namespace ztv::core {

struct TextRule {
  std::size_t max = 2000;  // characters (UTF-8 code points)
  std::size_t min = 0;     // after trimming; 1 makes blank text count as missing
  bool trim = true;
};

struct IntRule {
  std::int64_t min = INT64_MIN;
  std::int64_t max = INT64_MAX;
};

class JsonBody {
 public:
  explicit JsonBody(boost::json::object object) : obj_(std::move(object)) {}
  // The request body as a JSON object; an empty body counts as `{}`.
  [[nodiscard]] static JsonBody parse(const Context& ctx);
  [[nodiscard]] static JsonBody parse(std::string_view body);

  [[nodiscard]] bool has(std::string_view field) const;  // present and not null

  [[nodiscard]] std::string text(std::string_view field, TextRule rule = {}) const;
  [[nodiscard]] std::optional<std::string> optional_text(std::string_view field, TextRule rule = {}) const;
  [[nodiscard]] std::int64_t integer(std::string_view field, IntRule rule = {}) const;
  [[nodiscard]] std::optional<std::int64_t> optional_integer(std::string_view field, IntRule rule = {}) const;
  [[nodiscard]] bool boolean(std::string_view field) const;
  [[nodiscard]] std::optional<bool> optional_boolean(std::string_view field) const;
  [[nodiscard]] const boost::json::object& object(std::string_view field) const;
  [[nodiscard]] const boost::json::object* optional_object(std::string_view field) const;
  [[nodiscard]] const boost::json::array& array(std::string_view field, std::size_t max_items = 1000) const;
  [[nodiscard]] const boost::json::array* optional_array(std::string_view field, std::size_t max_items = 1000) const;
  [[nodiscard]] std::vector<std::int64_t> id_list(std::string_view field, std::size_t max_items = 1000) const;
  // A text that must be one of `allowed`.
  [[nodiscard]] std::string choice(std::string_view field, const std::vector<std::string>& allowed) const;
  [[nodiscard]] std::optional<std::string> optional_choice(std::string_view field,
                                                           const std::vector<std::string>& allowed) const;

  [[nodiscard]] const boost::json::object& raw() const { return obj_; }

 private:
  [[nodiscard]] const boost::json::value* find(std::string_view field) const;
  boost::json::object obj_;
};

// Checks one JSON value the way JsonBody checks a field (for nested objects).
[[nodiscard]] std::string check_text(const boost::json::value& v, const std::string& field, TextRule rule);
[[nodiscard]] std::size_t utf8_length(std::string_view text);
[[nodiscard]] bool valid_utf8(std::string_view text);
[[nodiscard]] std::string trim(std::string_view text);
[[nodiscard]] bool looks_like_email(std::string_view text);
[[nodiscard]] std::string lower(std::string_view text);

}  // namespace ztv::core
