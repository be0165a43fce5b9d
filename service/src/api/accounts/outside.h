// Outside: the adapter settings and the outgoing HTTP client a family uses to reach outside
// services (networks, AI providers, websites), read once from the service's configuration so the
// address guard, its allow-list and the rate limits hold for every call the family makes.
//
//   auto out = Outside::make(svc.config);
//   auto adapter = integrations::make_network_adapter("mastodon", out->http(), out->settings.networks);
#pragma once

#include <memory>

#include "integrations/settings.h"

namespace ztv::core {
struct Config;
}

namespace ztv::api {

struct Outside {
  integrations::IntegrationSettings settings;
  std::unique_ptr<integrations::HttpClient> client;

  [[nodiscard]] const integrations::HttpClient& http() const { return *client; }
  // Throws std::runtime_error when the allow-list of private hosts is malformed, so a typo there
  // stops the service at start instead of silently blocking the demo's fakes.
  [[nodiscard]] static std::shared_ptr<const Outside> make(const core::Config& config);
};

}  // namespace ztv::api
