// The service's resource families, in one visible list (families.cpp). Adding a family is a new
// folder under api/ with a `register_<family>_routes(Router&, Services&)` (and, when it has
// tables, a `<family>_migrations()`), plus one line in that list.
#pragma once

#include <vector>

#include "core/services.h"
#include "http/router.h"
#include "store/migrations.h"

namespace ztv::api {

struct Family {
  const char* name;
  store::MigrationSet (*migrations)();  // nullptr when the family has no tables
  void (*register_routes)(http::Router&, core::Services&);
};

[[nodiscard]] const std::vector<Family>& families();

// Migrations of the core and of every family, in order.
[[nodiscard]] std::vector<store::MigrationSet> all_migrations();
void register_all_routes(http::Router& router, core::Services& services);

}  // namespace ztv::api
