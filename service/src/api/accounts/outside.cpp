/*
 * Reads the integration settings once through the config's setting lookup and stops with an
 * exception on a malformed private-host allow-list. Only then does it build the HTTP client from
 * those settings.
 */
#include "api/accounts/outside.h"

#include <stdexcept>

#include "core/config.h"

namespace ztv::api {

std::shared_ptr<const Outside> Outside::make(const core::Config& config) {
  auto out = std::make_shared<Outside>();
  out->settings = integrations::read_integration_settings(
      [&config](const std::string& name) { return config.setting(name); }, config.allow_private_hosts);
  if (!out->settings.allow_list_ok) {
    throw std::runtime_error("--allow-private-hosts holds a range that is not an IP address or CIDR range");
  }
  out->client = std::make_unique<integrations::HttpClient>(out->settings.http);
  return out;
}

}  // namespace ztv::api
