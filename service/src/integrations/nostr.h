// Nostr keys: generating a key pair (secp256k1, x-only public key as Nostr uses), reading a
// pasted private key ("nsec1…" or 64 hex digits) and writing keys in bech32 (NIP-19).
//   auto keys = nostr_generate();  keys->nsec  keys->npub
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace ztv::integrations {

struct NostrKeys {
  std::string secret_hex;  // 32 bytes, hex
  std::string pubkey_hex;  // x-only, 32 bytes, hex
  std::string nsec;
  std::string npub;
};

[[nodiscard]] Result<NostrKeys> nostr_generate();
[[nodiscard]] Result<NostrKeys> nostr_from_secret(std::string_view nsec_or_hex);

// Relay addresses, one per line; blank lines dropped. Fails naming the first one that is not a
// ws:// or wss:// address.
[[nodiscard]] Result<std::vector<std::string>> nostr_parse_relays(std::string_view text);
[[nodiscard]] const std::vector<std::string>& nostr_default_relays();

// BIP-173 bech32 (the NIP-19 form). Decoding checks the checksum and the prefix.
[[nodiscard]] std::string bech32_encode(std::string_view hrp, const std::vector<std::uint8_t>& data);
[[nodiscard]] Result<std::vector<std::uint8_t>> bech32_decode(std::string_view text, std::string_view expected_hrp);

}  // namespace ztv::integrations
