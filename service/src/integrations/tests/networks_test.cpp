/*
 * Tests the network adapters, Nostr key handling and the AI providers against local fake servers.
 * Each adapter comes from make_network_adapter with a shared HttpClient and endpoints pointing at
 * the fakes. verify turns user-entered Credentials into an identity with normalised credentials,
 * and those credentials then drive publish. publish may answer with wait steps, so the helper
 * below keeps calling it with one state object until the adapter reports done or failed. Media
 * bytes come from memory instead of a download.
 */
#include "networks.h"

#include <gtest/gtest.h>

#include <thread>

#include "ai_provider.h"
#include "brand_analysis.h"
#include "fake_servers.h"
#include "nostr.h"

namespace ztv::integrations {
namespace {

using testing::FakeServers;

// Media from memory, where the service would fetch them.
class MemoryMedia final : public MediaSource {
 public:
  // Videos get 300 bytes of 'v' typed video/mp4; everything else gets the 8-byte PNG signature
  // typed image/png. The file name is mug.png in both cases.
  Result<MediaBytes> fetch(const MediaItem& m) const override {
    return MediaBytes{m.video ? std::string(300, 'v') : std::string("\x89PNG\r\n\x1a\n", 8), m.video ? "video/mp4" : "image/png", "mug.png"};
  }
};

// Runs a publish to its end, as the engine would (waits included).
PublishStep publish(const NetworkAdapter& net, const Credentials& c, const PublishVariant& v) {
  // A single static instance is shared by every publish run.
  static const MemoryMedia media;
  // The same state object is passed to every round of the loop; the no-op lambda fills the call's
  // last member.
  boost::json::object state;
  PublishCall call{c, v, media, state, [] {}};
  // At most 50 rounds, each sleeping for the wait the adapter asked for. A done or failed step
  // ends the loop at once, and 50 waits in a row end in a "stuck" failure.
  for (int i = 0; i < 50; ++i) {
    auto step = net.publish(call);
    if (step.kind != PublishStep::Kind::wait) return step;
    std::this_thread::sleep_for(step.wait);
  }
  return PublishStep::failed(make_error("stuck", "never finished"));
}

class Networks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fakes_ = new FakeServers();
    // One client with loopback options serves the whole suite.
    http_ = new HttpClient(FakeServers::loopback_options());
    ep_.bluesky = fakes_->url("bluesky");
    ep_.devto = fakes_->url("devto");
    // Reddit's login and its API both go to the same fake.
    ep_.reddit_auth = fakes_->url("reddit");
    ep_.reddit_api = fakes_->url("reddit");
    // Discord webhooks are accepted only under these prefixes, which is why a webhook on another
    // host fails verify below.
    ep_.discord_webhook_prefixes = {fakes_->url("discord") + "/api/webhooks/"};
  }
  static void TearDownTestSuite() {
    delete http_;
    delete fakes_;
  }
  // Each call builds a fresh adapter over the shared client and endpoints. Mastodon has no
  // endpoint because its instance comes from the credentials.
  static std::unique_ptr<NetworkAdapter> net(const char* p) { return make_network_adapter(p, *http_, ep_); }
  static FakeServers* fakes_;
  static HttpClient* http_;
  static NetworkEndpoints ep_;
};
FakeServers* Networks::fakes_ = nullptr;
HttpClient* Networks::http_ = nullptr;
NetworkEndpoints Networks::ep_;

TEST(Handles, MastodonInstanceAndBlueskyHandle) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A bare host gets https. A leading @ and the user part are dropped, the host is lower-cased and
  // a trailing slash removed. An explicit http scheme and port are kept.
  for (const auto& c : {Case{"mastodon.social", "https://mastodon.social"}, Case{"@me@Fosstodon.org", "https://fosstodon.org"},
                        Case{"https://mastodon.social/", "https://mastodon.social"}, Case{"me@hachyderm.io", "https://hachyderm.io"},
                        Case{"http://127.0.0.1:9000/", "http://127.0.0.1:9000"}}) {
    auto r = normalize_mastodon_instance(c.in);
    ASSERT_TRUE(r.ok()) << c.in;
    EXPECT_EQ(r.value(), c.out);
  }
  // Empty input, non-web schemes and user info are refused.
  for (const char* bad : {"", "file:///x", "ftp://a.b", "https://user@host.example"}) {
    EXPECT_FALSE(normalize_mastodon_instance(bad).ok()) << bad;
  }
  // Spaces and the @ are trimmed and the case lowered. A handle without a dot gets .bsky.social
  // appended; a dotted one is kept.
  EXPECT_EQ(normalize_bluesky_handle(" @Alice "), "alice.bsky.social");
  EXPECT_EQ(normalize_bluesky_handle("alice.example.com"), "alice.example.com");
}

TEST_F(Networks, MastodonVerifyAndPublish) {
  Credentials c;
  // The spaces and trailing slash are stripped by verify, as the expected credentials.instance
  // below shows.
  c.instance = "  " + fakes_->url("mastodon") + "/ ";
  c.access_token = "good-token";
  auto id = net("mastodon")->verify(c);
  ASSERT_TRUE(id.ok()) << id.error().message;
  // The handle is the account name joined with the instance host.
  EXPECT_EQ(id->handle, "lumen@127.0.0.1");
  EXPECT_EQ(id->display_name, "Lumen Pottery");
  EXPECT_EQ(id->credentials.instance, fakes_->url("mastodon"));

  c.access_token = "wrong";
  auto bad = net("mastodon")->verify(c);
  ASSERT_FALSE(bad.ok());
  // A bad token at verify time gives the code "rejected".
  EXPECT_EQ(bad.error().code, "rejected");

  // publish uses the normalised credentials that verify returned.
  Credentials good = id->credentials;
  PublishVariant v;
  v.text = "New glaze: ocean blue.";
  v.media = {{"http://media.example/mug.png", false, "A blue mug"}};
  auto done = publish(*net("mastodon"), good, v);
  ASSERT_EQ(done.kind, PublishStep::Kind::done) << done.error.message;
  EXPECT_FALSE(done.result.external_id.empty());
  EXPECT_NE(done.result.url.find("/@lumen/"), std::string::npos);

  v.media.clear();
  v.text = std::string(501, 'a');
  auto too_long = publish(*net("mastodon"), good, v);
  ASSERT_EQ(too_long.kind, PublishStep::Kind::failed);
  // The 501 characters are sent, and the server's refusal is wrapped with the network name and the
  // step that failed.
  EXPECT_EQ(too_long.error.message, "Mastodon refused the post while posting: Text character limit of 500 exceeded");

  good.access_token = "revoked";
  auto expired = publish(*net("mastodon"), good, v);
  ASSERT_EQ(expired.kind, PublishStep::Kind::failed);
  // A bad token during publish gives auth_expired, not the "rejected" that verify gives.
  EXPECT_EQ(expired.error.code, "auth_expired");
}

TEST_F(Networks, BlueskyVerifyAndPublish) {
  Credentials c;
  c.handle = "@Lumen";
  c.app_password = "abcd-efgh-ijkl-mnop";
  auto id = net("bluesky")->verify(c);
  ASSERT_TRUE(id.ok()) << id.error().message;
  EXPECT_EQ(id->handle, "lumen.bsky.social");
  EXPECT_EQ(id->display_name, "Lumen Pottery");
  // verify stores the account's did in extra for later calls.
  EXPECT_TRUE(id->credentials.extra.contains("did"));

  fakes_->clear("bluesky");
  PublishVariant v;
  v.text = "Kiln day.";
  v.media = {{"http://media.example/k.jpg", false, "the kiln"}};
  auto done = publish(*net("bluesky"), id->credentials, v);
  ASSERT_EQ(done.kind, PublishStep::Kind::done) << done.error.message;
  EXPECT_EQ(done.result.external_id.rfind("at://did:plc:", 0), 0u);
  auto seen = fakes_->requests("bluesky");
  ASSERT_EQ(seen.size(), 3u);  // createSession, uploadBlob, createRecord
  // The third request's body carries the record that was created.
  const auto& record = seen[2].as_object().at("body").as_object().at("record").as_object();
  EXPECT_EQ(record.at("text").as_string(), "Kiln day.");
  EXPECT_EQ(record.at("embed").as_object().at("$type").as_string(), "app.bsky.embed.images");

  v.media.clear();
  v.text = std::string(301, 'x');
  auto too_long = publish(*net("bluesky"), id->credentials, v);
  ASSERT_EQ(too_long.kind, PublishStep::Kind::failed);
  // 301 characters fail with a local message naming the 300-character limit.
  EXPECT_EQ(too_long.error.message, "The post is longer than Bluesky's 300 characters.");

  c.app_password = "wrong-pass";
  auto bad = net("bluesky")->verify(c);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().code, "rejected");
}

TEST_F(Networks, DiscordDevtoReddit) {
  Credentials d;
  // The webhook URL itself is the access token; the long number is its id.
  d.access_token = fakes_->url("discord") + "/api/webhooks/112233445566778899/good-webhook-token";
  auto hook = net("discord")->verify(d);
  ASSERT_TRUE(hook.ok()) << hook.error().message;
  EXPECT_EQ(hook->handle, "Lumen announcements");
  PublishVariant v;
  v.text = "Hello channel";
  EXPECT_EQ(publish(*net("discord"), hook->credentials, v).kind, PublishStep::Kind::done);
  // These fail verify: a wrong token, a host outside the configured prefixes, and a non-numeric
  // id.
  for (const std::string& bad : {fakes_->url("discord") + "/api/webhooks/112233445566778899/wrong",
                                std::string("https://evil.example/api/webhooks/1/x"),
                                fakes_->url("discord") + "/api/webhooks/abc/def"}) {
    Credentials b;
    b.access_token = bad;
    EXPECT_FALSE(net("discord")->verify(b).ok()) << bad;
  }

  Credentials dev;
  // The surrounding spaces are trimmed before the key is used.
  dev.access_token = " good-key ";
  auto me = net("devto")->verify(dev);
  ASSERT_TRUE(me.ok()) << me.error().message;
  EXPECT_EQ(me->handle, "lumen_dev");
  v.text = "Glazing 101\nHow we glaze.";
  auto article = publish(*net("devto"), me->credentials, v);
  ASSERT_EQ(article.kind, PublishStep::Kind::done) << article.error.message;
  dev.access_token = "nope";
  EXPECT_FALSE(net("devto")->verify(dev).ok());

  Credentials r;
  // Reddit uses five fields: user name in handle, password in app_password, the secret in
  // instance, the client value in access_token and the subreddit in account_ref.
  r.handle = "lumenpottery";
  r.app_password = "good-password";
  r.instance = "good-secret";
  r.access_token = "good-client";
  r.account_ref = "r/ceramics";
  auto red = net("reddit")->verify(r);
  ASSERT_TRUE(red.ok()) << red.error().message;
  EXPECT_EQ(red->handle, "lumenpottery");
  // The "r/" prefix is dropped from the subreddit.
  EXPECT_EQ(red->credentials.account_ref, "ceramics");
  auto post = publish(*net("reddit"), red->credentials, v);
  ASSERT_EQ(post.kind, PublishStep::Kind::done) << post.error.message;
  r.app_password = "wrong";
  auto bad_login = net("reddit")->verify(r);
  ASSERT_FALSE(bad_login.ok());
  // A failed login gives a message naming the user name or password.
  EXPECT_NE(bad_login.error().message.find("user name or password"), std::string::npos);
  r.app_password = "good-password";
  r.instance = "wrong-secret";
  // A wrong secret fails even with the right password.
  EXPECT_FALSE(net("reddit")->verify(r).ok());
}

TEST(NostrKeys, GenerateParseAndBech32) {
  auto k = nostr_generate();
  ASSERT_TRUE(k.ok());
  EXPECT_EQ(k->nsec.rfind("nsec1", 0), 0u);
  EXPECT_EQ(k->npub.rfind("npub1", 0), 0u);
  // Parsing the generated nsec again gives the same public key and npub.
  auto again = nostr_from_secret(k->nsec);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->pubkey_hex, k->pubkey_hex);
  EXPECT_EQ(again->npub, k->npub);

  // The secret 1 has the curve's generator as public key.
  auto one = nostr_from_secret("0000000000000000000000000000000000000000000000000000000000000001");
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one->pubkey_hex, "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
  // An nsec string is decoded to the hex secret it encodes.
  auto decoded = nostr_from_secret("nsen1xb121zjwvfeoet98n03koecv9vbt396thzq4c9u4rp5311cs9rqchycpb7");
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded->secret_hex, "67d3c9d11118bf9c15eb5a18290db7239a217fd28552cd2de8a8a0332cdef733");

  // Also refused: the prefix alone, a copy with its last character changed so the checksum fails,
  // an upper-case prefix on lower-case data, and an npub given where a secret belongs.
  for (const char* bad : {"", "nsec1", "nsec1vl029mgpspedva04g90vltkh6fvh240zqtv9k0t9af8935ke9laqsnlfe6",
                          "NSEC1vl029mgpspedva04g90vltkh6fvh240zqtv9k0t9af8935ke9laqsnlfe5", k->npub.c_str(),
                          "0000000000000000000000000000000000000000000000000000000000000000"}) {
    EXPECT_FALSE(nostr_from_secret(bad).ok()) << bad;
  }
  // Blank lines and spaces are trimmed and the repeated relay dropped, leaving two. An https URL
  // is not accepted as a relay.
  auto relays = nostr_parse_relays("wss://relay.one\n\n  wss://relay.two  \nwss://relay.one\n");
  ASSERT_TRUE(relays.ok());
  EXPECT_EQ(relays->size(), 2u);
  EXPECT_FALSE(nostr_parse_relays("https://not-a-relay").ok());
}

TEST_F(Networks, AiProvidersAnalyseABrand) {
  CrawlOptions o;
  o.max_pages = 3;
  // Up to three pages of the site fake are crawled as input for the analysis.
  auto site = crawl_site(*http_, fakes_->url("site"), o);
  ASSERT_TRUE(site.ok());
  for (const char* provider : {"openai", "gemini"}) {
    // Both providers talk to the same ai fake with the same key; only the provider name differs.
    AiSettings s{provider, fakes_->url("ai"), "fake-ai-key", "", ""};
    auto ai = make_ai_provider(s, *http_);
    ASSERT_TRUE(ai);
    auto a = analyze_brand(*ai, site.value());
    ASSERT_TRUE(a.ok()) << provider << ": " << a.error().message;
    EXPECT_EQ(a->profile.brand_name, "Lumen Pottery") << provider;
    EXPECT_EQ(a->profile.tone, "warm, crafted, honest");
    // Three keywords and three pillars, each pillar with a description.
    EXPECT_EQ(a->profile.keywords.size(), 3u);
    EXPECT_EQ(a->pillars.size(), 3u);
    EXPECT_FALSE(a->pillars[0].description.empty());

    s.api_key = "wrong";
    auto bad = make_ai_provider(s, *http_);
    auto refused = analyze_brand(*bad, site.value());
    ASSERT_FALSE(refused.ok());
    // A wrong key still builds a provider; the refusal comes when the request is made, as
    // ai_rejected_key.
    EXPECT_EQ(refused.error().code, "ai_rejected_key") << provider;
  }
  // An empty key gives no provider at all.
  EXPECT_EQ(make_ai_provider(AiSettings{"openai", fakes_->url("ai"), "", "", ""}, *http_), nullptr);
  auto images = make_ai_provider(AiSettings{"openai", fakes_->url("ai"), "fake-ai-key", "", ""}, *http_)->generate_images("a mug", 2);
  ASSERT_TRUE(images.ok());
  EXPECT_EQ(images->size(), 2u);
  // basic_profile reads the brand name from the crawl without any provider.
  EXPECT_EQ(basic_profile(site.value()).brand_name, "Lumen Pottery");
}

TEST(AiSchema, GeminiFormHasUpperCaseTypesAndNoAdditionalProperties) {
  boost::json::object s{{"type", "object"}, {"additionalProperties", false},
                        {"properties", boost::json::object{{"a", boost::json::object{{"type", "array"}, {"items", boost::json::object{{"type", "string"}}}}}}}};
  // Types are upper-cased at every depth, including array items, and additionalProperties is
  // removed.
  auto g = gemini_schema(s);
  EXPECT_EQ(g.at("type").as_string(), "OBJECT");
  EXPECT_FALSE(g.contains("additionalProperties"));
  EXPECT_EQ(g.at("properties").at("a").at("items").at("type").as_string(), "STRING");
}

}  // namespace
}  // namespace ztv::integrations
