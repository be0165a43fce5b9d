/*
 * Reads a request's JSON object and checks its fields, so handlers get plain values back. Each
 * problem becomes a 422 naming the field through the error helpers, or a 400 for unparseable JSON.
 * parse runs once; each accessor then looks its field up with find, where null counts as absent.
 * The required forms wrap the optional ones and add "is required." when nothing is there. Text
 * lengths are counted in UTF-8 characters, not bytes.
 */
#include "core/json_body.h"

#include <boost/json/parse.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/errors.h"

namespace ztv::core {

// Counts every byte that is not a continuation byte (10xxxxxx), so "héllo", six bytes, counts as
// 5.
std::size_t utf8_length(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte's top bits give the number of continuation bytes: 0xxxxxxx gives 0, 110xxxxx
    // gives 1, 1110xxxx gives 2 and 11110xxx gives 3. Any other lead byte (99) fails. For é, C3
    // A9: C3 gives 1, and A9 must then be a continuation byte.
    std::size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 99;
    // A sequence whose continuation bytes would run past the end fails.
    if (n == 99 || i + n >= s.size() + (n == 0 ? 1 : 0)) {
      if (n == 99 || i + n >= s.size()) return false;
    }
    for (std::size_t k = 1; k <= n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n + 1;
  }
  return true;
}

std::string trim(std::string_view text) {
  auto not_space = [](unsigned char c) { return !std::isspace(c); };
  auto b = std::find_if(text.begin(), text.end(), not_space);
  auto e = std::find_if(text.rbegin(), text.rend(), not_space).base();
  // Input that is all spaces leaves b at or past e and gives an empty string.
  return b < e ? std::string(b, e) : std::string();
}

std::string lower(std::string_view text) {
  std::string out(text);
  // Works byte by byte, so only single-byte letters change case.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool looks_like_email(std::string_view s) {
  auto at = s.find('@');
  if (at == std::string_view::npos || at == 0 || at != s.rfind('@') || s.size() > 254) return false;
  auto domain = s.substr(at + 1);
  auto dot = domain.find('.');
  // The domain needs a dot that is not its first character, and it may not end in a dot, so
  // "a@.com" and "a@com." fail. An empty domain has no dot, so back() is never reached on it.
  if (dot == std::string_view::npos || dot == 0 || domain.back() == '.') return false;
  return std::none_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) || c < 0x20; });
}

JsonBody JsonBody::parse(const Context& ctx) { return parse(ctx.req.body); }

JsonBody JsonBody::parse(std::string_view body) {
  // A blank body reads as an empty object, so every field is absent instead of the parse failing.
  if (trim(body).empty()) return JsonBody(boost::json::object{});
  boost::system::error_code ec;
  boost::json::parse_options opts;
  // Nesting deeper than 64 levels fails the parse and so becomes the 400.
  opts.max_depth = 64;
  auto v = boost::json::parse(body, ec, {}, opts);
  if (ec) bad_request("The request body is not valid JSON.");
  if (!v.is_object()) fail(422, "The request body must be a JSON object.");
  return JsonBody(std::move(v.as_object()));
}

const boost::json::value* JsonBody::find(std::string_view field) const {
  auto it = obj_.find(field);
  // An explicit null counts as absent: with {"name": null}, text("name") raises "name is
  // required."
  if (it == obj_.end() || it->value().is_null()) return nullptr;
  return &it->value();
}

bool JsonBody::has(std::string_view field) const { return find(field) != nullptr; }

std::string check_text(const boost::json::value& v, const std::string& field, TextRule rule) {
  if (!v.is_string()) invalid(field, "must be text.");
  std::string_view raw(v.as_string().data(), v.as_string().size());
  // The rule decides whether to trim; the trimmed text is what gets measured and returned.
  std::string s = rule.trim ? trim(raw) : std::string(raw);
  // When a minimum is set, blank text gets "is required." instead of a length message.
  if (rule.min > 0 && s.empty()) invalid(field, "is required.");
  auto len = utf8_length(s);
  if (len < rule.min) invalid(field, "must be at least " + std::to_string(rule.min) + " characters.");
  if (len > rule.max) invalid(field, "must be at most " + std::to_string(rule.max) + " characters.");
  return s;
}

std::string JsonBody::text(std::string_view field, TextRule rule) const {
  const auto* v = find(field);
  if (!v) invalid(std::string(field), "is required.");
  return check_text(*v, std::string(field), rule);
}

std::optional<std::string> JsonBody::optional_text(std::string_view field, TextRule rule) const {
  const auto* v = find(field);
  if (!v) return std::nullopt;
  return check_text(*v, std::string(field), rule);
}

std::optional<std::int64_t> JsonBody::optional_integer(std::string_view field, IntRule rule) const {
  const auto* v = find(field);
  if (!v) return std::nullopt;
  std::int64_t n = 0;
  // Accepts int64, uint64 up to INT64_MAX, and doubles with no fraction under 9e15 in magnitude.
  // So 3.0 gives 3, while 2.5 and "3" fail.
  if (v->is_int64()) n = v->as_int64();
  else if (v->is_uint64() && v->as_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
    n = static_cast<std::int64_t>(v->as_uint64());
  else if (v->is_double() && v->as_double() == static_cast<double>(static_cast<std::int64_t>(v->as_double())) &&
           std::abs(v->as_double()) < 9e15)
    n = static_cast<std::int64_t>(v->as_double());
  else
    invalid(std::string(field), "must be a whole number.");
  // Range messages name the bound, e.g. "count must be at least 1."
  if (n < rule.min) invalid(std::string(field), "must be at least " + std::to_string(rule.min) + ".");
  if (n > rule.max) invalid(std::string(field), "must be at most " + std::to_string(rule.max) + ".");
  return n;
}

std::int64_t JsonBody::integer(std::string_view field, IntRule rule) const {
  auto n = optional_integer(field, rule);
  if (!n) invalid(std::string(field), "is required.");
  return *n;
}

std::optional<bool> JsonBody::optional_boolean(std::string_view field) const {
  const auto* v = find(field);
  if (!v) return std::nullopt;
  if (!v->is_bool()) invalid(std::string(field), "must be true or false.");
  return v->as_bool();
}

bool JsonBody::boolean(std::string_view field) const {
  auto b = optional_boolean(field);
  if (!b) invalid(std::string(field), "is required.");
  return *b;
}

const boost::json::object* JsonBody::optional_object(std::string_view field) const {
  const auto* v = find(field);
  if (!v) return nullptr;
  if (!v->is_object()) invalid(std::string(field), "must be an object.");
  return &v->as_object();
}

const boost::json::object& JsonBody::object(std::string_view field) const {
  const auto* o = optional_object(field);
  if (!o) invalid(std::string(field), "is required.");
  return *o;
}

const boost::json::array* JsonBody::optional_array(std::string_view field, std::size_t max_items) const {
  const auto* v = find(field);
  if (!v) return nullptr;
  if (!v->is_array()) invalid(std::string(field), "must be a list.");
  // The item count is checked before any item is read.
  if (v->as_array().size() > max_items)
    invalid(std::string(field), "must hold at most " + std::to_string(max_items) + " items.");
  return &v->as_array();
}

const boost::json::array& JsonBody::array(std::string_view field, std::size_t max_items) const {
  const auto* a = optional_array(field, max_items);
  if (!a) invalid(std::string(field), "is required.");
  return *a;
}

std::vector<std::int64_t> JsonBody::id_list(std::string_view field, std::size_t max_items) const {
  std::vector<std::int64_t> out;
  const auto* a = optional_array(field, max_items);
  if (!a) return out;
  // Each item must be a positive integer: 0, -1, 3.0 or "4" fails the whole list. A missing field
  // gives an empty list.
  for (const auto& v : *a) {
    if (v.is_int64() && v.as_int64() > 0) out.push_back(v.as_int64());
    else if (v.is_uint64() && v.as_uint64() <= static_cast<std::uint64_t>(INT64_MAX) && v.as_uint64() > 0)
      out.push_back(static_cast<std::int64_t>(v.as_uint64()));
    else
      invalid(std::string(field), "must be a list of ids.");
  }
  return out;
}

std::optional<std::string> JsonBody::optional_choice(std::string_view field,
                                                     const std::vector<std::string>& allowed) const {
  // A choice is read as text of at most 200 characters, then matched exactly against allowed.
  auto v = optional_text(field, {.max = 200});
  if (!v) return std::nullopt;
  if (std::find(allowed.begin(), allowed.end(), *v) == allowed.end()) {
    std::string list;
    // The message lists the choices: allowed {"daily", "weekly"} gives "must be one of: daily,
    // weekly."
    for (const auto& a : allowed) list += (list.empty() ? "" : ", ") + a;
    invalid(std::string(field), "must be one of: " + list + ".");
  }
  return v;
}

std::string JsonBody::choice(std::string_view field, const std::vector<std::string>& allowed) const {
  auto v = optional_choice(field, allowed);
  if (!v) invalid(std::string(field), "is required.");
  return *v;
}

}  // namespace ztv::core
