/*
 * Chooses which connected account a post goes out through on a network. `workspace_accounts` loads
 * every account of a workspace without credentials, reading an optional "publishable" flag from
 * its data. `choose_account` then scans that list once for the network and returns either an
 * account id or a sentence telling the user what to fix.
 */
#include "api/publishing/targets.h"

#include "api/posts/networks.h"
#include "core/json_util.h"

namespace ztv::api::publishing {

std::vector<CandidateAccount> workspace_accounts(store::Db& db, std::int64_t ws) {
  std::vector<CandidateAccount> out;
  for (const auto& r : db.query(
           "SELECT id, brand_id, platform, status, data FROM social_accounts WHERE workspace_id = ? ORDER BY id", {ws})) {
    // An account counts as publishable unless its data holds a boolean "publishable" set to false.
    CandidateAccount a{r.integer("id"), r.opt_integer("brand_id"), r.text("platform"), r.text("status"), true};
    auto data = core::parse_object(r.text("data"));
    if (auto* p = data.if_contains("publishable"); p && p->is_bool()) a.publishable = p->as_bool();
    out.push_back(std::move(a));
  }
  return out;
}

AccountChoice choose_account(const std::vector<CandidateAccount>& accounts, std::optional<std::int64_t> brand_id,
                             const std::string& platform) {
  const std::string label = posts::network_label(platform);
  const CandidateAccount* same_brand = nullptr;
  const CandidateAccount* no_brand = nullptr;
  const CandidateAccount* any = nullptr;
  const CandidateAccount* unusable = nullptr;
  for (const auto& a : accounts) {
    if (a.platform != platform) continue;
    if (a.status != "connected" || !a.publishable) {
      // A broken account is remembered only if it could have been picked: any account when there
      // is no brand, otherwise one of that brand or with no brand. It is used only for the error
      // wording.
      if (!unusable && (!brand_id || a.brand_id == brand_id || !a.brand_id)) unusable = &a;
      continue;
    }
    if (brand_id && a.brand_id == brand_id && !same_brand) same_brand = &a;
    if (!a.brand_id && !no_brand) no_brand = &a;
    if (!any) any = &a;
  }
  // With a brand, an account of another brand is never picked. For brand 7 with connected accounts
  // {id 3, brand 9} and {id 5, no brand}, the pick is 5. Without a brand, the first unbranded
  // account wins, else the first one on the network.
  const CandidateAccount* pick = brand_id ? (same_brand ? same_brand : no_brand) : (no_brand ? no_brand : any);
  if (pick) return {pick->id, {}};
  if (unusable) {
    if (!unusable->publishable) return {std::nullopt, "This " + label + " account can't publish posts. Connect one that can in Brands → Accounts."};
    return {std::nullopt, "The " + label + " account needs reconnecting. Reconnect it in Brands → Accounts, then retry."};
  }
  return {std::nullopt, std::string("No connected ") + label + " account for this " + (brand_id ? "brand" : "workspace") +
                            ". Connect one in Brands → Accounts, then retry."};
}

bool can_publish_to(const std::string& platform) { return posts::find_network(platform) != nullptr; }

}  // namespace ztv::api::publishing
