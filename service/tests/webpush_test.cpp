// Web Push crypto against the published example of RFC 8291 (Appendix A), and the VAPID token's
// shape and signature.
#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/params.h>
#include <openssl/evp.h>

#include <boost/json/parse.hpp>

#include "core/crypto.h"
#include "core/webpush.h"

namespace ztv::core {
namespace {

// The sender keys and the salt are passed in explicitly, so every input is fixed and the whole
// encoded body can be compared as one string.
TEST(WebPush, EncryptionMatchesTheRfcExampleByteForByte) {
  crypto_init();
  const VapidKeys sender{"BP4z9KsN6nGRTbVYI_c7VJSPQTBtkgcy27mlmlMoZIIgDll6e3vCYLocInmYWAmS6TlzAC8wEqKK6PBru3jl7A8",
                         "yfWPiYE-n46HLnH0KqZOF1fJJU3MYrct3AELtAQ-oRw"};
  auto salt = base64_decode("DGv6ra1nlYgDCS1FRnbzlw", true).value();
  auto body = encrypt_push_with("When I grow up, I want to be a watermelon",
                                "BCVxsr7N_eNgVRqvHtD0zTZsEc6-VV-JvLexhqUzORcxaOzi6-AYWXvTBHm4bjyPjs7Vd8pZGH6SRpkNtoIAiw4",
                                "BTBZMqHH6r4Tts7J_aSIgg", sender, salt);
  // The expected text visibly begins with the salt's own encoding, followed by text close to the
  // sender key, so the salt and key lead the body.
  EXPECT_EQ(base64_encode(body, true),
            "DGv6ra1nlYgDCS1FRnbzlwAAEABBBP4z9KsN6nGRTbVYI_c7VJSPQTBtkgcy27mlmlMoZIIgDll6e3vCYLocInmYWAmS6TlzAC8wEqKK6PBru3jl"
            "7A_yl95bQpu6cVPTpK4Mqgkf1CXztLVBSt2Ks3oZwbuwXPXLWyouBWLVWGNWQexSgSxsj_Qulcy4a-fN");
}

// Each pair below must make encrypt_push throw WebPushError rather than return a body.
TEST(WebPush, MalformedBrowserKeysAreRefused) {
  crypto_init();
  const std::string good_p256dh = "BCVxsr7N_eNgVRqvHtD0zTZsEc6-VV-JvLexhqUzORcxaOzi6-AYWXvTBHm4bjyPjs7Vd8pZGH6SRpkNtoIAiw4";
  // A point of the right length that is not on the curve must not reach key agreement.
  auto off_curve = base64_decode(good_p256dh, true).value();
  // The bytes are changed after decoding and then encoded again, so the text stays valid base64 at
  // full length and only the curve check can reject it.
  off_curve[40] ^= 0x01;
  // The cases are bad characters, the key cut to 40 characters, the off-curve point, and an auth
  // value much shorter than the good one.
  for (const auto& [p256dh, auth] : std::vector<std::pair<std::string, std::string>>{
           {"not base64 !", "BTBZMqHH6r4Tts7J_aSIgg"},
           {good_p256dh.substr(0, 40), "BTBZMqHH6r4Tts7J_aSIgg"},
           {base64_encode(off_curve, true), "BTBZMqHH6r4Tts7J_aSIgg"},
           {good_p256dh, "c2hvcnQ"}}) {
    EXPECT_THROW((void)encrypt_push("hello", p256dh, auth), WebPushError) << p256dh << " / " << auth;
  }
}

TEST(WebPush, VapidTokenIsAnEs256JwtForTheEndpointOrigin) {
  crypto_init();
  auto keys = VapidKeys::generate();
  // The fixed time makes the expiry exact: 1'700'000'000 plus 43200 seconds gives 1'700'043'200.
  auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
  auto header = vapid_authorization(keys, "https://push.example.net:8443/send/abc?x=1", "mailto:ops@example.org", now);
  // An rfind from position 0 that returns 0 is a prefix test.
  ASSERT_EQ(header.rfind("vapid t=", 0), 0u) << header;
  auto comma = header.find(", k=");
  ASSERT_NE(comma, std::string::npos);
  EXPECT_EQ(header.substr(comma + 4), keys.public_key);
  // The token lies between the 8-character "vapid t=" and ", k=".
  auto jwt = header.substr(8, comma - 8);
  // The first and last dots split header, claims and signature, and the claims are the slice
  // between them.
  auto d1 = jwt.find('.'), d2 = jwt.rfind('.');
  auto claims = boost::json::parse(base64_decode(jwt.substr(d1 + 1, d2 - d1 - 1), true).value()).as_object();
  // The audience keeps the scheme, host and port and drops the path and query.
  EXPECT_EQ(claims.at("aud"), "https://push.example.net:8443");
  EXPECT_EQ(claims.at("exp").as_int64(), 1'700'000'000 + 12 * 3600);
  EXPECT_EQ(claims.at("sub"), "mailto:ops@example.org");

  // The raw r||s signature verifies under the advertised key.
  auto sig = base64_decode(jwt.substr(d2 + 1), true).value();
  // The 64 bytes are two 32-byte integers, r and then s.
  ASSERT_EQ(sig.size(), 64u);
  auto point = base64_decode(keys.public_key, true).value();
  // The DER form of the signature is built here because EVP_DigestVerify takes DER, not raw r||s.
  auto* ecsig = ECDSA_SIG_new();
  ECDSA_SIG_set0(ecsig, BN_bin2bn(reinterpret_cast<const unsigned char*>(sig.data()), 32, nullptr),
                 BN_bin2bn(reinterpret_cast<const unsigned char*>(sig.data()) + 32, 32, nullptr));
  unsigned char* der = nullptr;
  int der_len = i2d_ECDSA_SIG(ecsig, &der);
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("group", const_cast<char*>("prime256v1"), 0),
                         OSSL_PARAM_construct_octet_string("pub", point.data(), point.size()), OSSL_PARAM_construct_end()};
  auto* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  EVP_PKEY* pkey = nullptr;
  ASSERT_EQ(EVP_PKEY_fromdata_init(ctx), 1);
  ASSERT_EQ(EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_PUBLIC_KEY, params), 1);
  auto* md = EVP_MD_CTX_new();
  // The signed input is everything before the last dot.
  auto signing = jwt.substr(0, d2);
  ASSERT_EQ(EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, pkey), 1);
  EXPECT_EQ(EVP_DigestVerify(md, der, static_cast<std::size_t>(der_len), reinterpret_cast<const unsigned char*>(signing.data()),
                             signing.size()),
            1);
  EVP_MD_CTX_free(md);
  EVP_PKEY_free(pkey);
  EVP_PKEY_CTX_free(ctx);
  OPENSSL_free(der);
  ECDSA_SIG_free(ecsig);
}

}  // namespace
}  // namespace ztv::core
