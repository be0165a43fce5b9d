// What other families keep per social account (post versions, analytics snapshots, follower
// history), so that the disconnect dialog can say what a purge would delete and the purge deletes
// exactly that, without the accounts family knowing their tables. A family registers an owner when
// its routes are registered; owners must only use the Db they are given (the purge runs in the
// same transaction that removes the account, so a failing owner leaves everything in place).
//
//   register_account_data_owner({
//       .name = "posts",
//       .count = [](store::Db& db, const AccountRef& a) { AccountDataCounts c; c.variants = …; return c; },
//       .purge = [](store::Db& db, const AccountRef& a) { db.exec("DELETE FROM …", {a.id}); }});
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "store/store.h"

namespace ztv::api {

struct AccountRef {
  std::int64_t workspace_id = 0;
  std::int64_t id = 0;
  std::string platform;
};

struct AccountDataCounts {
  std::int64_t variants = 0;            // post versions made for this account
  std::int64_t posts_removed = 0;       // posts that would go entirely (no other network left)
  std::int64_t metric_snapshots = 0;    // days of post analytics
  std::int64_t follower_snapshots = 0;  // days of follower history

  AccountDataCounts& operator+=(const AccountDataCounts& o) {
    variants += o.variants;
    posts_removed += o.posts_removed;
    metric_snapshots += o.metric_snapshots;
    follower_snapshots += o.follower_snapshots;
    return *this;
  }
};

struct AccountDataOwner {
  std::string name;  // one owner per name; registering the same name again replaces it
  std::function<AccountDataCounts(store::Db&, const AccountRef&)> count;
  std::function<void(store::Db&, const AccountRef&)> purge;
};

void register_account_data_owner(AccountDataOwner owner);
[[nodiscard]] AccountDataCounts count_account_data(store::Db& db, const AccountRef& account);
void purge_account_data(store::Db& db, const AccountRef& account);

}  // namespace ztv::api
