// Value and Row: the typed cells that cross the store boundary. A Value is null, a 64-bit integer,
// a double or text; booleans are stored as 0/1 integers so both backends agree.
//
//   auto row = db.query_one("SELECT id, name FROM users WHERE email = ?", {email});
//   if (row) use(row->integer("id"), row->text("name"));
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ztv::store {

class Value {
 public:
  using Storage = std::variant<std::monostate, std::int64_t, double, std::string>;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool v) : v_(static_cast<std::int64_t>(v ? 1 : 0)) {}
  Value(int v) : v_(static_cast<std::int64_t>(v)) {}
  Value(long v) : v_(static_cast<std::int64_t>(v)) {}
  Value(long long v) : v_(static_cast<std::int64_t>(v)) {}
  Value(unsigned v) : v_(static_cast<std::int64_t>(v)) {}
  Value(double v) : v_(v) {}
  Value(const char* v) : v_(std::string(v)) {}
  Value(std::string_view v) : v_(std::string(v)) {}
  Value(std::string v) : v_(std::move(v)) {}
  template <typename T>
  Value(const std::optional<T>& v) {
    if (v) *this = Value(*v);
  }

  [[nodiscard]] bool is_null() const { return std::holds_alternative<std::monostate>(v_); }
  [[nodiscard]] bool is_integer() const { return std::holds_alternative<std::int64_t>(v_); }
  [[nodiscard]] bool is_real() const { return std::holds_alternative<double>(v_); }
  [[nodiscard]] bool is_text() const { return std::holds_alternative<std::string>(v_); }

  // Conversions are lenient between numbers and their text form (PostgreSQL NUMERIC, SQLite
  // affinity), strict otherwise: asking a text cell for an integer that it is not throws.
  [[nodiscard]] std::int64_t as_integer() const;
  [[nodiscard]] double as_real() const;
  [[nodiscard]] std::string as_text() const;  // null gives ""
  [[nodiscard]] const Storage& storage() const { return v_; }

 private:
  Storage v_;
};

using Params = std::vector<Value>;

class Row {
 public:
  Row(std::shared_ptr<const std::vector<std::string>> names, std::vector<Value> values)
      : names_(std::move(names)), values_(std::move(values)) {}

  [[nodiscard]] std::size_t size() const { return values_.size(); }
  [[nodiscard]] const Value& at(std::size_t i) const { return values_.at(i); }
  [[nodiscard]] const Value& at(std::string_view column) const;
  [[nodiscard]] const std::vector<std::string>& columns() const { return *names_; }

  template <typename Key>
  [[nodiscard]] std::int64_t integer(Key k) const { return at(k).as_integer(); }
  template <typename Key>
  [[nodiscard]] double real(Key k) const { return at(k).as_real(); }
  template <typename Key>
  [[nodiscard]] std::string text(Key k) const { return at(k).as_text(); }
  template <typename Key>
  [[nodiscard]] bool boolean(Key k) const { return !at(k).is_null() && at(k).as_integer() != 0; }
  template <typename Key>
  [[nodiscard]] bool is_null(Key k) const { return at(k).is_null(); }
  template <typename Key>
  [[nodiscard]] std::optional<std::int64_t> opt_integer(Key k) const {
    return at(k).is_null() ? std::nullopt : std::optional(at(k).as_integer());
  }
  template <typename Key>
  [[nodiscard]] std::optional<std::string> opt_text(Key k) const {
    return at(k).is_null() ? std::nullopt : std::optional(at(k).as_text());
  }

 private:
  std::shared_ptr<const std::vector<std::string>> names_;
  std::vector<Value> values_;
};

using Rows = std::vector<Row>;

// Thrown for every store failure. `kind` lets callers react to a constraint without parsing text.
class StoreError : public std::runtime_error {
 public:
  enum class Kind { unique, constraint, busy, connection, other };
  StoreError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  [[nodiscard]] Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

}  // namespace ztv::store
