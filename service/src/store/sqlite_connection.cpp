// SQLite backend: WAL journal, a busy timeout so concurrent writers wait instead of failing, and a
// per-connection cache of prepared statements keyed by their SQL text.
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include <unordered_map>

#include "store/connection.h"

namespace ztv::store {
namespace {

// The low byte of an extended code is its primary code. Unique and primary-key violations map to
// unique and other constraint codes to constraint. Busy and locked map to busy, and cannot-open
// maps to connection.
StoreError::Kind kind_of(int code) {
  switch (code & 0xff) {
    case SQLITE_CONSTRAINT:
      return code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY ? StoreError::Kind::unique
                                                                                       : StoreError::Kind::constraint;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return StoreError::Kind::busy;
    case SQLITE_CANTOPEN:
      return StoreError::Kind::connection;
    default:
      return StoreError::Kind::other;
  }
}

class SqliteConnection final : public Connection {
 public:
  explicit SqliteConnection(const std::string& path) {
    // NOMUTEX drops SQLite's own per-connection locking, so a connection may be used by only one
    // thread at a time.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr); rc != SQLITE_OK) {
      // sqlite3_open_v2 normally returns a handle even on failure, for reading the message; a null
      // handle means memory ran out.
      std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      db_ = nullptr;
      throw StoreError(StoreError::Kind::connection, "cannot open SQLite database " + path + ": " + msg);
    }
    // Extended codes let kind_of tell unique violations from other constraint failures.
    sqlite3_extended_result_codes(db_, 1);
    // A statement waits up to 10 seconds for another writer's lock before failing as busy.
    sqlite3_busy_timeout(db_, 10000);
    script("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
  }

  ~SqliteConnection() override {
    // Each cached statement is finalized first; sqlite3_close leaves the database open while any
    // statement remains.
    for (auto& [sql, cached] : cache_) sqlite3_finalize(cached.stmt);
    sqlite3_close(db_);
  }

  [[nodiscard]] Dialect dialect() const override { return Dialect::sqlite; }

  Rows run(std::string_view sql, const Params& params, std::int64_t* changed) override {
    auto& cached = prepare(sql);
    sqlite3_stmt* stmt = cached.stmt;
    // Reset and cleared bindings on every way out, throws included, leave the cached statement
    // ready for its next use.
    struct Reset {
      sqlite3_stmt* s;
      ~Reset() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
      }
    } reset{stmt};

    // The check runs before binding, so a count mismatch throws without executing anything.
    if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(stmt)) {
      throw StoreError(StoreError::Kind::other, "wrong number of parameters for: " + std::string(sql));
    }
    for (std::size_t i = 0; i < params.size(); ++i) bind(stmt, static_cast<int>(i + 1), params[i]);

    Rows rows;
    bool names_checked = false;
    for (;;) {
      int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) fail(rc);
      int n = sqlite3_column_count(stmt);
      // Column names are fixed once a statement is prepared (a schema change re-prepares it and
      // may rename them, so they are checked, cheaply, against the count).
      auto& names = cached.names;
      if (!names_checked && (!names || static_cast<int>(names->size()) != n || !same_names(stmt, *names))) {
        names = std::make_shared<std::vector<std::string>>();
        for (int i = 0; i < n; ++i) names->emplace_back(sqlite3_column_name(stmt, i));
      }
      names_checked = true;
      std::vector<Value> values;
      values.reserve(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) values.push_back(column(stmt, i));
      rows.emplace_back(names, std::move(values));
    }
    // Read after the last step: the rows changed by the latest INSERT, UPDATE or DELETE on this
    // connection.
    if (changed) *changed = sqlite3_changes64(db_);
    return rows;
  }

  // sqlite3_exec runs each statement of the text in turn and stops at the first error.
  void script(std::string_view sql) override {
    char* err = nullptr;
    std::string text(sql);
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
      std::string msg = err ? err : sqlite3_errstr(rc);
      sqlite3_free(err);
      throw StoreError(kind_of(sqlite3_extended_errcode(db_)), msg);
    }
  }

  // IMMEDIATE takes the write lock up front, so two transactions never deadlock upgrading a read.
  void begin() override { run("BEGIN IMMEDIATE", {}, nullptr); }
  void commit() override { run("COMMIT", {}, nullptr); }
  // Autocommit is off only while a transaction is open; otherwise there is nothing to roll back.
  void rollback() noexcept override {
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }

 private:
  struct Cached {
    sqlite3_stmt* stmt = nullptr;
    // Shared by the rows a statement answers.
    std::shared_ptr<std::vector<std::string>> names;
  };
  // The transparent hash together with equal_to<> lets cache_.find take a string_view without
  // building a string.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };

  static bool same_names(sqlite3_stmt* stmt, const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] != sqlite3_column_name(stmt, static_cast<int>(i))) return false;
    }
    return true;
  }

  // The persistent flag tells SQLite the statement will be kept and reused. A statement that fails
  // to prepare never enters the cache.
  Cached& prepare(std::string_view sql) {
    auto it = cache_.find(sql);
    if (it != cache_.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                nullptr);
    if (rc != SQLITE_OK) throw StoreError(kind_of(rc), std::string(sqlite3_errmsg(db_)) + " in: " + std::string(sql));
    return cache_.emplace(std::string(sql), Cached{stmt, nullptr}).first->second;
  }

  // Binds by the Value's stored alternative. Text is copied with SQLITE_TRANSIENT, so the Value
  // need not outlive the step.
  void bind(sqlite3_stmt* stmt, int i, const Value& v) {
    int rc = SQLITE_OK;
    const auto& s = v.storage();
    if (auto* n = std::get_if<std::int64_t>(&s)) rc = sqlite3_bind_int64(stmt, i, *n);
    else if (auto* d = std::get_if<double>(&s)) rc = sqlite3_bind_double(stmt, i, *d);
    else if (auto* t = std::get_if<std::string>(&s))
      rc = sqlite3_bind_text64(stmt, i, t->data(), t->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    else rc = sqlite3_bind_null(stmt, i);
    if (rc != SQLITE_OK) fail(rc);
  }

  // Text and blob columns both come back as strings of their full byte length, so embedded zero
  // bytes survive. A null pointer from an empty blob becomes an empty string.
  static Value column(sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
      case SQLITE_INTEGER:
        return Value(static_cast<long long>(sqlite3_column_int64(stmt, i)));
      case SQLITE_FLOAT:
        return Value(sqlite3_column_double(stmt, i));
      case SQLITE_NULL:
        return Value();
      default: {
        auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, i));
        int n = sqlite3_column_bytes(stmt, i);
        return Value(std::string(p ? p : "", static_cast<std::size_t>(n)));
      }
    }
  }

  // Prefers the connection's extended code over the bare return code, so a primary-key clash is
  // still reported as unique.
  [[noreturn]] void fail(int rc) {
    int ext = sqlite3_extended_errcode(db_);
    throw StoreError(kind_of(ext ? ext : rc), sqlite3_errmsg(db_));
  }

  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, Cached, Hash, std::equal_to<>> cache_;
};

}  // namespace

std::unique_ptr<Connection> open_sqlite_connection(const std::string& path) {
  return std::make_unique<SqliteConnection>(path);
}

}  // namespace ztv::store
