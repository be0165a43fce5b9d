// Nostr keys and events: generating a key pair (secp256k1, x-only public key as Nostr uses),
// reading a pasted private key ("nsec1…" or 64 hex digits), writing keys in bech32 (NIP-19), and
// signed events (NIP-01: the id is the SHA-256 of the canonical serialisation, the signature
// BIP-340 Schnorr).
//   auto keys = nostr_generate();  keys->nsec  keys->npub
//   auto ev = nostr_sign(keys->secret_hex, 1, {{"t", "pottery"}}, "Kiln day", now);
//   send(nostr_event_json(ev.value()));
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

using NostrTags = std::vector<std::vector<std::string>>;

struct NostrEvent {
  std::string id;      // hex
  std::string pubkey;  // hex, x-only
  std::int64_t created_at = 0;
  int kind = 1;
  NostrTags tags;
  std::string content;
  std::string sig;  // hex, 64 bytes
};

// [0, pubkey, created_at, kind, tags, content] as NIP-01 writes it: no blanks, UTF-8 as is, only
// `"`, `\` and control characters escaped (\n \t \r \b \f, the rest as \u00xx).
[[nodiscard]] std::string nostr_serialize(const NostrEvent& event);
[[nodiscard]] Result<NostrEvent> nostr_sign(std::string_view secret_hex, int kind, NostrTags tags, std::string content,
                                            std::int64_t created_at);
// Checks the id and the signature (what a relay does before it stores an event).
[[nodiscard]] bool nostr_verify(const NostrEvent& event);
// The event as the JSON object relays take.
[[nodiscard]] std::string nostr_event_json(const NostrEvent& event);
// "note1…" (NIP-19) of an event id.
[[nodiscard]] std::string nostr_note_id(std::string_view id_hex);

}  // namespace ztv::integrations
