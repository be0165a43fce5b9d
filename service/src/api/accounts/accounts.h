// Accounts: the workspace's connected social accounts. Credentials are verified with the network
// through the adapters, sealed with the service's secret key at rest and never returned or
// logged. Connections come from credential forms, Nostr key generation and the OAuth redirect
// flow (`oauth-url`, then the provider's return to /api/oauth/{provider}/callback). The `channels`
// plan limit counts accounts. See README.md beside this file for the calls and their shapes.
//
// Other families use the functions below: the publishing engine loads an account's credentials
// to publish and records what went wrong on the account.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <boost/json/object.hpp>

#include "core/alerts.h"
#include "core/services.h"
#include "http/router.h"
#include "integrations/networks.h"
#include "integrations/result.h"
#include "store/migrations.h"
#include "store/store.h"

namespace ztv::core {
class SecretBox;
}

namespace ztv::api {

[[nodiscard]] store::MigrationSet accounts_migrations();
void register_accounts_routes(http::Router& router, core::Services& services);

// An account with its credentials opened, for an adapter call. Keep it no longer than the call.
struct AccountForUse {
  std::int64_t id = 0;
  std::int64_t workspace_id = 0;
  std::optional<std::int64_t> brand_id;
  std::string platform;
  std::string handle;
  std::string status;
  std::string provider;  // the sign-in provider of a redirect-connected account, else ""
  bool publishable = true;
  integrations::Credentials credentials;
};

// nullopt when the account is not in that workspace or its credentials cannot be opened (a
// changed secret key); the latter also marks the account "error" so a person can reconnect it.
[[nodiscard]] std::optional<AccountForUse> load_account_for_use(store::Db& db, const core::Services& svc,
                                                                std::int64_t workspace_id, std::int64_t account_id);

// Stores the outcome of an adapter call on the account: an `auth_expired` error makes it
// "expired" (with `last_error` in the adapter's words); other failures (network down, rate
// limits, refusals of one post) only set `last_error`. An account that turns expired raises the `channel_updates` alert
// and the `account.disconnected` webhook in `db`'s transaction; the alert is answered so the
// caller can publish it after commit.
[[nodiscard]] std::optional<core::RaisedAlert> record_account_failure(store::Db& db, core::Services& svc,
                                                                      std::int64_t workspace_id, std::int64_t account_id,
                                                                      const integrations::Error& error);
void record_account_success(store::Db& db, const core::Services& svc, std::int64_t workspace_id,
                            std::int64_t account_id);

// The `SocialAccount` answer for one account row id (nullopt when it is not in the workspace).
[[nodiscard]] std::optional<boost::json::object> account_json(store::Db& db, std::int64_t workspace_id,
                                                              std::int64_t account_id);

}  // namespace ztv::api
