#include "api/accounts/account_data.h"

#include <mutex>

namespace ztv::api {
namespace {

std::mutex& owners_mutex() {
  static std::mutex m;
  return m;
}

std::vector<AccountDataOwner>& owners() {
  static std::vector<AccountDataOwner> list;
  return list;
}

std::vector<AccountDataOwner> snapshot() {
  std::lock_guard lock(owners_mutex());
  return owners();
}

}  // namespace

void register_account_data_owner(AccountDataOwner owner) {
  std::lock_guard lock(owners_mutex());
  for (auto& o : owners()) {
    if (o.name == owner.name) {
      o = std::move(owner);
      return;
    }
  }
  owners().push_back(std::move(owner));
}

AccountDataCounts count_account_data(store::Db& db, const AccountRef& account) {
  AccountDataCounts total;
  for (const auto& o : snapshot()) {
    if (o.count) total += o.count(db, account);
  }
  return total;
}

void purge_account_data(store::Db& db, const AccountRef& account) {
  for (const auto& o : snapshot()) {
    if (o.purge) o.purge(db, account);
  }
}

}  // namespace ztv::api
