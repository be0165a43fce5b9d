// Google sign-in against a loopback key server: ID tokens are signed at test time with throw-away
// RSA keys and checked by the service as it checks Google's (keys fetched from the configured
// address, audience = the configured client id).
#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <atomic>
#include <functional>

#include <boost/json/serialize.hpp>

#include "core/crypto.h"
#include "http/net/server.h"
#include "support/test_service.h"

namespace ztv::test {
namespace {

namespace json = boost::json;

constexpr const char* kClientId = "1234-zentrova.apps.googleusercontent.com";

// JWT parts are unpadded, so trailing '=' are stripped: two input bytes encode to four characters
// ending in one '=', leaving three.
std::string b64url(std::string_view data) {
  auto t = core::base64_encode(data, true);
  while (!t.empty() && t.back() == '=') t.pop_back();
  return t;
}

// A throw-away RSA key: its public half as a JWK, and RS256 signatures.
class RsaKey {
 public:
  // Each instance generates a fresh 2048-bit key; copying is deleted so the EVP_PKEY is freed
  // exactly once by the destructor.
  RsaKey() : key_(EVP_RSA_gen(2048)) {}
  ~RsaKey() { EVP_PKEY_free(key_); }
  RsaKey(const RsaKey&) = delete;
  RsaKey& operator=(const RsaKey&) = delete;

  // The modulus n and exponent e go out as big-endian unsigned bytes in unpadded base64url, the
  // form a JWKS entry carries.
  [[nodiscard]] json::object jwk(const std::string& kid) const {
    return {{"kty", "RSA"}, {"alg", "RS256"}, {"use", "sig"}, {"kid", kid},
            {"n", b64url(number(OSSL_PKEY_PARAM_RSA_N))}, {"e", b64url(number(OSSL_PKEY_PARAM_RSA_E))}};
  }

  // Signing takes two calls: the first, with a null buffer, reports the maximum signature size;
  // the second writes the signature and updates size. The final resize trims to the real length,
  // and any failure returns an empty string.
  [[nodiscard]] std::string sign(std::string_view data) const {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    std::size_t size = 0;
    std::string sig;
    if (EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, key_) == 1 &&
        EVP_DigestSign(md, nullptr, &size, reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1) {
      sig.resize(size);
      if (EVP_DigestSign(md, reinterpret_cast<unsigned char*>(sig.data()), &size,
                         reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
        sig.clear();
      }
      sig.resize(size);
    }
    EVP_MD_CTX_free(md);
    return sig;
  }

 private:
  // BN_bn2bin writes exactly BN_num_bytes big-endian bytes, so the string is sized first. A
  // parameter that cannot be read yields an empty string.
  [[nodiscard]] std::string number(const char* name) const {
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(key_, name, &bn) != 1) return {};
    std::string out(static_cast<std::size_t>(BN_num_bytes(bn)), '\0');
    BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
    BN_free(bn);
    return out;
  }

  EVP_PKEY* key_;
};

// The signature always comes from signer's RS256 key over "header.payload"; alg only changes what
// the header claims. This lets a case claim HS256 while carrying an RSA signature.
std::string id_token(const RsaKey& signer, const std::string& kid, const json::object& claims,
                     const std::string& alg = "RS256") {
  auto input = b64url(json::serialize(json::object{{"alg", alg}, {"kid", kid}, {"typ", "JWT"}})) + "." +
               b64url(json::serialize(claims));
  return input + "." + b64url(signer.sign(input));
}

// Serves a JWKS the way Google's key address does (plain HTTP on loopback).
class KeyServer {
 public:
  explicit KeyServer(std::string jwks)
      : jwks_(std::move(jwks)),
        server_({.port = 0, .tls = false, .io_threads = 1, .handler_threads = 0}, [this](http::Request& r) {
          // Every request is counted, including 404s, so fetches() shows how often the service
          // actually went to the key address.
          ++fetches_;
          if (r.raw_path != "/oauth2/v3/certs") return http::Response::error(404, "Not found.");
          // The max-age of 3600 seconds gives the service a cache lifetime for the keys; the first
          // test expects a single fetch across two sign-ins.
          return http::Response::text(jwks_, "application/json").set_header("Cache-Control", "public, max-age=3600");
        }) {
    server_.start();
  }
  [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(server_.port()) + "/oauth2/v3/certs"; }
  [[nodiscard]] int fetches() const { return fetches_; }

 private:
  std::string jwks_;
  std::atomic<int> fetches_{0};
  http::Server server_;
};

// Function-local statics generate each 2048-bit key once per run and share it across tests. The
// forger's key is distinct, so its signatures never verify against the published k1.
const RsaKey& google_key() {
  static const RsaKey key;
  return key;
}
const RsaKey& forger_key() {
  static const RsaKey key;
  return key;
}

class ApiGoogle : public ServiceTest {
 protected:
  ServiceOptions options() override {
    return {.configure = [url = keys_.url()](core::Config& c) {
      c.google_client_id = kClientId;
      c.google_keys_url = url;
      c.allow_private_hosts = "127.0.0.1/32";
    }};
  }

  [[nodiscard]] json::object claims(const std::string& sub, const std::string& email) {
    // iat and exp come from the service's own clock, so they stay valid even when a test moves
    // that clock.
    auto now = std::chrono::duration_cast<std::chrono::seconds>(service().clock().now().time_since_epoch()).count();
    return {{"iss", "https://accounts.google.com"}, {"aud", kClientId}, {"sub", sub}, {"email", email},
            {"email_verified", true}, {"name", "Gina Ruiz"}, {"iat", now}, {"exp", now + 3600}};
  }

  HttpResult sign_in(const std::string& credential) {
    return client().post_json("/api/auth/google", {{"credential", credential}});
  }

  std::int64_t user_count() { return service().services().store.scalar("SELECT COUNT(*) FROM users"); }

  // The published set holds only the key id k1, so a token naming any other kid finds no key.
  KeyServer keys_{json::serialize(json::object{{"keys", json::array{google_key().jwk("k1")}}})};
};

TEST_F(ApiGoogle, AVerifiedTokenSignsUpOnceAndSignsInAfter) {
  auto config = client().get("/api/auth/google/config");
  ASSERT_EQ(config.status, 200);
  EXPECT_EQ(config.json().at("enabled"), true);
  EXPECT_EQ(config.json().at("client_id").as_string(), kClientId);

  // The e-mail is sent mixed-case and expected back lower-cased, and the second sign-in repeats
  // the same sub.
  auto first = sign_in(id_token(google_key(), "k1", claims("g-1001", "Gina@Example.org")));
  ASSERT_EQ(first.status, 200) << first.body;
  auto user = first.json().at("user");
  EXPECT_EQ(user.at("email").as_string(), "gina@example.org");
  EXPECT_EQ(user.at("name").as_string(), "Gina Ruiz");
  auto token = std::string(first.json().at("access_token").as_string());
  auto list = client().get("/api/workspaces", token);
  ASSERT_EQ(list.status, 200);
  ASSERT_EQ(list.json().as_array().size(), 1u);
  EXPECT_EQ(list.json().as_array()[0].at("role").as_string(), "owner");

  auto again = sign_in(id_token(google_key(), "k1", claims("g-1001", "gina@example.org")));
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.json().at("user").at("id"), user.at("id"));
  EXPECT_EQ(user_count(), 1);
  // Two sign-ins and one fetch: the second verification uses the cached keys.
  EXPECT_EQ(keys_.fetches(), 1) << "keys are cached between sign-ins";
}

TEST_F(ApiGoogle, AVerifiedAddressLinksTheExistingAccount) {
  auto ann = sign_up("Ann");
  // The Google subject is new, but the verified address matches Ann's, so her account is signed in
  // rather than a new user created.
  auto r = sign_in(id_token(google_key(), "k1", claims("g-2002", ann.email)));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json().at("user").at("id"), ann.id);
  EXPECT_EQ(user_count(), 1);
}

TEST_F(ApiGoogle, RefusedTokensGetAClearAnswerAndCreateNothing) {
  const std::string failed = "Google sign-in failed. Please try again.";
  struct Case {
    std::string name;
    std::function<std::string(json::object)> token;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"another client's token",
       [](json::object c) { c["aud"] = "someone-else.apps.googleusercontent.com"; return id_token(google_key(), "k1", c); },
       failed},
      {"expired", [](json::object c) { c["exp"] = c["iat"].as_int64() - 600; return id_token(google_key(), "k1", c); },
       "Your Google sign-in has expired. Please try again."},
      {"signed by another key", [](json::object c) { return id_token(forger_key(), "k1", c); }, failed},
      {"unknown key id", [](json::object c) { return id_token(google_key(), "k9", c); }, failed},
      {"not issued by Google", [](json::object c) { c["iss"] = "https://evil.example"; return id_token(google_key(), "k1", c); },
       failed},
      {"not RS256", [](json::object c) { return id_token(google_key(), "k1", c, "HS256"); }, failed},
      {"payload changed after signing",
       [](json::object c) {
         // The token is signed over the original claims, then only the middle part is swapped for
         // the altered payload. The header and the old signature are kept, so the signature no
         // longer matches.
         auto t = id_token(google_key(), "k1", c);
         c["sub"] = "g-9999";
         auto first = t.find('.'), second = t.find('.', first + 1);
         return t.substr(0, first + 1) + b64url(json::serialize(c)) + t.substr(second);
       },
       failed},
      {"not a token", [](json::object) { return std::string("not.a-token"); }, failed},
      {"unverified e-mail", [](json::object c) { c["email_verified"] = false; return id_token(google_key(), "k1", c); },
       "Your Google account has no verified e-mail address."},
  };
  auto ann = sign_up("Ann");
  for (const auto& c : cases) {
    // Every case uses Ann's address and a fresh sub, so any wrongly accepted token would either
    // link her account or sign her in.
    auto r = sign_in(c.token(claims("g-3003", ann.email)));
    EXPECT_EQ(r.status, 400) << c.name << ": " << r.body;
    EXPECT_EQ(r.detail(), c.detail) << c.name;
  }
  EXPECT_EQ(user_count(), 1);
  // google_sub stays NULL on every user, so no refused token got as far as linking.
  EXPECT_EQ(service().services().store.scalar("SELECT COUNT(*) FROM users WHERE google_sub IS NOT NULL"), 0)
      << "no refused token links the account";
  // A credential that is not a string is rejected as malformed input (422), before any token
  // check.
  EXPECT_EQ(client().post_json("/api/auth/google", {{"credential", 42}}).status, 422);
}

// The keys address does not answer: a clear answer, not a 500.
class ApiGoogleKeysDown : public ApiGoogle {
 protected:
  ServiceOptions options() override {
    return {.configure = [](core::Config& c) {
      c.google_client_id = kClientId;
      // Port 1 on loopback, where the test expects no listener, so fetching the keys fails.
      c.google_keys_url = "http://127.0.0.1:1/oauth2/v3/certs";
      c.allow_private_hosts = "127.0.0.1/32";
    }};
  }
};

TEST_F(ApiGoogleKeysDown, SaysSignInIsUnavailable) {
  auto r = sign_in(id_token(google_key(), "k1", claims("g-4004", "gina@example.org")));
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(r.detail(), "Google sign-in is unavailable right now. Please try again.");
  EXPECT_EQ(user_count(), 0);
}

}  // namespace
}  // namespace ztv::test
