/*
 * Wraps libsodium for the service: base64 and hex encoding, random tokens and digits, SHA-256 and
 * HMAC-SHA-256 digests, Argon2id password hashes, and SecretBox, which seals values under a
 * 32-byte key. crypto_init() must run before the rest. SecretBox::load() takes the key from
 * configuration, else from a key file, else creates that file atomically, so processes sharing one
 * data folder share one key.
 */
#include "core/crypto.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ztv::core {

void crypto_init() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
}

std::string base64_encode(std::string_view data, bool url) {
  int variant = url ? sodium_base64_VARIANT_URLSAFE_NO_PADDING : sodium_base64_VARIANT_ORIGINAL;
  // The encoded length counts a terminating NUL, so the string is trimmed to its real length
  // below.
  std::string out(sodium_base64_encoded_len(data.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(), variant);
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

std::optional<std::string> base64_decode(std::string_view text, bool url) {
  int variant = url ? sodium_base64_VARIANT_URLSAFE_NO_PADDING : sodium_base64_VARIANT_ORIGINAL;
  // Decoded output is never longer than its text, so text.size() bytes suffice.
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  // With no ignore characters, any whitespace or stray character fails; the URL variant expects no
  // padding.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, nullptr, variant) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

std::string random_token(std::size_t bytes) {
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  // The output is URL-safe base64 without padding: 32 random bytes give 43 characters.
  return base64_encode(raw, true);
}

std::string random_digits(int count) {
  std::string out;
  // randombytes_uniform draws without modulo bias, so each digit is equally likely; leading zeros
  // are kept.
  for (int i = 0; i < count; ++i) out += static_cast<char>('0' + randombytes_uniform(10));
  return out;
}

static std::string to_hex(const unsigned char* p, std::size_t n) {
  // sodium_bin2hex writes a NUL after the 2n digits, hence the extra byte that pop_back removes.
  std::string out(n * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), p, n);
  out.pop_back();
  return out;
}

std::string sha256_hex(std::string_view data) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  return to_hex(digest, sizeof digest);
}

std::string hmac_sha256_hex(std::string_view key, std::string_view message) {
  crypto_auth_hmacsha256_state st;
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(key.data()), key.size());
  crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(message.data()), message.size());
  crypto_auth_hmacsha256_final(&st, mac);
  return to_hex(mac, sizeof mac);
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  // Only the length can show in timing; contents are compared in constant time.
  if (a.size() != b.size()) return false;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string hash_password(std::string_view password) {
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw std::runtime_error("out of memory while hashing a password");
  }
  // The result is a self-describing string holding the algorithm, costs and salt, so
  // verify_password needs nothing else.
  return out;
}

bool verify_password(std::string_view stored_hash, std::string_view password) {
  // Copied to get the NUL-terminated string that crypto_pwhash_str_verify reads; an empty stored
  // hash never matches.
  std::string h(stored_hash);
  if (h.empty()) return false;
  return crypto_pwhash_str_verify(h.c_str(), password.data(), password.size()) == 0;
}

SecretBox::SecretBox(std::string key) : key_(std::move(key)) {
  if (key_.size() != kKeyBytes) throw std::runtime_error("the secret key must be 32 bytes");
}

SecretBox SecretBox::load(const std::string& configured, const std::string& key_file) {
  auto decode = [](const std::string& text) -> std::string {
    std::string t = text;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' ')) t.pop_back();
    // A 64-character text is tried as hex first; if that fails it falls through to the base64
    // attempts.
    if (t.size() == 64) {
      std::string bin(32, '\0');
      std::size_t len = 0;
      if (sodium_hex2bin(reinterpret_cast<unsigned char*>(bin.data()), bin.size(), t.data(), t.size(), nullptr, &len,
                         nullptr) == 0 &&
          len == 32)
        return bin;
    }
    if (auto b = base64_decode(t); b && b->size() == kKeyBytes) return *b;
    if (auto b = base64_decode(t, true); b && b->size() == kKeyBytes) return *b;
    throw std::runtime_error("the secret key must be 32 bytes in base64 or 64 hex digits");
  };
  // A configured key wins even when the key file exists.
  if (!configured.empty()) return SecretBox(decode(configured));
  std::ifstream in(key_file);
  if (in) {
    std::stringstream ss;
    ss << in.rdbuf();
    return SecretBox(decode(ss.str()));
  }
  std::string key(kKeyBytes, '\0');
  randombytes_buf(key.data(), key.size());
  // Written whole under another name, then linked into place: several processes starting on one
  // data folder must all end up with the one key, and none may read a half-written file.
  const std::string tmp = key_file + "." + std::to_string(::getpid()) + random_token(6) + ".new";
  // umask 077 makes the new file owner-only from creation; "wx" fails if the name already exists.
  mode_t old = umask(077);
  FILE* f = std::fopen(tmp.c_str(), "wx");
  umask(old);
  if (!f) throw std::runtime_error("cannot create the secret key file " + key_file);
  std::string text = base64_encode(key) + "\n";
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = std::fclose(f) == 0 && ok;
  chmod(tmp.c_str(), 0600);
  const bool linked = ok && ::link(tmp.c_str(), key_file.c_str()) == 0;
  // errno is saved before unlink can overwrite it.
  const int link_error = errno;
  ::unlink(tmp.c_str());
  if (!ok) throw std::runtime_error("cannot write the secret key file " + key_file);
  // Another process linked its key first, so that file is read and our key is dropped.
  if (!linked && link_error == EEXIST) {
    std::ifstream again(key_file);  // another process made it first: use that one
    std::stringstream ss;
    ss << again.rdbuf();
    return SecretBox(decode(ss.str()));
  }
  if (!linked) throw std::runtime_error("cannot create the secret key file " + key_file);
  return SecretBox(key);
}

std::string SecretBox::seal(std::string_view plaintext) const {
  std::string buf(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plaintext.size(), '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(buf.data());
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plaintext.data()),
                        plaintext.size(), nonce, reinterpret_cast<const unsigned char*>(key_.data()));
  // Stored as "v1:" followed by base64 of nonce, MAC and ciphertext; the nonce is random on each
  // call, so sealing the same text twice gives different results.
  return "v1:" + base64_encode(buf);
}

std::optional<std::string> SecretBox::open(std::string_view sealed) const {
  if (!sealed.starts_with("v1:")) return std::nullopt;
  auto raw = base64_decode(sealed.substr(3));
  // Text too short to hold a nonce and MAC yields nullopt, which also keeps clen minus the MAC
  // size from underflowing.
  if (!raw || raw->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
  const auto* nonce = reinterpret_cast<const unsigned char*>(raw->data());
  std::size_t clen = raw->size() - crypto_secretbox_NONCEBYTES;
  std::string out(clen - crypto_secretbox_MACBYTES, '\0');
  // Fails on a wrong key or any altered byte, giving nullopt rather than partial plaintext.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(out.data()), nonce + crypto_secretbox_NONCEBYTES,
                                 clen, nonce, reinterpret_cast<const unsigned char*>(key_.data())) != 0)
    return std::nullopt;
  return out;
}

std::string SecretBox::derive(std::string_view purpose) const {
  unsigned char out[32];
  // A keyed BLAKE2b hash of the purpose: one key and purpose always give the same 32 bytes, and
  // different purposes give unrelated ones.
  crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(purpose.data()), purpose.size(),
                     reinterpret_cast<const unsigned char*>(key_.data()), key_.size());
  return std::string(reinterpret_cast<char*>(out), sizeof out);
}

}  // namespace ztv::core
