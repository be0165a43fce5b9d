// The address of the person behind a request: the peer's own address, unless the peer is one of
// the proxies the service is told to trust (setting `trusted_proxies`, a list of addresses or
// ranges). Only then is X-Forwarded-For read, from its right end, skipping the trusted proxies, so
// a visitor cannot pick an address by sending the header themselves.
//
//   core::ClientAddress addresses(svc.config.setting("trusted_proxies").value_or(""));
//   auto who = addresses.of(ctx.req);
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "http/request.h"
#include "integrations/http_client.h"

namespace ztv::core {

class ClientAddress {
 public:
  // Comma- or blank-separated ranges ("10.0.0.0/8, ::1"); entries that do not parse are logged
  // and ignored.
  explicit ClientAddress(std::string_view trusted_proxies);

  [[nodiscard]] std::string of(const http::Request& req) const;

 private:
  [[nodiscard]] bool trusted(std::string_view address) const;
  std::vector<integrations::IpRange> trusted_;
};

}  // namespace ztv::core
