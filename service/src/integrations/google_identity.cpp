/*
 * Verifies Google ID tokens, which are three base64url parts joined by dots. verify splits and
 * decodes them, requires an RS256 header, looks up an RSA public key by the header's kid and
 * checks the signature, then checks issuer, audience, expiry, issue time and a non-empty subject
 * before returning the account. Keys come from a JSON key set at the configured address, fetched
 * through the guarded HTTP client and held in a map that every call shares under a mutex. Each
 * fetch replaces the map and keeps it for the answer's max-age, or an hour. Every refusal throws
 * GoogleTokenError with a message for the user.
 */
#include "google_identity.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <array>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "core/config.h"
#include "http_client.h"

namespace ztv::integrations {
namespace {

using Clock = std::chrono::system_clock;

// Accepts the base64url alphabet and also the standard '+' and '/', after dropping trailing '='
// padding; any other byte gives nullopt.
std::optional<std::string> base64url_decode(std::string_view in) {
  // Built once on first use: each of the 256 byte values maps to its 6-bit value, or -1 when it is
  // not in the alphabet.
  static const auto table = [] {
    std::array<int, 256> t{};
    t.fill(-1);
    const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(a[i])] = i;
    t['+'] = 62;
    t['/'] = 63;
    return t;
  }();
  while (!in.empty() && in.back() == '=') in.remove_suffix(1);
  std::string out;
  unsigned buf = 0;
  int bits = 0;
  for (unsigned char c : in) {
    int v = table[c];
    if (v < 0) return std::nullopt;
    // Each character adds 6 bits, and a byte is emitted once 8 are pending; the mask ignores older
    // bits left in buf. Example: "TWE" emits 'M' after the second character and 'a' after the
    // third, with 2 bits left over.
    buf = (buf << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buf >> bits) & 0xff);
    }
  }
  if (bits >= 6) return std::nullopt;  // a lone sextet cannot end valid base64
  return out;
}

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Builds a public RSA key from big-endian modulus and exponent bytes through OpenSSL's parameter
// builder; any failed step yields an empty Pkey. All intermediate objects are freed here, and only
// the key passes to the caller.
Pkey rsa_key(const std::string& n, const std::string& e) {
  BIGNUM* bn_n = BN_bin2bn(reinterpret_cast<const unsigned char*>(n.data()), static_cast<int>(n.size()), nullptr);
  BIGNUM* bn_e = BN_bin2bn(reinterpret_cast<const unsigned char*>(e.data()), static_cast<int>(e.size()), nullptr);
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  EVP_PKEY* key = nullptr;
  if (bn_n && bn_e && bld && OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, bn_n) &&
      OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, bn_e)) {
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    if (params && ctx && EVP_PKEY_fromdata_init(ctx) == 1) EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
  }
  OSSL_PARAM_BLD_free(bld);
  BN_free(bn_n);
  BN_free(bn_e);
  return Pkey(key);
}

// Any failure, from allocating the context to a bad signature, gives false rather than throwing.
bool verify_rs256(EVP_PKEY* key, std::string_view signed_part, const std::string& signature) {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  bool ok = md && EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestVerify(md, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                             reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size()) == 1;
  EVP_MD_CTX_free(md);
  return ok;
}

// Missing or non-string values give an empty string, so callers compare against expected text
// instead of testing presence.
std::string text(const boost::json::object& o, std::string_view key) {
  auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// Whole seconds from a JSON number: unsigned values are cast and doubles truncated, so
// 1700000000.9 gives 1700000000; strings and other types give nullopt.
std::optional<std::int64_t> number(const boost::json::object& o, std::string_view key) {
  auto* v = o.if_contains(key);
  if (!v) return std::nullopt;
  if (v->is_int64()) return v->as_int64();
  if (v->is_uint64()) return static_cast<std::int64_t>(v->as_uint64());
  if (v->is_double()) return static_cast<std::int64_t>(v->as_double());
  return std::nullopt;
}

class GoogleIdentity final : public core::GoogleVerifier {
 public:
  // http_ is built from o_ and is declared after it, so o_ is already filled in. Without a clock
  // in the options, the system clock is used.
  explicit GoogleIdentity(GoogleIdentityOptions o) : o_(std::move(o)), http_(client_options(o_)) {
    if (!o_.now) o_.now = [] { return Clock::now(); };
  }

  [[nodiscard]] std::string client_id() const override { return o_.client_id; }

  [[nodiscard]] core::GoogleAccount verify(std::string_view token) override {
    const core::GoogleTokenError refused("Google sign-in failed. Please try again.");
    // Exactly two dots are required: "a.b.c" passes, while "a.b" and "a.b.c.d" are refused.
    auto d1 = token.find('.');
    auto d2 = d1 == std::string_view::npos ? d1 : token.find('.', d1 + 1);
    if (d2 == std::string_view::npos || token.find('.', d2 + 1) != std::string_view::npos) throw refused;
    auto header_text = base64url_decode(token.substr(0, d1));
    auto payload_text = base64url_decode(token.substr(d1 + 1, d2 - d1 - 1));
    auto signature = base64url_decode(token.substr(d2 + 1));
    if (!header_text || !payload_text || !signature) throw refused;
    boost::system::error_code ec;
    auto header = boost::json::parse(*header_text, ec);
    if (ec || !header.is_object()) throw refused;
    auto payload = boost::json::parse(*payload_text, ec);
    if (ec || !payload.is_object()) throw refused;
    // Only RS256 headers get as far as the key lookup.
    if (text(header.as_object(), "alg") != "RS256") throw refused;

    auto key = find_key(text(header.as_object(), "kid"));
    // The signature covers the token text up to the second dot, the encoded header and payload as
    // sent, not the decoded JSON.
    if (!key || !verify_rs256(key.get(), token.substr(0, d2), *signature)) throw refused;

    const auto& claims = payload.as_object();
    auto iss = text(claims, "iss");
    if (iss != "accounts.google.com" && iss != "https://accounts.google.com") throw refused;
    // aud may be a single string or an array; a match in either form is enough.
    bool audience = text(claims, "aud") == o_.client_id;
    if (auto* aud = claims.if_contains("aud"); aud && aud->is_array()) {
      for (const auto& a : aud->as_array()) audience = audience || (a.is_string() && a.as_string() == o_.client_id);
    }
    if (!audience) throw refused;
    auto now = std::chrono::duration_cast<std::chrono::seconds>(o_.now().time_since_epoch()).count();
    auto exp = number(claims, "exp");
    // With a 60 s leeway, exp 1000 is still accepted at now 1060 and expired at 1061. A missing
    // exp counts as expired, and expiry alone gets its own message.
    if (!exp || *exp + o_.leeway.count() < now) throw core::GoogleTokenError("Your Google sign-in has expired. Please try again.");
    // iat is optional; it is refused only when it lies more than the leeway ahead of now.
    if (auto iat = number(claims, "iat"); iat && *iat - o_.leeway.count() > now) throw refused;

    core::GoogleAccount a;
    a.sub = text(claims, "sub");
    if (a.sub.empty()) throw refused;
    a.email = text(claims, "email");
    a.name = text(claims, "name");
    // email_verified stays at its default unless present; JSON true and the string "true" both
    // count.
    if (auto* v = claims.if_contains("email_verified")) {
      a.email_verified = (v->is_bool() && v->as_bool()) || (v->is_string() && v->as_string() == "true");
    }
    return a;
  }

 private:
  static HttpClientOptions client_options(const GoogleIdentityOptions& o) {
    HttpClientOptions h;
    if (!o.allow_private_hosts.empty()) (void)h.addresses.allow_list(o.allow_private_hosts);
    h.ca_file = o.ca_file;
    return h;
  }

  // The key for `kid`: from the cache while fresh, else fetched again (at most once a minute,
  // so forged kids cannot make us hammer the keys address).
  Pkey find_key(const std::string& kid) {
    // The lock covers the whole lookup, including any fetch, so keys_, expires_ and last_fetch_
    // change for one caller at a time, and other verifications wait during a fetch.
    std::lock_guard lock(mutex_);
    auto now = Clock::now();
    auto cached = keys_.find(kid);
    if (cached != keys_.end() && now < expires_) return copy(cached->second.get());
    // A known kid before expiry never fetches. An unknown kid fetches only if the last fetch is
    // over a minute old or the cache has expired. last_fetch_ and expires_ start at the epoch, so
    // the first call always fetches.
    if (now - last_fetch_ > std::chrono::minutes(1) || now >= expires_) fetch(now);
    cached = keys_.find(kid);
    // A kid still absent after fetching gives an empty Pkey, which verify turns into a refusal.
    return cached == keys_.end() ? nullptr : copy(cached->second.get());
  }

  // Takes an extra reference so the caller's Pkey and the cached one each release their own; the
  // map can be replaced while a caller still holds a key.
  static Pkey copy(EVP_PKEY* k) {
    EVP_PKEY_up_ref(k);
    return Pkey(k);
  }

  void fetch(Clock::time_point now) {
    // Set before sending, so a failed fetch also holds off the next one for a minute; a throw
    // below leaves the old keys and expiry in place.
    last_fetch_ = now;
    HttpRequest req;
    req.url = o_.keys_url;
    req.timeout = std::chrono::seconds(10);
    req.max_response_bytes = 256 * 1024;
    auto res = http_.send(req);
    if (!res || !res->success()) throw core::GoogleTokenError("Google sign-in is unavailable right now. Please try again.");
    boost::system::error_code ec;
    auto jwks = boost::json::parse(res->body, ec);
    if (ec || !jwks.is_object() || !jwks.as_object().if_contains("keys") || !jwks.at("keys").is_array()) {
      throw core::GoogleTokenError("Google sign-in is unavailable right now. Please try again.");
    }
    std::map<std::string, Pkey> fresh;
    for (const auto& k : jwks.at("keys").as_array()) {
      // Non-object entries, non-RSA keys and keys whose n or e does not decode are skipped. A
      // missing kid is stored under the empty string, and a repeated kid keeps the last entry.
      if (!k.is_object() || text(k.as_object(), "kty") != "RSA") continue;
      auto n = base64url_decode(text(k.as_object(), "n"));
      auto e = base64url_decode(text(k.as_object(), "e"));
      if (!n || !e) continue;
      if (auto key = rsa_key(*n, *e)) fresh[text(k.as_object(), "kid")] = std::move(key);
    }
    // The whole set is replaced, so keys dropped from the published set stop verifying at once.
    keys_ = std::move(fresh);
    auto max_age = std::chrono::seconds(3600);
    if (auto cc = res->header("cache-control")) {
      auto pos = cc->find("max-age=");
      // atoll reads the digits after "max-age=": "max-age=300, public" gives 300 s, and a value
      // with no digits gives 0, which expires the cache at once.
      if (pos != std::string::npos) max_age = std::chrono::seconds(std::atoll(cc->c_str() + pos + 8));
    }
    expires_ = now + max_age;
  }

  GoogleIdentityOptions o_;
  HttpClient http_;
  std::mutex mutex_;
  std::map<std::string, Pkey> keys_;
  Clock::time_point expires_{}, last_fetch_{};
};

}  // namespace

std::unique_ptr<core::GoogleVerifier> make_google_identity(GoogleIdentityOptions options) {
  return std::make_unique<GoogleIdentity>(std::move(options));
}

// Fills the options from the configuration; google_ca_file is read from the extra settings only
// when present, and leeway keeps its 60 s default.
std::unique_ptr<core::GoogleVerifier> make_google_verifier(const core::Config& config, NowFn now) {
  GoogleIdentityOptions o;
  o.client_id = config.google_client_id;
  o.keys_url = config.google_keys_url;
  o.allow_private_hosts = config.allow_private_hosts;
  if (auto it = config.extra.find("google_ca_file"); it != config.extra.end()) o.ca_file = it->second;
  o.now = std::move(now);
  return make_google_identity(std::move(o));
}

}  // namespace ztv::integrations
