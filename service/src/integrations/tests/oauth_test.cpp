/*
 * Exercises the OAuth helpers without a network first: sealing and opening the state parameter,
 * the PKCE verifier and challenge, the provider table, and reading integration settings. The
 * OAuthLive fixture then points each provider at a loopback fake server and drives authorise, code
 * exchange and account fetching through one shared HttpClient. The fake server and client are
 * created once per suite and shared by every OAuthLive test. A test that changes the fake server
 * with configure() has to undo the change before it ends.
 */
#include "oauth.h"

#include <gtest/gtest.h>

#include <boost/url.hpp>

#include "fake_servers.h"

namespace ztv::integrations {
namespace {

using testing::FakeServers;

// A sealed state must return its object intact under the same secret. It must refuse to open after
// any change: a flipped character, truncation to 20 characters, empty input, characters outside
// its encoding, an oversize blob, another secret, or an already-expired lifetime.
TEST(OAuthState, SealedStateRoundTripsAndRefusesTampering) {
  boost::json::object p{{"w", 7}, {"b", nullptr}, {"u", 3}, {"d", true}, {"v", "verifier"}};
  const std::string sealed = seal_state(p, "service-secret");
  auto open = open_state(sealed, "service-secret");
  ASSERT_TRUE(open.ok());
  EXPECT_EQ(open->at("w").as_int64(), 7);
  EXPECT_TRUE(open->at("d").as_bool());
  EXPECT_EQ(sealed.find("verifier"), std::string::npos);  // nothing readable on the way

  std::string flipped = sealed;
  // Writes 'A' into the middle, or 'B' when the middle already is 'A', so that character always
  // differs from the sealed one.
  flipped[flipped.size() / 2] = flipped[flipped.size() / 2] == 'A' ? 'B' : 'A';
  for (const std::string& bad : {flipped, sealed.substr(0, 20), std::string(""), std::string("!!!"), std::string(5000, 'A')}) {
    EXPECT_FALSE(open_state(bad, "service-secret").ok());
  }
  EXPECT_FALSE(open_state(sealed, "another-secret").ok());
  // A negative lifetime seals a state whose expiry has already passed, so opening it fails even
  // with the right secret.
  EXPECT_FALSE(open_state(seal_state(p, "service-secret", std::chrono::seconds(-1)), "service-secret").ok());
}

TEST(OAuthPkce, ChallengeIsUnpaddedBase64UrlOfSha256) {
  // Expected value computed with: printf %s VERIFIER | openssl dgst -sha256 -binary | base64 | tr '+/' '-_'
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB0unH4TsQ2PbJ0dZVaH1o6_TO3H1M"), "SqDGNBSEsIkV7iXI4MjjONc12TYpKQjT2DkNJUv_84A");
  // 43 characters is the unpadded base64url length of 32 bytes (32 * 4 / 3 rounded up).
  EXPECT_EQ(pkce_verifier().size(), 43u);
}

// Without settings applied, each listed provider reports itself unconfigured and its refusal text
// contains the shared sentence. An id outside the table yields an empty result.
TEST(OAuthProviders, EveryProviderHasItsNotConfiguredSentence) {
  for (const auto& id : oauth_provider_ids()) {
    auto c = oauth_provider(id);
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->configured());
    EXPECT_NE(c->not_configured.find("isn't configured on the server yet."), std::string::npos) << id;
  }
  EXPECT_EQ(oauth_provider("meta")->not_configured, "Facebook login isn't configured on the server yet.");
  // A provider's id and the platform it publishes under can differ, as this pair shows.
  EXPECT_EQ(oauth_provider("twitter")->platform, "x");
  EXPECT_FALSE(oauth_provider("myspace"));
}

// One fake server and one client serve every test of the suite. Both are created in SetUpTestSuite
// and deleted in TearDownTestSuite, client first.
class OAuthLive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fakes_ = new FakeServers();
    http_ = new HttpClient(FakeServers::loopback_options());
  }
  static void TearDownTestSuite() {
    delete http_;
    delete fakes_;
  }
  // Copies the table entry, so the shared provider table is untouched. It points the copy's
  // endpoints at the fake OAuth server and gives it fixed client credentials that the fake
  // accepts.
  static OAuthProviderConfig provider(const char* id) {
    auto c = *oauth_provider(id);
    use_oauth_base(c, fakes_->url("oauth"));
    c.client_id = "fake-client";
    c.client_secret = "fake-secret";
    return c;
  }
  // Follows the authorisation address the way a browser would and returns the callback's query.
  static std::map<std::string, std::string> authorize(const std::string& url) {
    HttpRequest req;
    req.url = url;
    // The test expects the 302 itself rather than its target, and reads the callback address from
    // the Location header.
    auto r = http_->send(req);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r->status, 302);
    std::map<std::string, std::string> q;
    auto u = boost::urls::parse_uri(r->header("location").value_or(""));
    // An absent or unparsable Location header yields an empty map, so later lookups see empty
    // strings and the test's own assertions report the failure.
    if (!u) return q;
    // A key repeated in the query keeps its last value.
    for (auto p : u->params()) q[p.key] = p.value;
    return q;
  }
  static FakeServers* fakes_;
  static HttpClient* http_;
};
// These stay null until SetUpTestSuite runs.
FakeServers* OAuthLive::fakes_ = nullptr;
HttpClient* OAuthLive::http_ = nullptr;

// For each provider, the state must come back unchanged and the code must exchange for a token
// with the same verifier. Fetching accounts must then return the expected count, the expected
// first handle and a non-empty access token.
TEST_F(OAuthLive, CodeFlowForEveryProvider) {
  const std::string cb = "https://localhost:8443/api/accounts/oauth/callback";
  struct Expect {
    const char* id;
    size_t accounts;
    const char* handle;
  };
  for (const auto& e : {Expect{"twitter", 1, "lumenpottery"}, Expect{"linkedin", 1, "owner@lumenpottery.example"},
                        Expect{"youtube", 1, "owner@lumenpottery.example"}, Expect{"google_drive", 1, "owner@lumenpottery.example"},
                        Expect{"meta", 3, "Lumen Pottery"}, Expect{"instagram", 1, "lumenpottery"},
                        Expect{"threads", 1, "lumenpottery"}, Expect{"pinterest", 1, "lumenpottery"}}) {
    auto cfg = provider(e.id);
    const std::string verifier = pkce_verifier();
    // The state embeds the provider id, so a mismatched echo shows which provider failed.
    auto q = authorize(authorize_url(cfg, cb, "st-" + std::string(e.id), verifier));
    ASSERT_EQ(q["state"], "st-" + std::string(e.id));
    ASSERT_FALSE(q["code"].empty()) << e.id;
    auto tok = exchange_code(*http_, cfg, q["code"], cb, verifier);
    ASSERT_TRUE(tok.ok()) << e.id << ": " << tok.error().message;
    auto ids = fetch_accounts(*http_, cfg, tok.value());
    ASSERT_TRUE(ids.ok()) << e.id << ": " << ids.error().message;
    ASSERT_EQ(ids->size(), e.accounts) << e.id;
    EXPECT_EQ(ids->at(0).handle, e.handle) << e.id;
    EXPECT_FALSE(ids->at(0).credentials.access_token.empty());
  }
  // This provider returns three accounts from one login; the second carries its own platform and
  // handle.
  auto meta = provider("meta");
  auto q = authorize(authorize_url(meta, cb, "s", ""));
  // The same empty verifier goes to the authorisation and the exchange; value() would throw if
  // either step failed.
  auto ids = fetch_accounts(*http_, meta, exchange_code(*http_, meta, q["code"], cb, "").value()).value();
  EXPECT_EQ(ids[1].credentials.platform, "instagram");
  EXPECT_EQ(ids[1].handle, "lumenpottery");
  // This provider can log in but is not a publishing target.
  EXPECT_FALSE(provider("google_drive").publishable);
}

// Each refusal after a wrong verifier uses a fresh code, except the reuse check. A second exchange
// of a code that already succeeded must fail, and so must a wrong client secret. A denied
// authorisation returns access_denied and no code.
TEST_F(OAuthLive, ExchangeRefusesWrongVerifierReusedCodeAndDenial) {
  const std::string cb = "https://localhost:8443/cb";
  auto cfg = provider("twitter");
  const std::string verifier = pkce_verifier();
  auto q = authorize(authorize_url(cfg, cb, "s", verifier));
  EXPECT_FALSE(exchange_code(*http_, cfg, q["code"], cb, pkce_verifier()).ok());  // wrong verifier
  auto q2 = authorize(authorize_url(cfg, cb, "s", verifier));
  EXPECT_TRUE(exchange_code(*http_, cfg, q2["code"], cb, verifier).ok());
  EXPECT_FALSE(exchange_code(*http_, cfg, q2["code"], cb, verifier).ok());  // a code works once

  auto wrong_secret = cfg;
  wrong_secret.client_secret = "nope";
  auto q3 = authorize(authorize_url(cfg, cb, "s", verifier));
  EXPECT_FALSE(exchange_code(*http_, wrong_secret, q3["code"], cb, verifier).ok());

  // Deny is switched off right after the one request because the fake server is shared with later
  // tests.
  fakes_->configure("oauth", {{"deny", true}});
  auto denied = authorize(authorize_url(cfg, cb, "s", verifier));
  fakes_->configure("oauth", {{"deny", false}});
  EXPECT_EQ(denied["error"], "access_denied");
  EXPECT_TRUE(denied["code"].empty());
}

}  // namespace
}  // namespace ztv::integrations

#include "settings.h"

namespace ztv::integrations {
namespace {

// With an allow list that parses, settings are read by their setting names and per-provider
// credentials mark only that provider configured. With a bogus list, allow_list_ok is false and
// even a loopback literal is refused.
TEST(Settings, ReadsKeysBasesAndTheAllowList) {
  std::map<std::string, std::string> values = {
      {"ai-provider", "gemini"}, {"ai-api-key", "k"}, {"bluesky-base", "http://127.0.0.1:1"},
      {"oauth-google-business-client-id", "gid"}, {"oauth-google-business-client-secret", "gsec"},
      {"crawl-page-timeout-ms", "1500"}};
  // Captures values by reference, so reassigning values below changes what the second read sees.
  auto lookup = [&](const std::string& n) -> std::optional<std::string> {
    auto it = values.find(n);
    return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  auto s = read_integration_settings(lookup, "127.0.0.0/8");
  EXPECT_TRUE(s.allow_list_ok);
  EXPECT_TRUE(s.http.addresses.permits_literal("127.0.0.1"));
  EXPECT_EQ(s.ai.provider, "gemini");
  EXPECT_EQ(s.networks.bluesky, "http://127.0.0.1:1");
  EXPECT_TRUE(s.oauth.at("google_business").configured());
  EXPECT_FALSE(s.oauth.at("twitter").configured());
  EXPECT_EQ(s.crawl.page_timeout, std::chrono::milliseconds(1500));

  // Only the shared oauth-base and client keys are set. Every provider picks them up, with its
  // token URL built as that base plus /oauth/token.
  values = {{"oauth-base", "http://127.0.0.1:18403"}, {"oauth-client-id", "fake-client"}, {"oauth-client-secret", "fake-secret"}};
  auto demo = read_integration_settings(lookup, "bogus");
  EXPECT_FALSE(demo.allow_list_ok);
  EXPECT_FALSE(demo.http.addresses.permits_literal("127.0.0.1"));
  for (const auto& [id, cfg] : demo.oauth) {
    EXPECT_TRUE(cfg.configured()) << id;
    EXPECT_EQ(cfg.token_url, "http://127.0.0.1:18403/oauth/token") << id;
  }
}

}  // namespace
}  // namespace ztv::integrations
