// Migrations: numbered schema steps per family, run at start. Each family keeps its own numbers in
// `schema_migrations(family, version)`, so families written in parallel never collide.
//
//   MigrationSet notes{"notes", {
//       {1, "CREATE TABLE notes (id {{id}}, workspace_id BIGINT NOT NULL, data TEXT NOT NULL)"},
//       {2, "CREATE INDEX notes_ws ON notes(workspace_id)"}}};
//
// A step is SQL (several statements allowed, no parameters) or a function for what SQL alone
// cannot say; each step runs in its own transaction with its bookkeeping row.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "store/store.h"

namespace ztv::store {

struct Migration {
  Migration(int version, std::string sql) : version(version), sql(std::move(sql)) {}
  Migration(int version, std::function<void(Db&)> apply) : version(version), apply(std::move(apply)) {}

  int version = 0;
  std::string sql;                  // portable SQL ({{id}}, BIGINT, TEXT, DOUBLE PRECISION)
  std::function<void(Db&)> apply;  // used instead of `sql` when set
};

struct MigrationSet {
  std::string family;
  std::vector<Migration> steps;  // ascending versions
};

// Applies every step not yet recorded, family by family in the order given. Throws StoreError
// when a step fails (that step's changes are rolled back; earlier steps stay).
void run_migrations(Store& store, const std::vector<MigrationSet>& sets);

}  // namespace ztv::store
