// Web Push on OpenSSL: the service's VAPID key pair (P-256), message encryption with the
// `aes128gcm` content coding for a browser's subscription keys (RFC 8291 over RFC 8188), and the
// VAPID authorisation (an ES256 JWT, RFC 8292) that identifies this service to a push service.
//
//   auto keys = VapidKeys::generate();                            // stored once, private part sealed
//   auto body = encrypt_push(payload, sub.p256dh, sub.auth);     // request body
//   auto auth = vapid_authorization(keys, "https://push.example/abc", "mailto:ops@…", now);
//   // POST body with Content-Encoding: aes128gcm, TTL, Urgency and Authorization: auth
//
// Keys travel as unpadded base64url: the public key as its 65-byte uncompressed point, the private
// key as its 32-byte scalar. Functions throw WebPushError on malformed keys.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ztv::core {

class WebPushError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct VapidKeys {
  std::string public_key;   // base64url, 65-byte uncompressed P-256 point
  std::string private_key;  // base64url, 32-byte scalar

  [[nodiscard]] static VapidKeys generate();
};

// The encrypted body for one subscription: salt, record size 4096, the sender's ephemeral public
// key, then the single AES-128-GCM record of `plaintext` with its 0x02 delimiter.
[[nodiscard]] std::string encrypt_push(std::string_view plaintext, std::string_view ua_public_b64,
                                       std::string_view auth_secret_b64);

// The same with the sender key pair and salt given (raw bytes for the salt) instead of fresh
// random ones: for checking against published examples.
[[nodiscard]] std::string encrypt_push_with(std::string_view plaintext, std::string_view ua_public_b64,
                                            std::string_view auth_secret_b64, const VapidKeys& sender,
                                            std::string_view salt);

// "vapid t=<JWT>, k=<public key>" for a push endpoint: audience = the endpoint's origin, expiry 12 h
// after `now`, subject a mailto: or https: contact.
[[nodiscard]] std::string vapid_authorization(const VapidKeys& keys, std::string_view endpoint,
                                              std::string_view subject,
                                              std::chrono::system_clock::time_point now);

// "https://push.example:8443" of an endpoint address; empty when it is not an http(s) address.
[[nodiscard]] std::string origin_of(std::string_view url);

}  // namespace ztv::core
