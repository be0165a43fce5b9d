// The social_accounts table: rows to `SocialAccount` answers, sealed credentials, and the upsert
// that every way of connecting ends in (one account per network identity and workspace, so
// connecting the same profile again refreshes it instead of adding a second one).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <boost/json/object.hpp>

#include "core/services.h"
#include "integrations/networks.h"
#include "store/store.h"

namespace ztv::api::accounts_detail {

// Columns every account query selects, for `to_json`.
inline constexpr const char* kColumns =
    "id, workspace_id, brand_id, platform, external_id, status, is_favorite, credentials, data, created_at, updated_at";

[[nodiscard]] boost::json::object to_json(const store::Row& row);
[[nodiscard]] std::optional<store::Row> find_row(store::Db& db, std::int64_t workspace_id, std::int64_t id);

[[nodiscard]] std::string seal_credentials(const core::SecretBox& box, const integrations::Credentials& c);
[[nodiscard]] std::optional<integrations::Credentials> open_credentials(const core::SecretBox& box,
                                                                        const std::string& sealed);

// What networks offer beyond publishing (the inbox and messages features read these).
[[nodiscard]] bool has_inbox(const std::string& platform);
[[nodiscard]] bool has_dms(const std::string& platform);

struct Connection {
  std::int64_t workspace_id = 0;
  std::int64_t user_id = 0;
  std::optional<std::int64_t> brand_id;  // applied to new accounts; kept for existing ones unless set
  std::string provider;                  // OAuth provider id, empty for credential networks
  integrations::AccountIdentity identity;
};

struct Upserted {
  std::int64_t id = 0;
  bool created = false;
};

// Inserts or refreshes the account of this identity (status "connected"). A new account is
// counted against the `channels` limit first (402 when full). `replace_id`: reconnecting that
// account, which takes the identity even when it differs from the one stored.
[[nodiscard]] Upserted upsert_account(store::Db& db, const core::Services& svc, const Connection& c,
                                      std::optional<std::int64_t> replace_id = std::nullopt);

// Network ids that connect with credentials (forms and Nostr keys) rather than a redirect.
[[nodiscard]] bool is_credential_network(const std::string& platform);
// The display label of a network id ("devto" → "Dev.to").
[[nodiscard]] std::string network_label(const std::string& platform);

}  // namespace ztv::api::accounts_detail
