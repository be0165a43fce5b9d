// Targets: which connected account a post's network goes out through, and the adapter that
// speaks to it. A post for a brand uses that brand's account on the network, else an account with
// no brand; a post with no brand uses an account with no brand, else any account on the network.
//
//   Targets targets(svc, settings);
//   auto pick = targets.pick(db, ws, brand_id, "mastodon");   // account id, or a sentence why not
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/services.h"
#include "integrations/networks.h"
#include "integrations/settings.h"
#include "store/store.h"

namespace ztv::api::publishing {

struct AccountChoice {
  std::optional<std::int64_t> account_id;  // set when a usable account exists
  std::string problem;                     // otherwise: what the user should do
};

struct CandidateAccount {
  std::int64_t id = 0;
  std::optional<std::int64_t> brand_id;
  std::string platform;
  std::string status;
  bool publishable = true;
};

// The workspace's accounts as the choice needs them (no credentials).
[[nodiscard]] std::vector<CandidateAccount> workspace_accounts(store::Db& db, std::int64_t workspace_id);

[[nodiscard]] AccountChoice choose_account(const std::vector<CandidateAccount>& accounts,
                                           std::optional<std::int64_t> brand_id, const std::string& platform);

// True when the service can publish to this network itself.
[[nodiscard]] bool can_publish_to(const std::string& platform);

}  // namespace ztv::api::publishing
