// GoogleIdentity: verifies Google ID tokens (the credential of the sign-in button): RS256
// signature against Google's published keys (fetched from a configurable address and cached),
// issuer, audience = our client id, expiry and issue time.
//
//   auto google = make_google_verifier(config, [&] { return clock.now(); });
//   auto who = google->verify(credential);   // throws core::GoogleTokenError
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "core/google_signin.h"

namespace ztv::core {
struct Config;
}

namespace ztv::integrations {

using NowFn = std::function<std::chrono::system_clock::time_point()>;

struct GoogleIdentityOptions {
  std::string client_id;
  std::string keys_url = "https://www.googleapis.com/oauth2/v3/certs";
  std::string allow_private_hosts;  // CIDR ranges the keys may be fetched from although private (tests)
  std::string ca_file;              // extra CA bundle for the keys address (tests)
  std::chrono::seconds leeway{60};  // clock difference tolerated on exp/iat
  NowFn now;
};

[[nodiscard]] std::unique_ptr<core::GoogleVerifier> make_google_identity(GoogleIdentityOptions options);
// From the service's configuration (client id, keys address, private-host allow-list).
[[nodiscard]] std::unique_ptr<core::GoogleVerifier> make_google_verifier(const core::Config& config, NowFn now);

}  // namespace ztv::integrations
