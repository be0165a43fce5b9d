// TokenKeeper: keeps the sign-ins of accounts connected through a provider (X, LinkedIn, Google,
// Pinterest, Meta) usable. A token is renewed ahead of its expiry and after one refusal, once per
// account however many processes share the store: the renewal holds a lease on the account's row
// (`refresh_by`, `refresh_until`), and the new tokens are committed before anyone uses them. Others
// wait for the lease and read the new tokens. A provider that refuses makes the account "expired",
// with `last_error` and a `channel` notice.
//
//   TokenKeeper tokens(svc, settings, http);
//   auto creds = tokens.fresh(ws, account_id, creds);                 // before a call
//   auto again = tokens.fresh(ws, account_id, creds, creds.access_token);  // after a 401
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/services.h"
#include "integrations/networks.h"
#include "integrations/result.h"
#include "integrations/settings.h"
#include "store/store.h"

namespace ztv::api {

class TokenKeeper {
 public:
  TokenKeeper(core::Services& svc, const integrations::IntegrationSettings& settings, const integrations::HttpClient& http)
      : svc_(svc), settings_(settings), http_(http) {}

  // The credentials to use now: `current` when its token is not due, else renewed ones. With
  // `refused`, that token was just refused by the network and is renewed whatever its expiry.
  // Code "auth_expired" when the sign-in cannot be renewed any more.
  [[nodiscard]] integrations::Result<integrations::Credentials> fresh(std::int64_t workspace_id, std::int64_t account_id,
                                                                      const integrations::Credentials& current,
                                                                      const std::optional<std::string>& refused = std::nullopt);

  // Daily upkeep: renews sign-ins that lapse within `horizon`, warns (once per expiry) about those
  // that cannot be renewed, and marks lapsed ones "expired". Returns how many were renewed.
  int upkeep(std::chrono::hours horizon = std::chrono::hours(24 * 7));

  // True for accounts whose sign-in the provider can renew.
  [[nodiscard]] bool renewable(const std::string& provider, const integrations::Credentials& c) const;

 private:
  // Marks the account expired with the provider's refusal and raises the channel notice (once).
  void lapse(std::int64_t workspace_id, std::int64_t account_id, const std::string& platform, const std::string& why);

  core::Services& svc_;
  const integrations::IntegrationSettings& settings_;
  const integrations::HttpClient& http_;
  std::chrono::seconds lease_{30};
  std::chrono::seconds ahead_{120};  // renew this long before expiry
};

}  // namespace ztv::api
