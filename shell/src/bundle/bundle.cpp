// Run-time side of the bundle table: perfect-hash lookup and Brotli decoding.
#include "bundle/bundle.h"

#include "bundle/bundle_hash.h"

#include <brotli/decode.h>

namespace ztv {

const BundleEntry* BundleTable::find(std::string_view key) const {
  // An empty table answers nullptr here instead of taking a modulo by zero below.
  if (slots.empty() || displacements.empty()) return nullptr;
  // This is a two-level lookup: the seed-0 hash picks a bucket, and that bucket's displacement
  // seeds the hash that picks the slot. The key comparison then rejects keys landing on another
  // file's slot or a free one.
  const std::uint64_t bucket = bundle_hash(key, 0) % displacements.size();
  const std::uint64_t slot = bundle_hash(key, displacements[bucket]) % slots.size();
  const BundleEntry& entry = slots[slot];
  if (entry.key.empty() || entry.key != key) return nullptr;
  return &entry;
}

std::optional<std::string> BundleTable::decompress(const BundleEntry& entry) const {
  // The buffer is sized to the recorded original size. A decode that succeeds but yields a
  // different length still counts as failure.
  std::string out(entry.original_size, '\0');
  size_t out_size = out.size();
  const auto result = BrotliDecoderDecompress(
      entry.size, blob + entry.offset, &out_size, reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != entry.original_size) return std::nullopt;
  return out;
}

std::optional<std::string> BundleTable::read(std::string_view key) const {
  const BundleEntry* entry = find(key);
  if (entry == nullptr) return std::nullopt;
  return decompress(*entry);
}

}  // namespace ztv
