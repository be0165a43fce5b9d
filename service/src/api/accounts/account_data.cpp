/*
 * Keeps one process-wide registry of per-account data owners. Count and purge run over the
 * registry's snapshot(), skipping any owner that left that callback empty.
 */
#include "api/accounts/account_data.h"

#include "core/named_registry.h"

namespace ztv::api {
namespace {

core::NamedRegistry<AccountDataOwner>& owners() {
  static core::NamedRegistry<AccountDataOwner> registry;
  return registry;
}

}  // namespace

void register_account_data_owner(AccountDataOwner owner) { owners().add(std::move(owner)); }

AccountDataCounts count_account_data(store::Db& db, const AccountRef& account) {
  AccountDataCounts total;
  for (const auto& o : owners().snapshot()) {
    // The counts of all owners are summed field by field through operator+=.
    if (o.count) total += o.count(db, account);
  }
  return total;
}

void purge_account_data(store::Db& db, const AccountRef& account) {
  for (const auto& o : owners().snapshot()) {
    if (o.purge) o.purge(db, account);
  }
}

}  // namespace ztv::api
