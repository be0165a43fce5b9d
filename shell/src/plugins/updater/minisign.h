// Verification of installers against the release key, following minisign's file formats:
// Ed25519 over the BLAKE2b-512 digest of the file ("ED", prehashed) or over the file itself
// ("Ed", legacy), a key id that must match, and a signed trusted comment.
//   Status s = verify_installer(config_public_key, manifest_signature, bytes);
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "result.h"

namespace ztv::updater {

using KeyId = std::array<std::uint8_t, 8>;
using Blake2b512 = std::array<std::uint8_t, 64>;

// The release public key, read from its minisign public-key file.
struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

// One minisign signature file.
struct SignatureFile {
  bool prehashed = false;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};  // over `signature` followed by the comment
};

// Parse the text of the files themselves (after the outer Base64 used by settings and manifests).
[[nodiscard]] Result<PublicKey> parse_public_key_file(std::string_view text);
[[nodiscard]] Result<SignatureFile> parse_signature_file(std::string_view text);

// Incremental BLAKE2b-512, so a download can be hashed while it arrives.
class Blake2bHasher {
 public:
  Blake2bHasher();
  void update(std::span<const std::uint8_t> bytes);
  [[nodiscard]] Blake2b512 finish();

 private:
  alignas(64) std::array<unsigned char, 384> state_{};
};

// Whether a Base64 signature file is of the prehashed form (false also when it does not parse;
// verification then reports why).
[[nodiscard]] bool signature_is_prehashed(std::string_view signature_b64);

// Checks `data` against the Base64 signature file `signature_b64` with the Base64 public-key file
// `public_key_b64`. `prehash` may carry the data's BLAKE2b-512 digest already computed.
[[nodiscard]] Status verify_installer(std::string_view public_key_b64, std::string_view signature_b64,
                                      std::span<const std::uint8_t> data,
                                      const Blake2b512* prehash = nullptr);

}  // namespace ztv::updater
