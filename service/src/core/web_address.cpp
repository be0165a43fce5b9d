/*
 * Normalises a typed address the way a browser would read it, then validates it. check_web_address
 * strips and checks characters and decides whether the text starts with a scheme. It hands mailto:
 * and tel: to check_mail_or_phone. For web addresses it splits off the authority for
 * read_authority and %-encodes the rest with encode_rest. It then parses the rebuilt text with
 * Boost.URL before the length and own-short-link checks. origin_host builds "host:port" text in
 * the same form that own_hosts is compared in.
 */
#include "core/web_address.h"

#include <algorithm>
#include <cctype>

#include <boost/url/parse.hpp>

#include "core/json_body.h"
#include "http/request.h"

namespace ztv::core {
namespace {

bool is_scheme_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Characters a URI may carry as they are in a path, query or fragment; the rest is %-encoded the
// way a browser encodes what was typed.
bool keeps(char c) {
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  return std::string_view("-._~!$&'()*+,;=:@/?").find(c) != std::string_view::npos;
}

// Copies an existing %XX escape unchanged, so encoded text is not encoded twice. It keeps only the
// first '#' and turns every other byte outside keeps into %XX. A space becomes %20, a second '#'
// becomes %23, and each byte of a multi-byte UTF-8 character gets its own escape.
std::string encode_rest(std::string_view rest) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  bool in_fragment = false;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '%' && i + 2 < rest.size() && is_hex(rest[i + 1]) && is_hex(rest[i + 2])) {
      out += c;
    } else if (c == '#' && !in_fragment) {
      in_fragment = true;
      out += c;
    } else if (keeps(c)) {
      out += c;
    } else {
      auto b = static_cast<unsigned char>(c);
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 15];
    }
  }
  return out;
}

// "host", "host:port" or "[v6]:port", checked and lower-cased; empty `problem` when fine.
struct Authority {
  std::string host, port, problem;
};

// Returns at the first problem found, with host and port left empty.
Authority read_authority(std::string_view a) {
  Authority out;
  if (a.find('@') != std::string_view::npos) {
    out.problem = "must not contain a user name or password.";
    return out;
  }
  std::string_view host = a, port;
  // A bracketed IPv6 host keeps its brackets. Only hex digits, ':' and '.' may stand between them,
  // and anything after ']' must be ":port".
  if (!a.empty() && a.front() == '[') {
    auto close = a.find(']');
    if (close == std::string_view::npos) {
      out.problem = "is not a valid web address.";
      return out;
    }
    host = a.substr(0, close + 1);
    auto after = a.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') {
        out.problem = "is not a valid web address.";
        return out;
      }
      port = after.substr(1);
    }
    for (char c : host.substr(1, host.size() - 2)) {
      if (!is_hex(c) && c != ':' && c != '.') {
        out.problem = "is not a valid web address.";
        return out;
      }
    }
  } else {
    // rfind takes the last ':' as the port separator, so in "a:b:8080" the host "a:b" then fails
    // the character check.
    if (auto colon = a.rfind(':'); colon != std::string_view::npos) {
      host = a.substr(0, colon);
      port = a.substr(colon + 1);
    }
    for (char c : host) {
      if (static_cast<unsigned char>(c) >= 0x80) {
        out.problem = "must give the domain in its ASCII form (xn--…).";
        return out;
      }
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') {
        out.problem = "is not a valid web address.";
        return out;
      }
    }
  }
  if (host.empty() || host == "[]") {
    out.problem = "must include a domain.";
    return out;
  }
  // The length test runs first, so stoi never sees more than five digits. "08080" passes as 8080
  // and is kept as written, while "0" and "70000" are refused.
  if (!port.empty()) {
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoi(std::string(port)) == 0 || std::stoi(std::string(port)) > 65535) {
      out.problem = "has a port that is not valid.";
      return out;
    }
  }
  out.host = lower(host);
  out.port = std::string(port);
  return out;
}

// tel: drops spaces, allows only digits and "+-.()/", and needs at least one digit, so "+1 (555)
// 0100" becomes "tel:+1(555)0100". mailto: refuses spaces and needs an '@' or a leading '?'. The
// rest is returned without encoding.
WebAddress check_mail_or_phone(const std::string& scheme, std::string_view rest) {
  if (scheme == "tel") {
    // People write numbers with spaces; the link needs none.
    std::string number;
    bool other = false;
    for (char c : rest) {
      if (c == ' ') continue;
      if (!std::isdigit(static_cast<unsigned char>(c)) && std::string_view("+-.()/").find(c) == std::string_view::npos) other = true;
      number += c;
    }
    if (other || std::none_of(number.begin(), number.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
      return {{}, "must be a phone number after tel:."};
    }
    return {"tel:" + number, {}};
  }
  if (rest.find(' ') != std::string_view::npos) return {{}, "must not contain spaces."};
  if (rest.find('@') == std::string_view::npos && (rest.empty() || rest.front() != '?')) {
    return {{}, "must be an e-mail address after mailto:."};
  }
  return {"mailto:" + std::string(rest), {}};
}

}  // namespace

std::string origin_host(std::string_view origin) {
  auto parsed = boost::urls::parse_uri(origin);
  if (!parsed) return {};
  auto hp = parsed->encoded_host_and_port();
  std::string host = lower(std::string_view(hp.data(), hp.size()));
  if (!parsed->has_port()) host += parsed->scheme() == "http" ? ":80" : ":443";
  return host;
}

WebAddress check_web_address(std::string_view input, const WebAddressRules& rules) {
  const std::string_view no_web = rules.mail_and_phone ? "must be a web address (http or https), mailto: or tel:."
                                                       : "must start with http:// or https://.";
  // What browsers do first: tabs and line breaks vanish anywhere, and blanks and control
  // characters go from both ends. "java\tscript:" is "javascript:" to them, so it is to us.
  std::string s;
  s.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') s += c;
  }
  // Every byte up to 0x20 counts as blank, so spaces and control characters are trimmed from both
  // ends.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!s.empty() && blank(s.back())) s.pop_back();
  auto first = std::find_if_not(s.begin(), s.end(), blank);
  s.erase(s.begin(), first);
  if (s.empty()) return {{}, "must be a web address."};
  // A loose early cap that bounds the work done on huge input. The exact limit is applied to the
  // normalised text after encoding.
  if (s.size() > rules.max_length * 3) return {{}, "must be at most " + std::to_string(rules.max_length) + " characters."};
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) return {{}, "must not contain control characters."};
  }

  // The scheme, if the text starts with one. "example.com:8080/x" is a host and port, not a scheme.
  std::string scheme;
  std::string_view rest = s;
  auto stop = s.find_first_of(":/?#\\");
  // A scheme needs a leading letter and only scheme characters before the first ':', with no '/',
  // '?', '#' or '\' before it.
  if (stop != std::string::npos && s[stop] == ':' && stop > 0 && std::isalpha(static_cast<unsigned char>(s[0])) &&
      std::all_of(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(stop), is_scheme_char)) {
    auto after = std::string_view(s).substr(stop + 1);
    auto digits = std::find_if_not(after.begin(), after.end(), [](char c) { return c >= '0' && c <= '9'; });
    // Digits right after the colon, running to the end or to a '/', '?' or '#', mean a port. So
    // "localhost:3000" and "example.com:8080/x" stay schemeless, while "mailto:a@b" gets a scheme.
    bool host_and_port = digits != after.begin() && (digits == after.end() || *digits == '/' || *digits == '?' || *digits == '#');
    if (!host_and_port) {
      scheme = lower(std::string_view(s).substr(0, stop));
      rest = after;
    }
  }
  if (!scheme.empty() && scheme != "http" && scheme != "https") {
    if (rules.mail_and_phone && (scheme == "mailto" || scheme == "tel")) {
      auto r = check_mail_or_phone(scheme, rest);
      if (r.ok() && r.value.size() > rules.max_length) {
        return {{}, "must be at most " + std::to_string(rules.max_length) + " characters."};
      }
      return r;
    }
    return {{}, std::string(no_web)};
  }

  // Browsers read "\" as "/" in web addresses; store what they will follow.
  std::string web(rest);
  std::replace(web.begin(), web.end(), '\\', '/');
  if (scheme.empty()) {
    scheme = "https";
    if (!web.starts_with("//")) web = "//" + web;
  } else if (!web.starts_with("//")) {
    return {{}, "must be a full web address, such as https://example.com/page."};
  }
  std::string_view after_slashes = std::string_view(web).substr(2);
  auto end = after_slashes.find_first_of("/?#");
  auto authority = read_authority(after_slashes.substr(0, end));
  if (!authority.problem.empty()) return {{}, authority.problem};
  std::string tail = end == std::string_view::npos ? std::string() : encode_rest(after_slashes.substr(end));

  std::string out = scheme + "://" + authority.host + (authority.port.empty() ? "" : ":" + authority.port) + tail;
  if (out.size() > rules.max_length) {
    return {{}, "must be at most " + std::to_string(rules.max_length) + " characters."};
  }
  // Boost.URL has the final say on the rebuilt text, and a result without a host is refused.
  auto parsed = boost::urls::parse_uri(out);
  if (!parsed || parsed->encoded_host().empty()) return {{}, "is not a valid web address."};

  // A short link of this service pointing at another: every visit would bounce between them.
  if (!rules.own_hosts.empty()) {
    // Without a port the scheme's default is filled in, matching the "host:port" form of
    // own_hosts.
    std::string host_port = authority.host + ":" + (authority.port.empty() ? (scheme == "http" ? "80" : "443") : authority.port);
    if (std::find(rules.own_hosts.begin(), rules.own_hosts.end(), host_port) != rules.own_hosts.end()) {
      auto encoded = parsed->encoded_path();
      auto path = http::percent_decode(std::string_view(encoded.data(), encoded.size()));
      // The path is compared after percent-decoding, so an escaped form of "/s/" is caught too. A
      // path that cannot be decoded is refused as well.
      if (!path || path->starts_with("/s/") || *path == "/s") {
        return {{}, "must not be one of this service's own short links."};
      }
    }
  }
  return {out, {}};
}

}  // namespace ztv::core
