/*
 * Turns path parameters into positive integer ids; empty, non-numeric, overflowing, zero or
 * negative text goes to not_found().
 */
#include "core/context.h"

#include <charconv>

#include "core/errors.h"

namespace ztv {

std::int64_t Context::id_param(std::string_view name) const {
  auto text = req.param(name);
  std::int64_t id = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || id <= 0) not_found();
  return id;
}

}  // namespace ztv
