// The store contract, run against SQLite and (when ZTV_TEST_PG is set) PostgreSQL.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "store/migrations.h"
#include "store/store.h"

namespace ztv::store {
namespace {

// Every test gets its own empty store: a new PostgreSQL schema when ZTV_TEST_PG is set, otherwise
// a new SQLite file. Both get the notes table by migration.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A random number plus the process id keeps schema and file names from clashing between test
    // processes running at once.
    auto tag = std::to_string(std::random_device{}()) + "_" + std::to_string(::getpid());
    if (const char* pg = std::getenv("ZTV_TEST_PG"); pg && *pg) {
      schema_ = "s_" + tag;
      // A separate store, used once and released at the end of this statement, creates the schema.
      Store::open(pg, 1)->exec_script("CREATE SCHEMA " + schema_);
      // The search_path option, with its "=" encoded as %3D, points every connection at the new
      // schema. The option is joined with "?" or "&" depending on whether the URL already has a
      // query.
      store_ = Store::open(std::string(pg) + (std::string(pg).find('?') == std::string::npos ? "?" : "&") +
                           "options=-csearch_path%3D" + schema_);
    } else {
      file_ = std::filesystem::temp_directory_path() / ("ztv-store-" + tag + ".db");
      store_ = Store::open("sqlite:" + file_.string());
    }
    // {{id}} becomes each dialect's auto-increment key, as the StoreSql test shows.
    run_migrations(*store_, {{"notes",
                              {{1, "CREATE TABLE notes (id {{id}}, title TEXT NOT NULL UNIQUE, score BIGINT,"
                                   " ratio DOUBLE PRECISION, data TEXT NOT NULL DEFAULT '{}')"}}}});
  }
  void TearDown() override {
    // The store is closed before its schema is dropped or its files are removed.
    store_.reset();
    if (!schema_.empty()) Store::open(std::getenv("ZTV_TEST_PG"), 1)->exec_script("DROP SCHEMA " + schema_ + " CASCADE");
    if (!file_.empty()) {
      // Removes the SQLite write-ahead log and shared-memory files beside the database as well.
      for (auto suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file_.string() + suffix);
    }
  }
  std::unique_ptr<Store> store_;
  std::string schema_;
  std::filesystem::path file_;
};

TEST_F(StoreTest, ValuesRoundTripWithTheirTypes) {
  // The quote and the "?" in the title must come back unchanged, so values are bound, not spliced
  // into the SQL. data takes its default '{}'.
  auto id = store_->insert("INSERT INTO notes (title, score, ratio) VALUES (?, ?, ?)", {"héllo 'quoted' ?", 42, 0.5});
  EXPECT_GT(id, 0);
  auto row = store_->query_one("SELECT id, title, score, ratio, data FROM notes WHERE id = ?", {id});
  ASSERT_TRUE(row);
  EXPECT_EQ(row->text("title"), "héllo 'quoted' ?");
  EXPECT_EQ(row->integer("score"), 42);
  EXPECT_DOUBLE_EQ(row->real("ratio"), 0.5);
  EXPECT_EQ(row->text("data"), "{}");

  // An empty optional binds SQL NULL.
  auto null_id = store_->insert("INSERT INTO notes (title, score) VALUES (?, ?)", {"none", std::optional<long long>{}});
  EXPECT_TRUE(store_->query_one("SELECT score FROM notes WHERE id = ?", {null_id})->is_null(0));
  EXPECT_EQ(store_->scalar("SELECT COUNT(*) FROM notes"), 2);
  // exec answers the number of rows changed.
  EXPECT_EQ(store_->exec("UPDATE notes SET score = ? WHERE score IS NULL", {7}), 1);
  EXPECT_GT(null_id, id) << "ids increase";
}

TEST_F(StoreTest, TransactionsCommitOrRollBackAsAWhole) {
  {
    auto tx = store_->transaction();
    tx.insert("INSERT INTO notes (title) VALUES (?)", {"kept"});
    tx.commit();
  }
  {
    auto tx = store_->transaction();
    tx.insert("INSERT INTO notes (title) VALUES (?)", {"dropped"});
    // no commit: leaving the scope rolls back
  }
  // in_transaction rethrows the StoreError and rolls back the whole function, so "half" does not
  // remain either.
  EXPECT_THROW(store_->in_transaction([](Transaction& tx) {
    tx.insert("INSERT INTO notes (title) VALUES (?)", {"half"});
    tx.insert("INSERT INTO notes (title) VALUES (?)", {"kept"});  // unique violation
  }),
               StoreError);
  auto rows = store_->query("SELECT title FROM notes ORDER BY id");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text(0), "kept");
  // The pool still works after a failed transaction.
  EXPECT_EQ(store_->scalar("SELECT COUNT(*) FROM notes"), 1);
}

// A duplicate title is reported as unique; a NULL in the NOT NULL title column is reported as
// constraint.
TEST_F(StoreTest, ConstraintViolationsSayWhichKind) {
  store_->insert("INSERT INTO notes (title) VALUES (?)", {"a"});
  try {
    store_->insert("INSERT INTO notes (title) VALUES (?)", {"a"});
    FAIL() << "expected a unique violation";
  } catch (const StoreError& e) {
    EXPECT_EQ(e.kind(), StoreError::Kind::unique);
  }
  try {
    store_->insert("INSERT INTO notes (title) VALUES (?)", {nullptr});
    FAIL() << "expected a constraint violation";
  } catch (const StoreError& e) {
    EXPECT_EQ(e.kind(), StoreError::Kind::constraint);
  }
}

TEST_F(StoreTest, MigrationsRunOncePerFamilyAndVersion) {
  int applied = 0;
  // Version 2 of alpha is a function rather than SQL. Run twice, it applies once, and three
  // versions are recorded: alpha 1, alpha 2 and beta 1.
  std::vector<MigrationSet> sets{
      {"alpha", {{1, "CREATE TABLE alpha (id {{id}})"}, {2, [&](Db& db) {
                                                            ++applied;
                                                            db.exec("INSERT INTO alpha DEFAULT VALUES");
                                                          }}}},
      {"beta", {{1, "CREATE TABLE beta (id {{id}})"}}}};
  run_migrations(*store_, sets);
  run_migrations(*store_, sets);
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(store_->scalar("SELECT COUNT(*) FROM alpha"), 1);
  EXPECT_EQ(store_->scalar("SELECT COUNT(*) FROM schema_migrations WHERE family IN ('alpha', 'beta')"), 3);

  // A failing step leaves no trace and is tried again next time.
  std::vector<MigrationSet> broken{{"gamma", {{1, "CREATE TABLE gamma (id {{id}}); CREATE TABLE nonsense ("}}}};
  // The second statement cannot parse, so the step fails and no version is recorded for gamma.
  EXPECT_THROW(run_migrations(*store_, broken), StoreError);
  EXPECT_EQ(store_->scalar("SELECT COUNT(*) FROM schema_migrations WHERE family = 'gamma'"), 0);
}

TEST_F(StoreTest, DialectSpecificSqlCanBeChosen) {
  store_->insert("INSERT INTO notes (title) VALUES (?)", {"due"});
  std::string pick = "SELECT id FROM notes ORDER BY id LIMIT 1";
  // SKIP LOCKED exists only on PostgreSQL; SQLite gets the plain subquery.
  if (store_->dialect() == Dialect::postgres) pick += " FOR UPDATE SKIP LOCKED";
  auto claimed = store_->in_transaction([&](Transaction& tx) {
    return tx.query_one("UPDATE notes SET score = 1 WHERE id = (" + pick + ") RETURNING id, score");
  });
  ASSERT_TRUE(claimed);
  EXPECT_EQ(claimed->integer("score"), 1);
}

// For PostgreSQL, each "?" becomes $1, $2 and so on in order, but not inside single quotes, double
// quotes or -- comments. {{id}} and {{blob}} become each dialect's types.
TEST(StoreSql, PlaceholdersAndTypesAreTranslated) {
  struct Case {
    const char* sql;
    Dialect dialect;
    const char* want;
  } cases[] = {
      {"SELECT ? , ?", Dialect::postgres, "SELECT $1 , $2"},
      {"SELECT ? , ?", Dialect::sqlite, "SELECT ? , ?"},
      {"SELECT '?' , \"a?\", ? -- what?\n, ?", Dialect::postgres, "SELECT '?' , \"a?\", $1 -- what?\n, $2"},
      {"CREATE TABLE t (id {{id}}, b {{blob}})", Dialect::postgres, "CREATE TABLE t (id BIGSERIAL PRIMARY KEY, b BYTEA)"},
      {"CREATE TABLE t (id {{id}})", Dialect::sqlite, "CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT)"},
  };
  for (const auto& c : cases) EXPECT_EQ(translate_sql(c.sql, c.dialect), c.want) << c.sql;
}

}  // namespace
}  // namespace ztv::store
