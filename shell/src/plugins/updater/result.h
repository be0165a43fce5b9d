// Result<T>: a value or a user-facing error text, returned by every updater step that can fail.
//   Result<int> r = parse(...); if (!r) return r.error();
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace ztv::updater {

// The failure of an updater step: the text a page receives when its command is rejected.
struct Error {
  std::string message;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(Error error) : data_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] bool ok() const { return std::holds_alternative<T>(data_); }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<T>(data_); }
  const T& value() const& { return std::get<T>(data_); }
  T&& value() && { return std::get<T>(std::move(data_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  [[nodiscard]] const std::string& error() const { return std::get<Error>(data_).message; }
  [[nodiscard]] Error take_error() const { return std::get<Error>(data_); }

 private:
  std::variant<T, Error> data_;
};

// For steps that produce nothing but can fail.
struct Done {};
using Status = Result<Done>;

inline Error fail(std::string message) { return Error{std::move(message)}; }

}  // namespace ztv::updater
