// Key hash of the bundle table, shared by the generator and the run-time lookup so both agree.
#pragma once

#include <cstdint>
#include <string_view>

namespace ztv {

// FNV-1a over the key, seeded, finished with a 64-bit avalanche so that nearby seeds give
// unrelated slots (the table's displacement search relies on that).
constexpr std::uint64_t bundle_hash(std::string_view key, std::uint64_t seed) {
  std::uint64_t h = 14695981039346656037ull ^ (seed * 0x9E3779B97F4A7C15ull);
  for (char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

}  // namespace ztv
