// BundleTable: the client files compiled into the shell, Brotli-compressed, with a perfect-hash
// index by path ("/index.html") so a lookup costs two hashes and one key comparison.
//
// The table is generated at build time by tools/bundle_gen from the bundle input folder:
//   const ztv::BundleTable& t = ztv::embedded_bundle();
//   if (auto bytes = t.read("/index.html")) { ... }
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ztv {

// One file: its key and where its compressed bytes lie in the table's blob. Empty keys mark the
// free slots of the hash table.
struct BundleEntry {
  std::string_view key;
  std::uint32_t offset;
  std::uint32_t size;           // compressed
  std::uint32_t original_size;  // decompressed
};

struct BundleTable {
  const unsigned char* blob = nullptr;
  std::span<const BundleEntry> slots;            // hash slots, some empty
  std::span<const std::uint32_t> displacements;  // per first-level bucket
  std::span<const std::string_view> script_hashes;  // "'sha256-…'" per .js file, by path
  std::size_t file_count = 0;

  // The entry stored under `key` (which starts with '/'), or nullptr.
  const BundleEntry* find(std::string_view key) const;
  // The decompressed content of `key`; nullopt when absent or undecodable.
  [[nodiscard]] std::optional<std::string> read(std::string_view key) const;
  [[nodiscard]] std::optional<std::string> decompress(const BundleEntry& entry) const;
};

// The table built from the bundle input folder of this build.
const BundleTable& embedded_bundle();

}  // namespace ztv
