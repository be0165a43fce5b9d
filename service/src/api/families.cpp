#include "api/families.h"

#include "api/accounts/accounts.h"
#include "api/auth/auth.h"
#include "api/brands/brands.h"
#include "api/events/events.h"
#include "api/posts/posts.h"
#include "api/public/public.h"
#include "api/releases/releases.h"
#include "api/v1/v1.h"
#include "api/web/web.h"
#include "api/workspaces/workspaces.h"
#include "core/schema.h"

namespace ztv::api {

const std::vector<Family>& families() {
  static const std::vector<Family> list = {
      {"auth", auth_migrations, register_auth_routes},
      {"workspaces", nullptr, register_workspaces_routes},
      {"brands", brands_migrations, register_brands_routes},
      {"accounts", accounts_migrations, register_accounts_routes},  // after brands: accounts belong to one
      {"posts", posts_migrations, register_posts_routes},            // publishes through the accounts
      {"events", nullptr, register_events_routes},
      {"public", public_migrations, register_public_routes},
      {"releases", nullptr, register_releases_routes},
      {"v1", v1_migrations, register_v1_routes},  // after posts: it publishes through their engine
      // Keep last: it answers every GET outside /api that no family claimed.
      {"web", nullptr, register_web_routes},
  };
  return list;
}

std::vector<store::MigrationSet> all_migrations() {
  std::vector<store::MigrationSet> sets{core::core_migrations()};
  for (const auto& f : families()) {
    if (f.migrations) sets.push_back(f.migrations());
  }
  return sets;
}

void register_all_routes(http::Router& router, core::Services& services) {
  for (const auto& f : families()) f.register_routes(router, services);
}

}  // namespace ztv::api
