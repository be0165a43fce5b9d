// Result<T>: a value or an Error, returned by every adapter call that can fail.
//   auto r = client.send(req); if (!r) log(r.error().message); else use(r.value());
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace ztv::integrations {

// What went wrong, in two forms: a stable code for programs and a sentence a user can act on.
struct Error {
  std::string code;     // e.g. "blocked_address", "timeout", "not_configured", "rejected"
  std::string message;  // safe to show: never holds a secret
  long status = 0;      // the peer's HTTP status when the failure came from an answer, else 0
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit on purpose
  Result(Error error) : v_(std::move(error)) {}  // NOLINT

  [[nodiscard]] bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const Error& error() const { return std::get<1>(v_); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::variant<T, Error> v_;
};

// For calls that return nothing on success.
struct Done {};
using Status = Result<Done>;

inline Error make_error(std::string code, std::string message, long status = 0) {
  return Error{std::move(code), std::move(message), status};
}

}  // namespace ztv::integrations
