/*
 * Applies numbered schema steps family by family, each step in its own transaction. The
 * transaction checks schema_migrations for that family and version and skips the step when it is
 * recorded. Otherwise it runs the step and records it with a UTC timestamp before committing. A
 * version out of order throws before its transaction opens, leaving earlier committed steps in
 * place.
 */
#include "store/migrations.h"

#include <ctime>


namespace ztv::store {
namespace {

std::string utc_now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  // The format produces 20 characters plus the terminator, within the 32-byte buffer.
  return buf;
}

}  // namespace

void run_migrations(Store& store, const std::vector<MigrationSet>& sets) {
  store.exec_script(
      "CREATE TABLE IF NOT EXISTS schema_migrations ("
      " family TEXT NOT NULL, version BIGINT NOT NULL, applied_at TEXT NOT NULL,"
      " PRIMARY KEY (family, version))");
  for (const auto& set : sets) {
    int last = 0;
    for (const auto& step : set.steps) {
      // Because last starts at 0, this also rejects a duplicate version and any version of 0 or
      // below.
      if (step.version <= last) {
        throw StoreError(StoreError::Kind::other,
                         "migrations of " + set.family + " must have ascending versions");
      }
      last = step.version;
      auto tx = store.transaction();
      // Several service processes may start together on PostgreSQL: one applies, the others wait.
      if (tx.dialect() == Dialect::postgres) tx.query("SELECT pg_advisory_xact_lock(7410321)");
      // The check runs after the lock is held, so a process that waited sees the row another
      // process committed.
      bool done = tx.query_one("SELECT 1 FROM schema_migrations WHERE family = ? AND version = ?",
                               {set.family, step.version})
                      .has_value();
      if (done) continue;  // the transaction rolls back: nothing was changed
      if (step.apply) step.apply(tx);
      else tx.exec_script(step.sql);
      tx.exec("INSERT INTO schema_migrations (family, version, applied_at) VALUES (?, ?, ?)",
              {set.family, step.version, utc_now()});
      tx.commit();
    }
  }
}

}  // namespace ztv::store
