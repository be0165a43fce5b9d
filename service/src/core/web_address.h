// Rules for the addresses people type and the service later sends visitors to (short-link
// targets, links on a public bio page). What a browser would do with the stored text must be what
// the user meant, and never run a script: only http and https with a host are kept (optionally
// also mailto: and tel:), a missing scheme becomes https, no user:password@, at most 2,048
// characters, and never one of this service's own short links (a redirect loop).
//
//   auto r = core::check_web_address(" example.com/a b ", {});
//   r.value   // "https://example.com/a%20b"
//   core::check_web_address("javascript:alert(1)", {}).problem   // "must start with http:// or https://."
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ztv::core {

struct WebAddressRules {
  bool mail_and_phone = false;          // also accept mailto: and tel:
  std::vector<std::string> own_hosts;   // "host:port" of this service, lower case: its /s/ paths are refused
  std::size_t max_length = 2048;
};

struct WebAddress {
  std::string value;    // the text to store, when `problem` is empty
  std::string problem;  // what is wrong, to follow the field's name ("must …")
  [[nodiscard]] bool ok() const { return problem.empty(); }
};

[[nodiscard]] WebAddress check_web_address(std::string_view input, const WebAddressRules& rules);

// "host:port" of an origin such as "https://localhost:8443" (the default port filled in), lower case.
[[nodiscard]] std::string origin_host(std::string_view origin);

}  // namespace ztv::core
