/*
 * Shared helpers for the network adapters: JSON reading that reports failure as an empty value
 * instead of throwing, UTC timestamps, random hex keys, percent-encoded form bodies, base64,
 * UTF-8-aware cutting of captions, retry headers turned into sentences, and one mapping of HTTP
 * failures to user-facing errors. None of the functions keeps state between calls. Adapters
 * typically build a request with bearer_request plus json_body or form_body, send it, and pass any
 * failure through network_failure, which hands 429 answers to rate_limited.
 */
#include "networks/common.h"

#include "text.h"

#include <sodium.h>

#include <boost/json.hpp>
#include <cctype>
#include <charconv>
#include <cstring>
#include <ctime>

namespace ztv::integrations::net {

// Both a parse error and a top-level value that is not an object give nullopt.
std::optional<json::object> parse_object(const std::string& body) {
  boost::system::error_code ec;
  auto v = json::parse(body, ec);
  if (ec || !v.is_object()) return std::nullopt;
  return v.as_object();
}

// Booleans, floats, nulls, arrays and objects read as empty, the same as an absent key. {"id": 42}
// gives "42".
std::string str(const json::object& o, const char* key) {
  auto* v = o.if_contains(key);
  if (v == nullptr) return {};
  if (v->is_string()) return std::string(v->as_string());
  if (v->is_int64()) return std::to_string(v->as_int64());
  if (v->is_uint64()) return std::to_string(v->as_uint64());
  return {};
}

// Walks nested objects and reads the last key with str. For {"a":{"b":"x"}} and path {"a","b"} the
// result is "x". It is empty if "a" is missing or not an object, and empty for an empty path.
std::string str_at(const json::object& o, std::initializer_list<const char*> path) {
  const json::object* at = &o;
  std::size_t i = 0;
  for (const char* key : path) {
    if (++i == path.size()) return str(*at, key);
    auto* v = at->if_contains(key);
    if (v == nullptr || !v->is_object()) return {};
    at = &v->as_object();
  }
  return {};
}

// Formats as YYYY-MM-DDTHH:MM:SS.mmmZ in UTC.
std::string iso_now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  // Milliseconds come from the same clock reading as the seconds, always 0–999, printed
  // zero-padded to three digits.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  char out[40];
  std::snprintf(out, sizeof out, "%s.%03lldZ", buf, static_cast<long long>(ms));
  return out;
}

// Sixteen random bytes from libsodium become 32 lowercase hex characters, high nibble first.
std::string random_key() {
  unsigned char b[16];
  randombytes_buf(b, sizeof b);
  static const char* d = "0123456789abcdef";
  std::string s;
  for (auto c : b) {
    s.push_back(d[c >> 4]);
    s.push_back(d[c & 15]);
  }
  return s;
}

// Keeps only letters, digits and - _ . ~. Every other byte becomes %XX in uppercase, including
// each byte of a multi-byte UTF-8 character, so "a b" gives "a%20b".
std::string form_escape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// Only values are escaped, keys are written as given. {{"a","x y"},{"b","1"}} gives "a=x%20y&b=1".
std::string form(std::initializer_list<std::pair<const char*, std::string>> fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    if (!out.empty()) out += '&';
    out += k;
    out += '=';
    out += form_escape(v);
  }
  return out;
}

// libsodium's encoded length counts a terminating NUL; trimming to strlen drops it. The standard
// alphabet with padding is used.
std::string base64(std::string_view s) {
  std::string out(sodium_base64_encoded_len(s.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(s.data()), s.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// Steps through code points by lead byte: below 0x80 is 1 byte, below 0xE0 is 2, below 0xF0 is 3,
// otherwise 4. "héllo" with max 2 keeps 3 bytes, "hé". The std::min keeps a truncated last
// sequence from reading past the end.
std::string cut(const std::string& text, std::size_t max) {
  std::size_t bytes = 0, chars = 0;
  while (bytes < text.size() && chars < max) {
    auto c = static_cast<unsigned char>(text[bytes]);
    bytes += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++chars;
  }
  return text.substr(0, std::min(bytes, text.size()));
}

// The line is trimmed before cutting, so leading spaces do not count toward max.
std::string first_line(const std::string& text, std::size_t max) {
  std::string line = trim(text.substr(0, text.find('\n')));
  return cut(line, max);
}

// Text with no newline has no rest and gives an empty string.
std::string rest_after_first_line(const std::string& text) {
  auto nl = text.find('\n');
  return nl == std::string::npos ? std::string() : trim(text.substr(nl + 1));
}

// Retry-After is tried first, as whole seconds from now (120 gives now plus 120 s) or else as an
// HTTP date read as UTC. x-rate-limit-reset is absolute epoch seconds. The number parser rejects
// trailing characters, so "120s" falls through to the date attempt.
std::optional<std::chrono::system_clock::time_point> retry_time(const HttpResponse& r) {
  auto number = [](const std::string& s) -> std::optional<long long> {
    long long n = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return n;
  };
  const auto now = std::chrono::system_clock::now();
  if (auto after = r.header("retry-after")) {
    if (auto n = number(trim(*after))) return now + std::chrono::seconds(*n);
    std::tm tm{};
    if (strptime(after->c_str(), "%a, %d %b %Y %H:%M:%S", &tm) != nullptr) {
      return std::chrono::system_clock::from_time_t(timegm(&tm));
    }
  }
  if (auto reset = r.header("x-rate-limit-reset")) {
    if (auto n = number(trim(*reset))) return std::chrono::system_clock::time_point(std::chrono::seconds(*n));
  }
  return std::nullopt;
}

// Minute precision, always written in UTC.
std::string clock_words(std::chrono::system_clock::time_point t) {
  const std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M UTC", &tm);
  return buf;
}

// Always has code rate_limited and status 429; without a readable retry time it says "Try again
// later."
Error rate_limited(const std::string& label, const HttpResponse& r) {
  auto when = retry_time(r);
  std::string words = label + " is limiting requests right now. ";
  words += when ? "Try again after " + clock_words(*when) + "." : std::string("Try again later.");
  return make_error("rate_limited", words, 429);
}

// A transport error with code blocked_address is returned unchanged; other transport errors carry
// the client's message. With an answer, 429 means rate limited, 500 and above means network_down,
// and any other status means rejected.
Error network_failure(const std::string& label, const HttpResult& r) {
  if (!r.ok()) {
    if (r.error().code == "blocked_address") return r.error();
    return make_error("network_unreachable", "Couldn't reach " + label + ": " + r.error().message);
  }
  if (r->status == 429) return rate_limited(label, r.value());
  if (r->status >= 500) return make_error("network_down", label + " had a problem answering. Try again later.", r->status);
  return make_error("rejected", label + " refused the request.", r->status);
}

// Replaces all headers with exactly these two, so body helpers must be called after it.
HttpRequest bearer_request(const std::string& method, const std::string& url, const std::string& token) {
  HttpRequest req;
  req.method = method;
  req.url = url;
  req.headers = {{"Authorization", "Bearer " + token}, {"Accept", "application/json"}};
  return req;
}

// Appends a Content-Type header each time, so a request should get only one body helper call.
void json_body(HttpRequest& req, const json::value& body) {
  req.headers.emplace_back("Content-Type", "application/json");
  req.body = json::serialize(body);
}

void form_body(HttpRequest& req, std::string body) {
  req.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  req.body = std::move(body);
}

// Stops at the first failing item and returns its error, not the items fetched so far.
Result<std::vector<MediaBytes>> fetch_all(const MediaSource& media, const std::vector<MediaItem>& items) {
  std::vector<MediaBytes> out;
  for (const auto& m : items) {
    auto got = media.fetch(m);
    if (!got) return got.error();
    out.push_back(std::move(got.value()));
  }
  return out;
}

}  // namespace ztv::integrations::net
