#include "nostr.h"

#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

namespace ztv::integrations {
namespace {

const char* kCharset = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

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

std::vector<std::uint8_t> hrp_expand(std::string_view hrp) {
  std::vector<std::uint8_t> out;
  for (char c : hrp) out.push_back(static_cast<std::uint8_t>(c) >> 5);
  out.push_back(0);
  for (char c : hrp) out.push_back(static_cast<std::uint8_t>(c) & 31);
  return out;
}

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
    if (p == nullptr || s[i] == '\0') return make_error("bad_key", "The key holds a character bech32 does not use.");
    five.push_back(static_cast<std::uint8_t>(p - kCharset));
  }
  auto values = hrp_expand(hrp);
  values.insert(values.end(), five.begin(), five.end());
  if (polymod(values) != 1) return make_error("bad_key", "The key's checksum is wrong; check for a typing error.");
  five.resize(five.size() - 6);
  std::vector<std::uint8_t> out;
  if (!convert_bits(five, 5, 8, false, out)) return make_error("bad_key", "The key is not in bech32 form.");
  return out;
}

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
