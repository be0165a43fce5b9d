/*
 * Verifies minisign signatures over installer bytes with libsodium. The key and the signature each
 * arrive as Base64 of a whole minisign file; the text is decoded, split into lines, and the second
 * line is decoded again into an algorithm tag, an 8-byte key id and the key or signature.
 * verify_installer requires matching key ids, checks the Ed25519 signature over either the data or
 * its 64-byte BLAKE2b digest, and then checks the global signature over the signature and trusted
 * comment. Blake2bHasher lets a caller hash the data in pieces and pass the digest as `prehash`.
 */
#include "minisign.h"

#include <cstring>
#include <optional>
#include <vector>

#include <sodium.h>

namespace ztv::updater {
namespace {

constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view kUnexpectedAlgorithm = "Unexpected signature algorithm";
constexpr std::string_view kOtherKey =
    "The signature was created with a different key than the one provided";
constexpr std::string_view kVerificationFailed = "The signature verification failed";
constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The static local runs sodium_init once, even with concurrent callers; any non-negative result
// counts as ready.
bool init_sodium() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // Each 4 characters decode to at most 3 bytes, plus slack for an unpadded tail; 56 characters
  // give room for 45 and the 42-byte key blob fits. The `end` check rejects text that decoding
  // stopped before consuming.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

// Splits into lines, dropping a CR before each LF; a final line ending adds no empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::string decode_failure(std::string_view what, std::string_view value, std::string_view hint) {
  return "The " + std::string(what) + " " + std::string(value) +
         " could not be decoded, please check if it is a valid base64 string. " +
         std::string(hint);
}

}  // namespace

Result<PublicKey> parse_public_key_file(std::string_view text) {
  auto lines = split_lines(text);
  // A public key file needs an untrusted comment line followed by Base64 of 42 bytes: a 2-byte
  // tag, the 8-byte key id and the 32-byte key. Any further lines are ignored.
  if (lines.size() < 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return fail(std::string(kInvalidEncoding));
  }
  auto raw = base64_decode(lines[1]);
  if (!raw || raw->size() != 2 + 8 + 32) return fail(std::string(kInvalidEncoding));
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd') return fail(std::string(kUnexpectedAlgorithm));
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

Result<SignatureFile> parse_signature_file(std::string_view text) {
  auto lines = split_lines(text);
  // A signature file needs four lines: untrusted comment, the 74-byte signature blob, the trusted
  // comment and the 64-byte global signature.
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return fail(std::string(kInvalidEncoding));
  }
  auto raw = base64_decode(lines[1]);
  if (!raw || raw->size() != 2 + 8 + 64) return fail(std::string(kInvalidEncoding));
  SignatureFile sig;
  // "ED" means the signature covers the BLAKE2b-512 digest of the data; "Ed" means it covers the
  // data itself.
  if ((*raw)[0] == 'E' && (*raw)[1] == 'D') {
    sig.prehashed = true;
  } else if ((*raw)[0] == 'E' && (*raw)[1] == 'd') {
    sig.prehashed = false;
  } else {
    return fail(std::string(kUnexpectedAlgorithm));
  }
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);
  // Stored after its prefix, with any CR already stripped; this exact text is what the global
  // signature is checked against.
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64) return fail(std::string(kInvalidEncoding));
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

Blake2bHasher::Blake2bHasher() {
  // `state_` is raw storage for libsodium's state; the assertion stops the build if it is too
  // small. The hash is unkeyed with 64-byte output.
  static_assert(sizeof(crypto_generichash_state) <= sizeof(state_));
  init_sodium();
  crypto_generichash_init(reinterpret_cast<crypto_generichash_state*>(state_.data()), nullptr, 0,
                          crypto_generichash_BYTES_MAX);
}

void Blake2bHasher::update(std::span<const std::uint8_t> bytes) {
  crypto_generichash_update(reinterpret_cast<crypto_generichash_state*>(state_.data()),
                            bytes.data(), bytes.size());
}

Blake2b512 Blake2bHasher::finish() {
  Blake2b512 out{};
  crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(state_.data()), out.data(),
                           out.size());
  return out;
}

// The argument is Base64 of the whole signature file; any decoding or parsing failure reads as not
// prehashed, and verify_installer reports that failure itself.
bool signature_is_prehashed(std::string_view signature_b64) {
  auto text = base64_decode(signature_b64);
  if (!text) return false;
  auto sig = parse_signature_file(
      std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
  return sig && sig->prehashed;
}

Status verify_installer(std::string_view public_key_b64, std::string_view signature_b64,
                        std::span<const std::uint8_t> data, const Blake2b512* prehash) {
  // libsodium must be initialised before any of its calls below.
  if (!init_sodium()) return fail("the cryptography library could not be initialised");
  auto sig_text = base64_decode(signature_b64);
  if (!sig_text) {
    return fail(decode_failure("signature", signature_b64,
                               "The signature must be the content of the signature file made "
                               "for the installer."));
  }
  auto key_text = base64_decode(public_key_b64);
  if (!key_text) {
    return fail(decode_failure("public key", public_key_b64,
                               "The public key must be the content of the public key file "
                               "of the release signing key."));
  }
  // Both texts are decoded before either is parsed, so an undecodable signature is reported before
  // anything wrong with the key.
  auto key = parse_public_key_file(
      std::string_view(reinterpret_cast<const char*>(key_text->data()), key_text->size()));
  if (!key) return key.take_error();
  auto sig = parse_signature_file(
      std::string_view(reinterpret_cast<const char*>(sig_text->data()), sig_text->size()));
  if (!sig) return sig.take_error();
  // Compared before any cryptography, so a signature from another key gives its own message rather
  // than a plain verification failure.
  if (sig->key_id != key->key_id) return fail(std::string(kOtherKey));

  int verified = -1;
  if (sig->prehashed) {
    Blake2b512 digest{};
    // A caller-supplied digest replaces hashing `data`, which is then ignored; it must be the
    // BLAKE2b-512 digest of the same bytes or verification fails.
    if (prehash != nullptr) {
      digest = *prehash;
    } else {
      Blake2bHasher hasher;
      hasher.update(data);
      digest = hasher.finish();
    }
    verified = crypto_sign_verify_detached(sig->signature.data(), digest.data(), digest.size(),
                                           key->key.data());
  } else {
    // The legacy form signs the raw bytes, so the whole installer must be in memory.
    verified = crypto_sign_verify_detached(sig->signature.data(), data.data(), data.size(),
                                           key->key.data());
  }
  if (verified != 0) return fail(std::string(kVerificationFailed));

  // The trusted comment is signed together with the signature, so it cannot be swapped.
  std::vector<std::uint8_t> global(sig->signature.begin(), sig->signature.end());
  // The message is the 64 signature bytes followed by the comment bytes; it is checked only after
  // the main signature passes, and a mismatch gives the same failure text.
  global.insert(global.end(), sig->trusted_comment.begin(), sig->trusted_comment.end());
  if (crypto_sign_verify_detached(sig->global_signature.data(), global.data(), global.size(),
                                  key->key.data()) != 0) {
    return fail(std::string(kVerificationFailed));
  }
  return Done{};
}

}  // namespace ztv::updater
