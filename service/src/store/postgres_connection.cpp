// PostgreSQL backend on libpq: statements are prepared once per connection (named by a counter)
// and parameters travel as text, so the server infers their types from the statement.
#include <libpq-fe.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "store/connection.h"

namespace ztv::store {
namespace {

// Type OIDs from pg_type.h (stable across versions).
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701, kNumeric = 1700;

// Maps SQLSTATE codes to kinds. 23505 (unique violation) is unique and any other class 23
// integrity error is constraint. Serialization failure, deadlock and lock-not-available are busy,
// and class 08 is connection. A missing result or missing SQLSTATE is treated as a connection
// failure.
StoreError::Kind kind_of(const PGresult* res) {
  const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  if (!state) return StoreError::Kind::connection;
  std::string s(state);
  if (s == "23505") return StoreError::Kind::unique;
  if (s.starts_with("23")) return StoreError::Kind::constraint;
  if (s == "40001" || s == "40P01" || s == "55P03") return StoreError::Kind::busy;
  if (s.starts_with("08")) return StoreError::Kind::connection;
  return StoreError::Kind::other;
}

// Clears the result on every way out, including when fail() throws.
struct ResultGuard {
  PGresult* r;
  ~ResultGuard() { PQclear(r); }
};

class PostgresConnection final : public Connection {
 public:
  // A failed connect finishes the half-made handle before throwing.
  explicit PostgresConnection(const std::string& url) {
    conn_ = PQconnectdb(url.c_str());
    if (PQstatus(conn_) != CONNECTION_OK) {
      std::string msg = PQerrorMessage(conn_);
      PQfinish(conn_);
      conn_ = nullptr;
      throw StoreError(StoreError::Kind::connection, "cannot connect to PostgreSQL: " + msg);
    }
    // Every new connection reports times in UTC and hides notices below warning.
    script("SET client_min_messages = warning; SET TIME ZONE 'UTC';");
  }

  ~PostgresConnection() override { PQfinish(conn_); }

  [[nodiscard]] Dialect dialect() const override { return Dialect::postgres; }
  // A socket that broke shows up as a status other than CONNECTION_OK, which keeps the connection
  // out of the pool.
  [[nodiscard]] bool healthy() const override { return PQstatus(conn_) == CONNECTION_OK; }

  Rows run(std::string_view sql, const Params& params, std::int64_t* changed) override {
    const std::string& name = prepare(sql);
    // texts is fully sized before any pointer is taken, so values can point into it without the
    // pointers moving. A null parameter keeps a null pointer, which libpq sends as SQL NULL.
    std::vector<std::string> texts(params.size());
    std::vector<const char*> values(params.size(), nullptr);
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (params[i].is_null()) continue;
      texts[i] = params[i].as_text();
      values[i] = texts[i].c_str();
    }
    // Null lengths and formats send every parameter as text and ask for text results.
    ResultGuard res{PQexecPrepared(conn_, name.c_str(), static_cast<int>(params.size()), values.data(), nullptr,
                                   nullptr, 0)};
    auto status = PQresultStatus(res.r);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) fail(res.r);
    if (changed) {
      const char* n = PQcmdTuples(res.r);
      *changed = (n && *n) ? std::stoll(n) : 0;
    }
    Rows rows;
    int nrows = PQntuples(res.r), ncols = PQnfields(res.r);
    // An empty result skips building the column names.
    if (nrows == 0) return rows;
    // One names vector is shared by every row of this result.
    auto names = std::make_shared<std::vector<std::string>>();
    std::vector<Oid> types;
    for (int c = 0; c < ncols; ++c) {
      names->emplace_back(PQfname(res.r, c));
      types.push_back(PQftype(res.r, c));
    }
    rows.reserve(static_cast<std::size_t>(nrows));
    for (int r = 0; r < nrows; ++r) {
      std::vector<Value> values;
      values.reserve(static_cast<std::size_t>(ncols));
      for (int c = 0; c < ncols; ++c) values.push_back(cell(res.r, r, c, types[c]));
      rows.emplace_back(names, std::move(values));
    }
    return rows;
  }

  void script(std::string_view sql) override {
    std::string text(sql);
    ResultGuard res{PQexec(conn_, text.c_str())};
    auto status = PQresultStatus(res.r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_EMPTY_QUERY) fail(res.r);
  }

  void begin() override { script("BEGIN"); }
  void commit() override { script("COMMIT"); }
  void rollback() noexcept override {
    if (PQtransactionStatus(conn_) != PQTRANS_IDLE) PQclear(PQexec(conn_, "ROLLBACK"));
  }

 private:
  // Names follow the cache size: the first distinct statement is s1, the next s2. A failed prepare
  // adds no entry, so the next attempt tries the same name again.
  const std::string& prepare(std::string_view sql) {
    std::string key(sql);
    auto it = prepared_.find(key);
    if (it != prepared_.end()) return it->second;
    std::string name = "s" + std::to_string(prepared_.size() + 1);
    ResultGuard res{PQprepare(conn_, name.c_str(), key.c_str(), 0, nullptr)};
    if (PQresultStatus(res.r) != PGRES_COMMAND_OK) fail(res.r);
    return prepared_.emplace(std::move(key), std::move(name)).first->second;
  }

  // Reads each text cell by its column type: integers become 64-bit numbers, bool is true only for
  // 't', floats become doubles, and other types stay text. A numeric cell without a point or
  // exponent becomes an integer: '42' gives 42, while '4.2' or '1e3' gives a double.
  static Value cell(const PGresult* res, int r, int c, Oid type) {
    if (PQgetisnull(res, r, c)) return Value();
    const char* v = PQgetvalue(res, r, c);
    int len = PQgetlength(res, r, c);
    switch (type) {
      case kInt8:
      case kInt4:
      case kInt2:
        return Value(std::stoll(v));
      case kBool:
        return Value(v[0] == 't');
      case kFloat4:
      case kFloat8:
        return Value(std::stod(v));
      case kNumeric: {
        std::string s(v, static_cast<std::size_t>(len));
        if (s.find_first_of(".eE") == std::string::npos) return Value(std::stoll(s));
        return Value(std::stod(s));
      }
      default:
        return Value(std::string(v, static_cast<std::size_t>(len)));
    }
  }

  // Uses the result's message, or the connection's when there is no result, with trailing newlines
  // and spaces removed.
  [[noreturn]] void fail(const PGresult* res) {
    std::string msg = res ? PQresultErrorMessage(res) : PQerrorMessage(conn_);
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    // A failed statement aborts the transaction; outside one, nothing is left to clean up.
    throw StoreError(kind_of(res), msg);
  }

  PGconn* conn_ = nullptr;
  // Keyed by SQL text per connection, since prepared statements belong to one server session.
  std::unordered_map<std::string, std::string> prepared_;
};

}  // namespace

std::unique_ptr<Connection> open_postgres_connection(const std::string& url) {
  return std::make_unique<PostgresConnection>(url);
}

}  // namespace ztv::store
