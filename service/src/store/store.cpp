/*
 * Implements the store layer: lenient conversions of Value cells, column lookup on a Row, the
 * helper queries built on Db::query, and the rewrite of portable SQL into each dialect. Store and
 * Transaction both pass statements through with_sql, which skips rewriting for SQLite text without
 * a brace, and then run them on a leased Connection. PooledStore keeps idle connections behind a
 * mutex. Each Lease hands its connection back through a deleter that drops unhealthy ones and
 * keeps at most `keep` idle. A Transaction holds one lease from BEGIN until commit, or until its
 * destructor rolls back.
 */
#include "store/store.h"

#include <charconv>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "store/connection.h"

namespace ztv::store {

std::int64_t Value::as_integer() const {
  if (auto* i = std::get_if<std::int64_t>(&v_)) return *i;
  // The cast truncates toward zero, so 2.9 gives 2 and -2.9 gives -2.
  if (auto* d = std::get_if<double>(&v_)) return static_cast<std::int64_t>(*d);
  if (auto* s = std::get_if<std::string>(&v_)) {
    std::int64_t out = 0;
    auto [ptr, ec] = std::from_chars(s->data(), s->data() + s->size(), out);
    // The whole text must parse. "42" gives 42, while "42abc", " 42" or "+42" are rejected,
    // because from_chars takes no leading space or plus sign. A value out of int64 range sets `ec`
    // and also throws.
    if (ec == std::errc() && ptr == s->data() + s->size()) return out;
    throw StoreError(StoreError::Kind::other, "column value is not an integer");
  }
  // Only the null alternative reaches here.
  throw StoreError(StoreError::Kind::other, "column value is null");
}

double Value::as_real() const {
  if (auto* d = std::get_if<double>(&v_)) return *d;
  if (auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
  if (auto* s = std::get_if<std::string>(&v_)) {
    try {
      std::size_t used = 0;
      // stod throws on empty, non-numeric or out-of-range text, and the catch turns that into the
      // StoreError below. Checking `used` also rejects trailing characters such as "1.5x".
      double d = std::stod(*s, &used);
      if (used == s->size()) return d;
    } catch (const std::exception&) {
    }
    throw StoreError(StoreError::Kind::other, "column value is not a number");
  }
  throw StoreError(StoreError::Kind::other, "column value is null");
}

std::string Value::as_text() const {
  if (auto* s = std::get_if<std::string>(&v_)) return *s;
  if (auto* i = std::get_if<std::int64_t>(&v_)) return std::to_string(*i);
  if (auto* d = std::get_if<double>(&v_)) {
    char buf[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // which fits in 64 bytes.
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, *d);
    return std::string(buf, ptr);
  }
  return {};
}

// Linear scan over the shared column names, whose positions index values_. With duplicate names
// the first match wins.
const Value& Row::at(std::string_view column) const {
  for (std::size_t i = 0; i < names_->size(); ++i) {
    if ((*names_)[i] == column) return values_[i];
  }
  throw StoreError(StoreError::Kind::other, "no column " + std::string(column));
}

std::optional<Row> Db::query_one(std::string_view sql, const Params& params) {
  auto rows = query(sql, params);
  if (rows.empty()) return std::nullopt;
  // Later rows are discarded; only the first is moved out.
  return std::move(rows.front());
}

std::int64_t Db::insert(std::string_view sql, const Params& params) {
  std::string full(sql);
  // The suffix is appended blindly, so the caller's statement must end where RETURNING may follow,
  // with no trailing semicolon.
  full += " RETURNING id";
  auto row = query_one(full, params);
  if (!row) throw StoreError(StoreError::Kind::other, "insert returned no id");
  return row->integer(0);
}

std::int64_t Db::scalar(std::string_view sql, const Params& params, std::int64_t fallback) {
  auto row = query_one(sql, params);
  // The fallback covers no row, a row with no columns, and a NULL first cell, as COUNT-free
  // aggregates like MAX give on an empty table.
  if (!row || row->size() == 0 || row->is_null(0)) return fallback;
  return row->integer(0);
}

// Single pass that tracks whether it is inside a quoted literal or identifier, so placeholders and
// markers there are copied untouched.
std::string translate_sql(std::string_view sql, Dialect dialect) {
  std::string out;
  out.reserve(sql.size() + 16);
  int n = 0;
  char quote = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    char c = sql[i];
    if (quote) {
      out += c;
      // A doubled quote such as 'it''s' closes and reopens at once, so escaped quotes keep the
      // tracking right.
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      out += c;
      continue;
    }
    // A `--` comment is copied verbatim up to the newline. Setting i to end-1 lets the loop's ++i
    // land on the newline, which is then copied normally.
    if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      auto end = sql.find('\n', i);
      if (end == std::string_view::npos) end = sql.size();
      out.append(sql.substr(i, end - i));
      i = end - 1;
      continue;
    }
    // Placeholders are numbered in order of appearance: "a = ? AND b = ?" becomes "a = $1 AND b =
    // $2". SQLite keeps `?`.
    if (c == '?' && dialect == Dialect::postgres) {
      out += '$';
      out += std::to_string(++n);
      continue;
    }
    if (c == '{' && sql.substr(i, 6) == "{{id}}") {
      out += dialect == Dialect::postgres ? "BIGSERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY AUTOINCREMENT";
      // Plus the loop's ++i, this skips all six characters of the marker.
      i += 5;
      continue;
    }
    if (c == '{' && sql.substr(i, 8) == "{{blob}}") {
      out += dialect == Dialect::postgres ? "BYTEA" : "BLOB";
      // Plus the loop's ++i, this skips all eight characters of the marker.
      i += 7;
      continue;
    }
    out += c;
  }
  return out;
}

namespace {

// Runs `fn` on the SQL as the dialect wants it; SQLite text without `{{…}}` needs no rewriting.
template <typename Fn>
auto with_sql(std::string_view sql, Dialect dialect, Fn&& fn) {
  // SQLite only needs the markers replaced, so text with no '{' can run as is. Any '{' forces a
  // full pass, which copies non-marker braces unchanged.
  if (dialect == Dialect::sqlite && sql.find('{') == std::string_view::npos) return fn(sql);
  auto translated = translate_sql(sql, dialect);
  // `translated` lives until fn returns, so the view stays valid for the whole call.
  return fn(std::string_view(translated));
}

}  // namespace

// BEGIN runs here. If it throws, the already built lease_ is destroyed, and its deleter returns
// the connection.
Transaction::Transaction(Lease lease) : lease_(std::move(lease)) { lease_->begin(); }

Transaction::~Transaction() {
  // A moved-from Transaction has an empty lease_ and skips this step. done_ stops a rollback after
  // commit.
  if (lease_ && !done_) lease_->rollback();
}

Dialect Transaction::dialect() const { return lease_->dialect(); }

Rows Transaction::query(std::string_view sql, const Params& params) {
  return with_sql(sql, lease_->dialect(), [&](std::string_view q) { return lease_->run(q, params, nullptr); });
}

std::int64_t Transaction::exec(std::string_view sql, const Params& params) {
  std::int64_t changed = 0;
  // run writes the changed-row count through the pointer.
  with_sql(sql, lease_->dialect(), [&](std::string_view q) { return lease_->run(q, params, &changed); });
  return changed;
}

// Scripts are always translated, so the SQLite fast path never applies here.
void Transaction::exec_script(std::string_view sql) { lease_->script(translate_sql(sql, lease_->dialect())); }

void Transaction::commit() {
  lease_->commit();
  // done_ is set only after commit returns. If commit throws, the destructor still attempts a
  // rollback.
  done_ = true;
}

Rows Store::query(std::string_view sql, const Params& params) {
  // Each call leases its own connection and gives it back when `c` goes out of scope. Two
  // consecutive Store calls may therefore run on different connections.
  auto c = lease();
  return with_sql(sql, c->dialect(), [&](std::string_view q) { return c->run(q, params, nullptr); });
}

std::int64_t Store::exec(std::string_view sql, const Params& params) {
  auto c = lease();
  std::int64_t changed = 0;
  with_sql(sql, c->dialect(), [&](std::string_view q) { return c->run(q, params, &changed); });
  return changed;
}

void Store::exec_script(std::string_view sql) {
  auto c = lease();
  c->script(translate_sql(sql, c->dialect()));
}

Transaction Store::transaction() { return Transaction(lease()); }

namespace {

// Keeps idle connections for reuse. It never blocks: a lease beyond the idle ones opens a new
// connection, so a thread that holds a transaction and a second lease cannot starve the pool.
class PooledStore final : public Store {
 public:
  // One connection is opened eagerly, so a bad URL or path fails inside Store::open.
  PooledStore(Dialect dialect, std::function<std::unique_ptr<Connection>()> factory, std::size_t keep)
      : dialect_(dialect), factory_(std::move(factory)), keep_(keep) {
    idle_.push_back(factory_());  // fail at open, not at the first request
  }

  [[nodiscard]] Dialect dialect() const override { return dialect_; }

  // Only the pop from idle_ is under the lock. factory_ runs outside it, so a slow open never
  // holds the mutex.
  Lease lease() override {
    std::unique_ptr<Connection> conn;
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        conn = std::move(idle_.back());
        idle_.pop_back();
      }
    }
    if (!conn) conn = factory_();
    // The deleter captures `this`, so the PooledStore must outlive every Lease it hands out.
    return Lease(conn.release(), ConnectionDeleter{[this](Connection* c) { give_back(c); }});
  }

 private:
  void give_back(Connection* c) {
    // Re-wrapping means the connection is destroyed on every path that does not keep it.
    std::unique_ptr<Connection> conn(c);
    if (!conn->healthy()) return;
    std::lock_guard lock(mutex_);
    // Once `keep` connections are idle, the extra one is closed when `conn` leaves scope.
    if (idle_.size() < keep_) idle_.push_back(std::move(conn));
  }

  Dialect dialect_;
  std::function<std::unique_ptr<Connection>()> factory_;
  std::size_t keep_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace

std::unique_ptr<Connection> open_sqlite_connection(const std::string& path);
std::unique_ptr<Connection> open_postgres_connection(const std::string& url);

std::unique_ptr<Store> Store::open(const std::string& url, int pool_size) {
  // A zero or negative pool_size still keeps one idle connection.
  auto keep = static_cast<std::size_t>(pool_size > 0 ? pool_size : 1);
  if (url.starts_with("postgres://") || url.starts_with("postgresql://")) {
    return std::make_unique<PooledStore>(Dialect::postgres, [url] { return open_postgres_connection(url); }, keep);
  }
  // Strips the seven-character "sqlite:" prefix, so "sqlite:/tmp/a.db" opens "/tmp/a.db". Any
  // other non-PostgreSQL URL is taken as a bare path.
  std::string path = url.starts_with("sqlite:") ? url.substr(7) : url;
  // Both "" and "sqlite:" end here.
  if (path.empty()) throw StoreError(StoreError::Kind::connection, "empty SQLite path");
  return std::make_unique<PooledStore>(Dialect::sqlite, [path] { return open_sqlite_connection(path); }, keep);
}

}  // namespace ztv::store
