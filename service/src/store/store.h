// Store: the one way service code reaches its database. SQLite (default) and PostgreSQL sit behind
// the same interface; SQL is written once with `?` placeholders and translated for PostgreSQL.
//
//   auto id = store.insert("INSERT INTO notes(workspace_id, body) VALUES (?, ?)", {ws, body});
//   {
//     auto tx = store.transaction();          // rolls back unless committed
//     tx.exec("UPDATE ...", {...});
//     tx.commit();
//   }
//   if (store.dialect() == Dialect::postgres) sql += " FOR UPDATE SKIP LOCKED";
//
// Conventions: integer ids (`{{id}}` in migrations), times as UTC ISO-8601 text ending in `Z`,
// booleans as 0/1 integers, and a `data` TEXT column holding JSON for the unqueried rest.
#pragma once

#include <functional>
#include <type_traits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "store/value.h"

namespace ztv::store {

enum class Dialect { sqlite, postgres };

// A place SQL can run: the store itself (each call on a pooled connection) or a transaction.
class Db {
 public:
  virtual ~Db() = default;
  [[nodiscard]] virtual Dialect dialect() const = 0;

  // Runs one statement and returns its rows (empty for statements without a result).
  virtual Rows query(std::string_view sql, const Params& params = {}) = 0;
  // Runs one statement and returns the number of rows it changed.
  virtual std::int64_t exec(std::string_view sql, const Params& params = {}) = 0;
  // Runs several statements without parameters (migrations, DDL).
  virtual void exec_script(std::string_view sql) = 0;

  std::optional<Row> query_one(std::string_view sql, const Params& params = {});
  // Runs an INSERT with " RETURNING id" appended and answers the new id.
  std::int64_t insert(std::string_view sql, const Params& params = {});
  // First column of the first row as an integer, or `fallback` when there is no row.
  std::int64_t scalar(std::string_view sql, const Params& params = {}, std::int64_t fallback = 0);
};

class Connection;
struct ConnectionDeleter {
  std::function<void(Connection*)> release;
  void operator()(Connection* c) const { release(c); }
};
using Lease = std::unique_ptr<Connection, ConnectionDeleter>;

// All statements on one connection between BEGIN and COMMIT; the destructor rolls back.
class Transaction final : public Db {
 public:
  explicit Transaction(Lease lease);
  ~Transaction() override;
  Transaction(Transaction&&) noexcept = default;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  [[nodiscard]] Dialect dialect() const override;
  Rows query(std::string_view sql, const Params& params = {}) override;
  std::int64_t exec(std::string_view sql, const Params& params = {}) override;
  void exec_script(std::string_view sql) override;
  void commit();

 private:
  Lease lease_;
  bool done_ = false;
};

class Store : public Db {
 public:
  // "sqlite:PATH" (or a bare path) or "postgres://…" / "postgresql://…".
  [[nodiscard]] static std::unique_ptr<Store> open(const std::string& url, int pool_size = 8);

  Rows query(std::string_view sql, const Params& params = {}) override;
  std::int64_t exec(std::string_view sql, const Params& params = {}) override;
  void exec_script(std::string_view sql) override;
  [[nodiscard]] Transaction transaction();

  // Runs `fn(tx)` in a transaction and commits when it returns; an exception rolls back.
  template <typename Fn>
  auto in_transaction(Fn&& fn) {
    auto tx = transaction();
    if constexpr (std::is_void_v<decltype(fn(tx))>) {
      fn(tx);
      tx.commit();
    } else {
      auto result = fn(tx);
      tx.commit();
      return result;
    }
  }

  // Connection for a sequence of statements outside a transaction.
  [[nodiscard]] virtual Lease lease() = 0;

 protected:
  Store() = default;
};

// The rewritten SQL for a dialect: `?` → `$n` for PostgreSQL (outside quotes), `{{id}}` → an
// auto-increment primary key, `{{blob}}` → the binary type. Exposed for tests.
[[nodiscard]] std::string translate_sql(std::string_view sql, Dialect dialect);

}  // namespace ztv::store
