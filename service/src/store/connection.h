// Connection: one backend connection. Internal to the store: service code uses Store and
// Transaction, which lease connections from a pool.
#pragma once

#include <string_view>

#include "store/store.h"

namespace ztv::store {

class Connection {
 public:
  virtual ~Connection() = default;
  [[nodiscard]] virtual Dialect dialect() const = 0;
  // `sql` is already translated for this dialect.
  virtual Rows run(std::string_view sql, const Params& params, std::int64_t* changed) = 0;
  virtual void script(std::string_view sql) = 0;
  virtual void begin() = 0;
  virtual void commit() = 0;
  virtual void rollback() noexcept = 0;
  // False when the connection broke and must not go back to the pool.
  [[nodiscard]] virtual bool healthy() const { return true; }
};

}  // namespace ztv::store
