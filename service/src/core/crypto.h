// Crypto helpers on libsodium: random tokens and codes, SHA-256 and HMAC, argon2id password
// hashes, Base64, and SecretBox for secrets kept at rest (API keys of outside services, OAuth
// tokens). Call `crypto_init()` once before use (the App does).
//
//   auto token = random_token();               // give to the client
//   store token_hash = sha256_hex(token);      // keep only the hash
//   auto sealed = box.seal("xoxb-…");          // store sealed; box.open(sealed) gives it back
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ztv::core {

void crypto_init();

[[nodiscard]] std::string random_token(std::size_t bytes = 32);  // base64url without padding
[[nodiscard]] std::string random_digits(int count);                // uniform decimal digits
[[nodiscard]] std::string sha256_hex(std::string_view data);
[[nodiscard]] std::string hmac_sha256_hex(std::string_view key, std::string_view message);
[[nodiscard]] bool constant_time_equal(std::string_view a, std::string_view b);

// argon2id in libsodium's self-describing string form.
[[nodiscard]] std::string hash_password(std::string_view password);
[[nodiscard]] bool verify_password(std::string_view stored_hash, std::string_view password);

[[nodiscard]] std::string base64_encode(std::string_view data, bool url = false);
[[nodiscard]] std::optional<std::string> base64_decode(std::string_view text, bool url = false);

// Authenticated encryption (XSalsa20-Poly1305) with one service key.
class SecretBox {
 public:
  static constexpr std::size_t kKeyBytes = 32;
  explicit SecretBox(std::string key);  // exactly kKeyBytes bytes

  // From a configured value (base64 or 64 hex digits), else from `key_file`, which is made with a
  // fresh random key and mode 0600 when missing. Throws std::runtime_error on a bad key.
  [[nodiscard]] static SecretBox load(const std::string& configured, const std::string& key_file);

  [[nodiscard]] std::string seal(std::string_view plaintext) const;  // "v1:" + base64(nonce|cipher)
  [[nodiscard]] std::optional<std::string> open(std::string_view sealed) const;
  // A key derived for one purpose (HMAC of signed state, webhook secrets), so one leak does not
  // give the other.
  [[nodiscard]] std::string derive(std::string_view purpose) const;

 private:
  std::string key_;
};

}  // namespace ztv::core
