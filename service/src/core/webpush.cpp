/*
 * Implements Web Push message encryption and VAPID signing with OpenSSL EVP calls. Keys arrive as
 * base64url text; b64 checks their exact byte length and make_key turns them into EVP keys,
 * rejecting points off the curve. encrypt_push_with derives a shared secret by ECDH and expands it
 * through hkdf into a content key and nonce. It then puts the aes128gcm header in front of one
 * encrypted record. encrypt_push supplies a fresh key pair and a random salt, and
 * vapid_authorization signs a JWT with es256. Failures raised here throw WebPushError through
 * fail.
 */
#include "core/webpush.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

#include <cctype>
#include <memory>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <boost/url/parse.hpp>

#include "core/crypto.h"

namespace ztv::core {
namespace {

using Bytes = std::string;

// Deleters so each OpenSSL object is freed on every path, including when fail throws midway.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct BnFree {
  void operator()(BIGNUM* p) const { BN_free(p); }
};
struct BldFree {
  void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
};
struct ParamFree {
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
struct SigFree {
  void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

constexpr std::size_t kPointBytes = 65, kScalarBytes = 32, kAuthBytes = 16, kSaltBytes = 16;
constexpr std::uint32_t kRecordSize = 4096;

[[noreturn]] void fail(const std::string& what) { throw WebPushError(what); }

// A want of 0 accepts any length. Otherwise the decoded size must match exactly, so a 64-byte
// point or a 31-byte scalar is refused as malformed.
Bytes b64(std::string_view text, const char* what, std::size_t want) {
  auto raw = base64_decode(text, true);
  if (!raw || (want && raw->size() != want)) fail(std::string(what) + " is malformed");
  return *raw;
}

const unsigned char* u8(const Bytes& b) { return reinterpret_cast<const unsigned char*>(b.data()); }

// A P-256 key from its public point and, when given, its private scalar.
Pkey make_key(const Bytes& point, const Bytes* scalar) {
  std::unique_ptr<OSSL_PARAM_BLD, BldFree> bld(OSSL_PARAM_BLD_new());
  std::unique_ptr<BIGNUM, BnFree> priv;
  // The group name selects P-256 and the point goes in as encoded octets. With a scalar the key is
  // built as a key pair, without one as a public key only.
  if (!bld || !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) ||
      !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()))
    fail("key parameters");
  if (scalar) {
    priv.reset(BN_bin2bn(u8(*scalar), static_cast<int>(scalar->size()), nullptr));
    if (!priv || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, priv.get())) fail("key parameters");
  }
  std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* out = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &out, scalar ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
    fail("the key is not a P-256 key");
  Pkey key(out);
  // fromdata takes any bytes; a point off the curve must not reach ECDH.
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (!check || EVP_PKEY_public_check(check.get()) <= 0) fail("the key is not a point of P-256");
  return key;
}

Bytes ecdh(EVP_PKEY* mine, EVP_PKEY* theirs) {
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, mine, nullptr));
  std::size_t len = 0;
  // The first derive, with no buffer, only reports the secret's length; the second call writes the
  // secret.
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0 || EVP_PKEY_derive_set_peer(ctx.get(), theirs) <= 0 ||
      EVP_PKEY_derive(ctx.get(), nullptr, &len) <= 0)
    fail("key agreement");
  Bytes out(len, '\0');
  if (EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len) <= 0) fail("key agreement");
  out.resize(len);
  return out;
}

Bytes hmac(const Bytes& key, const Bytes& data) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // HMAC-SHA-256, so each result is 32 bytes.
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), u8(data), data.size(), mac, &len)) fail("HMAC");
  return Bytes(reinterpret_cast<char*>(mac), len);
}

// HKDF with one output block (every length used here is at most 32 bytes).
Bytes hkdf(const Bytes& salt, const Bytes& ikm, const Bytes& info, std::size_t length) {
  // The inner HMAC keyed with salt is the HKDF extract step. The outer one over info plus byte
  // 0x01 is the first expand block, cut here to 32, 16 or 12 bytes.
  return hmac(hmac(salt, ikm), info + '\x01').substr(0, length);
}

Bytes aes128gcm(const Bytes& key, const Bytes& nonce, const Bytes& plain) {
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  // Holds the ciphertext, as long as plain under GCM, followed by the 16-byte tag that GET_TAG
  // writes at offset plain.size().
  Bytes out(plain.size() + 16, '\0');
  int len = 0, tail = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  // The IV length is set before key and nonce are loaded, so the nonce is used at its given 12
  // bytes.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, u8(key), u8(nonce)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), o, &len, u8(plain), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), o + len, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, o + plain.size()) != 1)
    fail("encryption");
  return out;
}

Bytes public_point(EVP_PKEY* key) {
  unsigned char* buf = nullptr;
  auto len = EVP_PKEY_get1_encoded_public_key(key, &buf);
  // Only the 65-byte uncompressed form is accepted: 0x04 followed by two 32-byte coordinates. buf
  // is freed on both paths.
  if (len != kPointBytes) {
    OPENSSL_free(buf);
    fail("public key export");
  }
  Bytes out(reinterpret_cast<char*>(buf), len);
  OPENSSL_free(buf);
  return out;
}

Bytes es256(EVP_PKEY* key, std::string_view message) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  std::size_t len = 0;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
    fail("signature");
  std::vector<unsigned char> der(len);
  if (EVP_DigestSign(ctx.get(), der.data(), &len, reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
    fail("signature");
  // JWS wants the raw r || s form, each 32 bytes, not DER.
  const unsigned char* p = der.data();
  // d2i parses the DER pair r and s. BN_bn2binpad then left-pads each to 32 bytes, since either
  // can be shorter.
  std::unique_ptr<ECDSA_SIG, SigFree> sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(len)));
  if (!sig) fail("signature");
  Bytes out(64, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), o, 32) != 32 || BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), o + 32, 32) != 32)
    fail("signature");
  return out;
}

}  // namespace

VapidKeys VapidKeys::generate() {
  Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) fail("key generation");
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &raw) != 1) fail("key export");
  std::unique_ptr<BIGNUM, BnFree> priv(raw);
  // Left-pads the scalar to 32 bytes; a scalar with leading zero bytes would otherwise export
  // shorter.
  Bytes scalar(kScalarBytes, '\0');
  if (BN_bn2binpad(priv.get(), reinterpret_cast<unsigned char*>(scalar.data()), kScalarBytes) != kScalarBytes)
    fail("key export");
  return {base64_encode(public_point(key.get()), true), base64_encode(scalar, true)};
}

std::string encrypt_push_with(std::string_view plaintext, std::string_view ua_public_b64,
                              std::string_view auth_secret_b64, const VapidKeys& sender, std::string_view salt) {
  const auto ua_point = b64(ua_public_b64, "p256dh", kPointBytes);
  const auto auth = b64(auth_secret_b64, "auth", kAuthBytes);
  const auto as_point = b64(sender.public_key, "sender public key", kPointBytes);
  const auto as_scalar = b64(sender.private_key, "sender private key", kScalarBytes);
  if (salt.size() != kSaltBytes) fail("salt");
  // The code counts the 86-byte header (16 salt, 4 record size, 1 key length, 65 key) and the 17
  // bytes of tag and delimiter against 4096. That caps the plaintext at 4096 - 17 - 86 = 3993
  // bytes.
  if (plaintext.size() > kRecordSize - 17 - 86) fail("message too long for one record");

  auto ua = make_key(ua_point, nullptr);
  auto as = make_key(as_point, &as_scalar);
  const auto secret = ecdh(as.get(), ua.get());
  // The first HKDF is keyed with the auth secret, and its info binds both public points, the
  // browser's first.
  const auto ikm = hkdf(auth, secret, Bytes("WebPush: info") + '\0' + ua_point + as_point, 32);
  const Bytes salt_bytes(salt);
  const auto cek = hkdf(salt_bytes, ikm, Bytes("Content-Encoding: aes128gcm") + '\0', 16);
  const auto nonce = hkdf(salt_bytes, ikm, Bytes("Content-Encoding: nonce") + '\0', 12);

  Bytes header = salt_bytes;
  // The record size is written as 4 big-endian bytes: 4096 becomes 00 00 10 00.
  for (int shift : {24, 16, 8, 0}) header += static_cast<char>((kRecordSize >> shift) & 0xff);
  header += static_cast<char>(kPointBytes);
  header += as_point;
  // The 0x02 delimiter marks the record as the last one.
  return header + aes128gcm(cek, nonce, Bytes(plaintext) + '\x02');
}

std::string encrypt_push(std::string_view plaintext, std::string_view ua_public_b64, std::string_view auth_secret_b64) {
  // A fresh key pair for each message serves as the sender's ephemeral key, separate from any
  // stored VAPID pair.
  auto ephemeral = VapidKeys::generate();
  Bytes salt(kSaltBytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltBytes) != 1) fail("random salt");
  return encrypt_push_with(plaintext, ua_public_b64, auth_secret_b64, ephemeral, salt);
}

std::string origin_of(std::string_view url) {
  auto u = boost::urls::parse_absolute_uri(url);
  // Only http or https with a non-empty host counts. Anything else returns empty, which
  // vapid_authorization turns into an error.
  if (!u || (u->scheme() != "https" && u->scheme() != "http") || u->host().empty()) return {};
  auto host = u->encoded_host_and_port();
  std::string origin = std::string(u->scheme()) + "://" + std::string(host.data(), host.size());
  // Lower-cases the whole origin, scheme and host alike. A written port stays as it is, and none
  // is added when absent.
  for (auto& c : origin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return origin;
}

std::string vapid_authorization(const VapidKeys& keys, std::string_view endpoint, std::string_view subject,
                                std::chrono::system_clock::time_point now) {
  auto audience = origin_of(endpoint);
  if (audience.empty()) fail("the endpoint is not a web address");
  const auto point = b64(keys.public_key, "public key", kPointBytes);
  const auto scalar = b64(keys.private_key, "private key", kScalarBytes);
  auto key = make_key(point, &scalar);
  // exp is in seconds since the epoch, 12 hours after now: a now of 1,000,000 s gives 1,043,200.
  auto exp = std::chrono::duration_cast<std::chrono::seconds>((now + std::chrono::hours(12)).time_since_epoch()).count();
  auto claims = boost::json::serialize(boost::json::object{{"aud", audience}, {"exp", exp}, {"sub", subject}});
  // Header and claims are each base64url-encoded and joined by '.'. The signature over that text
  // is appended the same way, giving header.claims.signature.
  std::string signing = base64_encode(R"({"typ":"JWT","alg":"ES256"})", true) + "." + base64_encode(claims, true);
  auto jwt = signing + "." + base64_encode(es256(key.get(), signing), true);
  return "vapid t=" + jwt + ", k=" + keys.public_key;
}

}  // namespace ztv::core
