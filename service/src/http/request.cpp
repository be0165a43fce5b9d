/*
 * Turns request targets and form bodies into decoded name/value lists, and answers lookups on a
 * Request. parse_target splits the target into raw_path and query, and hands the query to
 * parse_form, which sends each &-separated pair through percent_decode. The lookup methods scan
 * their Fields vector in order and return the first match.
 */
#include "http/request.h"

#include <algorithm>
#include <cctype>

namespace ztv::http {
namespace {

// Compares ASCII letters without regard to case. The unsigned char cast keeps tolower defined for
// bytes above 127, and the size check comes first so std::equal never reads past the end of b.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Two characters must follow '%'. For "%4" (size 2), i + 2 equals the size, so the whole
      // decode fails instead of keeping a partial byte.
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // For example, "%2F" gives 2 * 16 + 15 = 47, which is '/'.
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::string percent_encode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // Only RFC 3986 unreserved characters pass through. Every other byte, including each byte of a
    // UTF-8 sequence, becomes %XX in upper-case hex, so "a b" becomes "a%20b".
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

Fields parse_form(std::string_view body) {
  Fields out;
  std::size_t start = 0;
  // The <= lets an empty body or a trailing '&' run the loop once more with an empty pair, which
  // is skipped. So "a=1&&b" yields two fields.
  while (start <= body.size()) {
    auto end = body.find('&', start);
    if (end == std::string_view::npos) end = body.size();
    auto pair = body.substr(start, end - start);
    if (!pair.empty()) {
      auto eq = pair.find('=');
      auto name = percent_decode(pair.substr(0, eq), true);
      // A pair without '=', such as "flag", is kept with an empty value. Here eq is npos, so
      // substr(0, eq) takes the whole pair as the name.
      auto value = eq == std::string_view::npos ? std::optional<std::string>("")
                                                : percent_decode(pair.substr(eq + 1), true);
      // A pair with a broken escape is dropped rather than guessed at.
      if (name && value) out.emplace_back(std::move(*name), std::move(*value));
    }
    start = end + 1;
  }
  return out;
}

bool Request::parse_target() {
  if (target.empty() || target[0] != '/') return false;
  auto q = target.find('?');
  raw_path = target.substr(0, q);
  // A fragment is cut off the path here. The query is cut at its own '#' below.
  auto hash = raw_path.find('#');
  if (hash != std::string::npos) raw_path.resize(hash);
  query.clear();
  if (q != std::string::npos) {
    std::string_view rest(target);
    rest.remove_prefix(q + 1);
    auto h = rest.find('#');
    if (h != std::string_view::npos) rest = rest.substr(0, h);
    query = parse_form(rest);
  }
  return true;
}

Request Request::make(std::string method, std::string target, std::string body, Fields headers) {
  Request r;
  r.method = std::move(method);
  r.target = std::move(target);
  r.body = std::move(body);
  for (auto& [name, value] : headers) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    r.headers.emplace_back(std::move(lower), std::move(value));
  }
  r.remote_address = "127.0.0.1";
  (void)r.parse_target();
  return r;
}

std::optional<std::string> Request::query_value(std::string_view name) const {
  for (const auto& [k, v] : query) {
    if (k == name) return v;
  }
  return std::nullopt;
}

std::string_view Request::header(std::string_view name) const {
  // Returns the first match, so a repeated header yields only its first value. The view points
  // into headers.
  for (const auto& [k, v] : headers) {
    if (iequals(k, name)) return v;
  }
  return {};
}

std::string_view Request::param(std::string_view name) const {
  for (const auto& [k, v] : params) {
    if (k == name) return v;
  }
  return {};
}

}  // namespace ztv::http
