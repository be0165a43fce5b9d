/*
 * Makes Nostr key pairs from random or user-supplied secrets, writes them as bech32 nsec/npub
 * strings, and signs and checks events with Schnorr signatures over secp256k1, using libsodium for
 * randomness, SHA-256 and wiping memory. An event's id is the SHA-256 of the compact array that
 * nostr_serialize builds. nostr_sign, nostr_verify and nostr_event_json therefore all depend on
 * that exact field order and escaping. Every secp256k1 call shares one context created on first
 * use. Secret byte buffers and keypairs are zeroed once they are no longer needed, while hex and
 * bech32 forms of the secret are returned in NostrKeys. Relay lists typed by the user are also
 * checked and de-duplicated here.
 */
#include "nostr.h"

#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>

namespace ztv::integrations {
namespace {

// Maps each 5-bit value to a character by its index; decoding looks characters up in the same
// string.
const char* kCharset = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

// Runs the bech32 checksum polynomial over 5-bit values. On encoding the result is XORed with 1;
// on decoding a valid string gives exactly 1.
std::uint32_t polymod(const std::vector<std::uint8_t>& values) {
  static const std::uint32_t gen[5] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
  std::uint32_t chk = 1;
  for (auto v : values) {
    const std::uint8_t top = static_cast<std::uint8_t>(chk >> 25);
    chk = ((chk & 0x1ffffff) << 5) ^ v;
    for (int i = 0; i < 5; ++i) {
      if ((top >> i) & 1) chk ^= gen[i];
    }
  }
  return chk;
}

// Expands the prefix into the high three bits of each character, a 0 separator, then the low five
// bits of each character, so the checksum covers the prefix.
std::vector<std::uint8_t> hrp_expand(std::string_view hrp) {
  std::vector<std::uint8_t> out;
  for (char c : hrp) out.push_back(static_cast<std::uint8_t>(c) >> 5);
  out.push_back(0);
  for (char c : hrp) out.push_back(static_cast<std::uint8_t>(c) & 31);
  return out;
}

// Regroups a bit stream from groups of `from` bits to groups of `to` bits. Any input value wider
// than `from` bits is rejected. With pad, leftover bits are zero-filled into one more group.
// Without pad, a full leftover group or non-zero leftover bits are rejected. For example, 32 bytes
// are 256 bits, which become 52 five-bit groups with 4 padding bits.
bool convert_bits(const std::vector<std::uint8_t>& in, int from, int to, bool pad, std::vector<std::uint8_t>& out) {
  int acc = 0, bits = 0;
  const int maxv = (1 << to) - 1;
  for (auto v : in) {
    if ((v >> from) != 0) return false;
    acc = (acc << from) | v;
    bits += from;
    while (bits >= to) {
      bits -= to;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & maxv));
    }
  }
  if (pad) {
    if (bits > 0) out.push_back(static_cast<std::uint8_t>((acc << (to - bits)) & maxv));
  } else if (bits >= from || ((acc << (to - bits)) & maxv) != 0) {
    return false;
  }
  return true;
}

// Writes lowercase hex, two characters per byte.
std::string to_hex(const unsigned char* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s.push_back(d[p[i] >> 4]);
    s.push_back(d[p[i] & 15]);
  }
  return s;
}

struct ContextDeleter {
  void operator()(secp256k1_context* c) const { secp256k1_context_destroy(c); }
};

// A function-local static, so the context is created once on first use, with a thread-safe
// initialisation, and destroyed at exit through ContextDeleter.
secp256k1_context* context() {
  static std::unique_ptr<secp256k1_context, ContextDeleter> ctx([] {
    auto* c = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    unsigned char seed[32];
    randombytes_buf(seed, sizeof seed);
    if (!secp256k1_context_randomize(c, seed)) { /* still usable, just without blinding */ }
    return c;
  }());
  return ctx.get();
}

// Accepts either case, but only exactly 2 × bytes characters; any other length or a non-hex digit
// gives nullopt.
std::optional<std::vector<unsigned char>> from_hex(std::string_view hex, std::size_t bytes) {
  if (hex.size() != bytes * 2) return std::nullopt;
  std::vector<unsigned char> out(bytes);
  for (std::size_t i = 0; i < bytes; ++i) {
    auto nibble = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    const int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  return out;
}

void json_string(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out.push_back('"');
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 15]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

// Writes tags as an array of string arrays with no spaces, the same form used for the hash and for
// the wire JSON.
void json_tags(std::string& out, const NostrTags& tags) {
  out.push_back('[');
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (i) out.push_back(',');
    out.push_back('[');
    for (std::size_t k = 0; k < tags[i].size(); ++k) {
      if (k) out.push_back(',');
      json_string(out, tags[i][k]);
    }
    out.push_back(']');
  }
  out.push_back(']');
}

// Fills digest with the raw SHA-256 and returns its lowercase hex, which is the event id.
std::string event_hash(const NostrEvent& e, unsigned char digest[32]) {
  const std::string text = nostr_serialize(e);
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return to_hex(digest, 32);
}

// The secret must already be 32 bytes. The keypair fails for a secret that secp256k1 rejects. The
// public key is the 32-byte x-only form, and both keys are returned as hex and bech32. Only the
// keypair is wiped here; the caller wipes the secret.
Result<NostrKeys> keys_from(const unsigned char secret[32]) {
  secp256k1_keypair kp;
  if (!secp256k1_keypair_create(context(), &kp, secret)) {
    return make_error("bad_key", "That is not a valid Nostr private key.");
  }
  secp256k1_xonly_pubkey xpub;
  unsigned char pub[32];
  if (!secp256k1_keypair_xonly_pub(context(), &xpub, nullptr, &kp) ||
      !secp256k1_xonly_pubkey_serialize(context(), pub, &xpub)) {
    return make_error("bad_key", "That is not a valid Nostr private key.");
  }
  NostrKeys k;
  k.secret_hex = to_hex(secret, 32);
  k.pubkey_hex = to_hex(pub, 32);
  k.nsec = bech32_encode("nsec", std::vector<std::uint8_t>(secret, secret + 32));
  k.npub = bech32_encode("npub", std::vector<std::uint8_t>(pub, pub + 32));
  sodium_memzero(&kp, sizeof kp);
  return k;
}

}  // namespace

// Output is the prefix, '1', the data groups, then six checksum characters taken from the high
// bits first. For 32 bytes that is 52 data characters, so an npub is 4 + 1 + 52 + 6 = 63
// characters long.
std::string bech32_encode(std::string_view hrp, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> five;
  (void)convert_bits(data, 8, 5, true, five);
  auto values = hrp_expand(hrp);
  values.insert(values.end(), five.begin(), five.end());
  values.insert(values.end(), 6, 0);
  const std::uint32_t mod = polymod(values) ^ 1;
  std::string out(hrp);
  out.push_back('1');
  for (auto v : five) out.push_back(kCharset[v]);
  for (int i = 0; i < 6; ++i) out.push_back(kCharset[(mod >> (5 * (5 - i))) & 31]);
  return out;
}

// Mixed case is rejected before the string is lowercased. The last '1' separates the prefix. It
// must not be at the start, and at least six characters must follow it for the checksum.
Result<std::vector<std::uint8_t>> bech32_decode(std::string_view text, std::string_view expected_hrp) {
  std::string s(text);
  const bool has_lower = std::any_of(s.begin(), s.end(), [](char c) { return std::islower(static_cast<unsigned char>(c)); });
  const bool has_upper = std::any_of(s.begin(), s.end(), [](char c) { return std::isupper(static_cast<unsigned char>(c)); });
  if (has_lower && has_upper) return make_error("bad_key", "The key mixes upper and lower case.");
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto sep = s.rfind('1');
  if (sep == std::string::npos || sep == 0 || sep + 7 > s.size()) return make_error("bad_key", "The key is not in bech32 form.");
  const std::string hrp = s.substr(0, sep);
  if (hrp != expected_hrp) return make_error("bad_key", "The key should start with \"" + std::string(expected_hrp) + "1\".");
  std::vector<std::uint8_t> five;
  for (size_t i = sep + 1; i < s.size(); ++i) {
    const char* p = std::strchr(kCharset, s[i]);
    // strchr also finds the terminating '\0', so a '\0' inside the input is tested separately.
    if (p == nullptr || s[i] == '\0') return make_error("bad_key", "The key holds a character bech32 does not use.");
    five.push_back(static_cast<std::uint8_t>(p - kCharset));
  }
  auto values = hrp_expand(hrp);
  values.insert(values.end(), five.begin(), five.end());
  if (polymod(values) != 1) return make_error("bad_key", "The key's checksum is wrong; check for a typing error.");
  // Drops the six checksum values; the length check above guarantees there are at least six.
  five.resize(five.size() - 6);
  std::vector<std::uint8_t> out;
  if (!convert_bits(five, 5, 8, false, out)) return make_error("bad_key", "The key is not in bech32 form.");
  return out;
}

// Draws up to eight random secrets and keeps the first one that secp256k1_ec_seckey_verify
// accepts, which rules out zero and values not below the curve order.
Result<NostrKeys> nostr_generate() {
  if (sodium_init() < 0) return make_error("internal", "The random number source is not available.");
  unsigned char secret[32];
  for (int tries = 0; tries < 8; ++tries) {
    randombytes_buf(secret, sizeof secret);
    if (secp256k1_ec_seckey_verify(context(), secret)) {
      auto k = keys_from(secret);
      sodium_memzero(secret, sizeof secret);
      return k;
    }
  }
  return make_error("internal", "Couldn't create a key. Try again.");
}

// All whitespace is removed first. Exactly 64 hex digits are read as raw bytes; anything else must
// be an nsec string. An npub gets its own message. Either path must yield 32 bytes, and the byte
// buffer is zeroed after the keys are built.
Result<NostrKeys> nostr_from_secret(std::string_view input) {
  std::string s(input);
  s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }), s.end());
  std::vector<std::uint8_t> bytes;
  if (s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
    for (size_t i = 0; i < 64; i += 2) bytes.push_back(static_cast<std::uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
  } else {
    if (s.rfind("npub", 0) == 0) return make_error("bad_key", "That is a public key (npub). Paste the private key (nsec).");
    auto d = bech32_decode(s, "nsec");
    if (!d) return d.error();
    bytes = std::move(d.value());
  }
  if (bytes.size() != 32) return make_error("bad_key", "That is not a valid Nostr private key.");
  auto k = keys_from(bytes.data());
  sodium_memzero(bytes.data(), bytes.size());
  return k;
}

// Builds the array that is hashed for the id, in this field order: 0, pubkey, created_at, kind,
// tags, content.
std::string nostr_serialize(const NostrEvent& e) {
  std::string out = "[0,";
  json_string(out, e.pubkey);
  out += "," + std::to_string(e.created_at) + "," + std::to_string(e.kind) + ",";
  json_tags(out, e.tags);
  out.push_back(',');
  json_string(out, e.content);
  out.push_back(']');
  return out;
}

// The secret must be exactly 64 hex characters, and it is zeroed as soon as the keypair exists.
// The pubkey is set before hashing because the hash covers it. Fresh random auxiliary data is used
// for each signature, and the keypair is wiped whether or not signing succeeds.
Result<NostrEvent> nostr_sign(std::string_view secret_hex, int kind, NostrTags tags, std::string content,
                              std::int64_t created_at) {
  auto secret = from_hex(secret_hex, 32);
  if (!secret) return make_error("bad_key", "That is not a valid Nostr private key.");
  secp256k1_keypair kp;
  if (!secp256k1_keypair_create(context(), &kp, secret->data())) {
    sodium_memzero(secret->data(), secret->size());
    return make_error("bad_key", "That is not a valid Nostr private key.");
  }
  sodium_memzero(secret->data(), secret->size());
  secp256k1_xonly_pubkey xpub;
  unsigned char pub[32];
  if (!secp256k1_keypair_xonly_pub(context(), &xpub, nullptr, &kp) ||
      !secp256k1_xonly_pubkey_serialize(context(), pub, &xpub)) {
    sodium_memzero(&kp, sizeof kp);
    return make_error("internal", "Couldn't sign the Nostr note.");
  }
  NostrEvent e;
  e.pubkey = to_hex(pub, 32);
  e.created_at = created_at;
  e.kind = kind;
  e.tags = std::move(tags);
  e.content = std::move(content);
  unsigned char digest[32], aux[32], sig[64];
  e.id = event_hash(e, digest);
  randombytes_buf(aux, sizeof aux);
  const int ok = secp256k1_schnorrsig_sign32(context(), sig, digest, &kp, aux);
  sodium_memzero(&kp, sizeof kp);
  if (!ok) return make_error("internal", "Couldn't sign the Nostr note.");
  e.sig = to_hex(sig, 64);
  return e;
}

// The id is recomputed from the fields and compared as a string. Only the lowercase hex that
// to_hex produces can match, and any change to a field changes the hash. The signature is then
// checked against that digest with the x-only public key.
bool nostr_verify(const NostrEvent& e) {
  unsigned char digest[32];
  if (event_hash(e, digest) != e.id) return false;
  auto pub = from_hex(e.pubkey, 32);
  auto sig = from_hex(e.sig, 64);
  if (!pub || !sig) return false;
  secp256k1_xonly_pubkey xpub;
  if (!secp256k1_xonly_pubkey_parse(context(), &xpub, pub->data())) return false;
  return secp256k1_schnorrsig_verify(context(), sig->data(), digest, 32, &xpub) == 1;
}

// Writes the event object with fixed key order and the same escaping used for hashing.
std::string nostr_event_json(const NostrEvent& e) {
  std::string out = "{\"id\":";
  json_string(out, e.id);
  out += ",\"pubkey\":";
  json_string(out, e.pubkey);
  out += ",\"created_at\":" + std::to_string(e.created_at) + ",\"kind\":" + std::to_string(e.kind) + ",\"tags\":";
  json_tags(out, e.tags);
  out += ",\"content\":";
  json_string(out, e.content);
  out += ",\"sig\":";
  json_string(out, e.sig);
  out.push_back('}');
  return out;
}

// Input that is not exactly 64 hex characters is returned unchanged instead of encoded.
std::string nostr_note_id(std::string_view id_hex) {
  auto bytes = from_hex(id_hex, 32);
  if (!bytes) return std::string(id_hex);
  return bech32_encode("note", std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
}

const std::vector<std::string>& nostr_default_relays() {
  static const std::vector<std::string> relays = {"wss://relay.damus.io", "wss://nos.lol", "wss://relay.nostr.band",
                                                  "wss://relay.primal.net"};
  return relays;
}

Result<std::vector<std::string>> nostr_parse_relays(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string line(text.substr(start, nl - start));
    start = nl + 1;
    line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }), line.end());
    if (line.empty()) continue;
    std::string l = line;
    for (auto& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if ((!l.starts_with("wss://") && !l.starts_with("ws://")) || l.size() < 8 || line.size() > 300) {
      return make_error("bad_relay", "\"" + line.substr(0, 80) + "\" is not a relay address (wss://…).");
    }
    if (std::find(out.begin(), out.end(), line) == out.end()) out.push_back(line);
    if (nl == text.size()) break;
  }
  return out;
}

}  // namespace ztv::integrations
