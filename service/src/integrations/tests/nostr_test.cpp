/*
 * Tests Nostr signing, serialisation and relay delivery against a fake relay that checks what it
 * receives. send_to_relays sends one message to each relay and returns one answer per relay, in
 * the same order, with reached, accepted and a message. The adapter test goes through verify,
 * publish, comment and remove, and uses the relay fake's web side to see whether a note's page
 * exists.
 */
#include "nostr.h"

#include <gtest/gtest.h>

#include "fake_servers.h"
#include "networks.h"
#include "networks/common.h"
#include "relay_client.h"

namespace ztv::integrations {
namespace {

using testing::FakeServers;

// Every event in this file is signed with this fixed hex secret.
constexpr const char* kSecret = "0000000000000000000000000000000000000000000000000000000000000003";

class NostrRelays : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fakes_ = new FakeServers(); }
  static void TearDownTestSuite() { delete fakes_; }
  // The path selects how the relay fake behaves.
  static std::string relay(const std::string& path) { return "ws://127.0.0.1:" + std::to_string(fakes_->port("relay")) + path; }
  static RelayOptions options() {
    // Kept static so the guard pointer stored in the options stays valid after options() returns.
    static const HttpClientOptions loopback = FakeServers::loopback_options();
    RelayOptions o;
    o.guard = &loopback.addresses;
    // This bounds the wait on a relay that never answers.
    o.timeout = std::chrono::milliseconds(1500);
    return o;
  }
  static FakeServers* fakes_;
};
FakeServers* NostrRelays::fakes_ = nullptr;

// The relay checks each id and signature itself (JSON.stringify and a Schnorr verification of its
// own), so every case is also a check of our serialisation.
TEST_F(NostrRelays, EventsWithEveryKindOfCharacterVerify) {
  const std::vector<std::pair<const char*, std::string>> contents = {
      {"plain", "Kiln day"},
      {"quotes", "She said \"glaze it\""},
      {"backslash", "C:\\kiln\\log"},
      {"newline and tab", "line one\nline two\tindented\r"},
      {"emoji", "New mugs 🏺✨ and a 👩🏽‍🎨"},
      {"control characters", std::string("bell\x07 and unit\x1f separator\b\f")},
      {"line separator", "a\u2028b"},
  };
  for (const auto& [what, content] : contents) {
    SCOPED_TRACE(what);
    // Kind 1 with a fixed created_at; the alt tag holds quotes, so the tags are escaped as well as
    // the content.
    auto ev = nostr_sign(kSecret, 1, {{"t", "pottery"}, {"imeta", "url https://x.example/a.jpg", "alt a \"mug\""}}, content, 1700000000);
    ASSERT_TRUE(ev.ok());
    // Each event is checked locally first, then by the relay, which accepts it only if its own id
    // and signature checks agree.
    EXPECT_TRUE(nostr_verify(ev.value()));
    auto answers = send_to_relays({relay("/")}, "[\"EVENT\"," + nostr_event_json(ev.value()) + "]", ev->id, options());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].accepted) << answers[0].message;
  }
  auto ev = nostr_sign(kSecret, 1, {}, std::string("a\"b\\c\nd\te\x01"), 1700000000).value();
  EXPECT_EQ(nostr_serialize(ev), "[0,\"" + ev.pubkey + "\",1700000000,1,[],\"a\\\"b\\\\c\\nd\\te\\u0001\"]");
  ev.content += "!";  // changed after signing
  // The content is part of the serialised form, so changing it invalidates both the id and the
  // signature.
  EXPECT_FALSE(nostr_verify(ev));
}

TEST_F(NostrRelays, EachRelaySaysWhatItDidAndPrivateAddressesAreNotContacted) {
  auto ev = nostr_sign(kSecret, 1, {}, "To every relay", 1700000100).value();
  // In order: a relay that accepts, one that refuses, nothing listening on port 1, a private
  // address the guard blocks, and one that never answers.
  const std::vector<std::string> relays = {relay("/"), relay("/refuse"), "ws://127.0.0.1:1/", "ws://10.1.2.3/", relay("/silent")};
  auto answers = send_to_relays(relays, "[\"EVENT\"," + nostr_event_json(ev) + "]", ev.id, options());
  ASSERT_EQ(answers.size(), relays.size());
  EXPECT_TRUE(answers[0].accepted);
  EXPECT_TRUE(answers[1].reached);
  EXPECT_FALSE(answers[1].accepted);
  EXPECT_TRUE(answers[1].message.starts_with("blocked:")) << answers[1].message;
  EXPECT_FALSE(answers[2].reached);
  EXPECT_NE(answers[2].message.find("couldn't connect"), std::string::npos) << answers[2].message;
  EXPECT_FALSE(answers[3].reached);
  EXPECT_NE(answers[3].message.find("private"), std::string::npos) << answers[3].message;
  // The silent relay runs into the 1500 ms timeout.
  EXPECT_EQ(answers[4].message, "no answer in time");
}

TEST_F(NostrRelays, ANoteGoesOutWithNotesOfRefusalsAndComesDownAgain) {
  HttpClient http(FakeServers::loopback_options());
  NetworkEndpoints e;
  e.relay_timeout = std::chrono::milliseconds(1500);
  // The relay fake's web side serves a page for each published note.
  e.nostr_web = fakes_->url("relay");
  auto nostr = make_network_adapter("nostr", http, e);
  Credentials c;
  c.app_password = kSecret;
  // The relays are given one per line. verify keeps them in extra["relays"], which the end of the
  // test overwrites.
  c.account_ref = relay("/") + "\n" + relay("/refuse") + "\nws://127.0.0.1:1/";
  auto id = nostr->verify(c);
  ASSERT_TRUE(id.ok()) << id.error().message;

  // This media source always fails, yet the note is expected to go out with only the media's URL.
  class NoBytes final : public MediaSource {
    Result<MediaBytes> fetch(const MediaItem&) const override { return make_error("none", "not needed"); }
  } media;
  PublishVariant v;
  v.text = "Kiln day";
  v.media = {{"https://cdn.example/mug.jpg", false, "A blue mug"}};
  boost::json::object state;
  PublishCall call{id->credentials, v, media, state, [] {}};
  auto step = nostr->publish(call);
  ASSERT_EQ(step.kind, PublishStep::Kind::done) << step.error.message;
  ASSERT_EQ(step.result.notes.size(), 2u);  // the refusing relay and the one that is down
  EXPECT_NE(step.result.notes[0].find("refused it (blocked:"), std::string::npos) << step.result.notes[0];
  HttpRequest page;
  page.url = step.result.url;
  // The note's page exists once publishing succeeds.
  EXPECT_EQ(http.send(page)->status, 200) << step.result.url;

  auto reply = nostr->comment(id->credentials, step.result, "Shop the glaze 👇");
  ASSERT_TRUE(reply.ok()) << reply.error().message;
  bool tagged = false;
  // Finds the request that carries the reply's id and checks that it holds an e tag with the
  // root's id and the root marker.
  for (const auto& r : fakes_->requests("relay")) {
    const std::string body(r.at("body").as_string());
    if (body.find(reply->external_id) != std::string::npos) {
      tagged = body.find("[\"e\",\"" + step.result.external_id) != std::string::npos && body.find("\"root\"") != std::string::npos;
    }
  }
  EXPECT_TRUE(tagged) << "the reply names its root";

  EXPECT_TRUE(nostr->remove(id->credentials, step.result).ok());
  // After remove, the note's page gives 404.
  EXPECT_EQ(http.send(page)->status, 404);

  // With no relay taking it, the note fails in words.
  Credentials none = id->credentials;
  // Only the refusing relay and the unreachable one are left. A fresh state object keeps nothing
  // from the first publish.
  none.extra["relays"] = boost::json::array{relay("/refuse"), "ws://127.0.0.1:1/"};
  boost::json::object fresh;
  PublishCall again{none, v, media, fresh, [] {}};
  auto refused = nostr->publish(again);
  ASSERT_EQ(refused.kind, PublishStep::Kind::failed);
  EXPECT_TRUE(refused.error.message.starts_with("No Nostr relay took the note")) << refused.error.message;
}

TEST(NetworkText, LinkedInLittleTextAndYouTubeTitles) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A backslash goes before brackets, @, _, angle brackets, |, braces, square brackets, *, ~ and
  // backslash itself. A # word becomes a hashtag template with its # escaped.
  for (const auto& c : {Case{"Plain words.", "Plain words."}, Case{"Mugs (blue) & bowls", "Mugs \\(blue\\) & bowls"},
                        Case{"Ask @lumen_pots now", "Ask \\@lumen\\_pots now"},
                        Case{"New #pottery drop", "New {hashtag|\\#|pottery} drop"}, Case{"#1 <best>", "{hashtag|\\#|1} \\<best\\>"},
                        Case{"a|b{c}[d]*e~f\\g", "a\\|b\\{c\\}\\[d\\]\\*e\\~f\\\\g"}}) {
    EXPECT_EQ(net::linkedin_commentary(c.in), c.out) << c.in;
  }
  // A title is the first non-empty line, trimmed, with the angle brackets dropped; empty input
  // stays empty.
  for (const auto& c : {Case{"Kiln day\nThe rest", "Kiln day"}, Case{"\n\n  Second line first\nmore", "Second line first"},
                        Case{"<b>Bold</b> title", "bBold/b title"}, Case{"", ""}}) {
    EXPECT_EQ(net::youtube_title(c.in), c.out) << c.in;
  }
  // Titles are cut to 100 characters.
  EXPECT_EQ(net::youtube_title(std::string(150, 'y')).size(), 100u);
}

}  // namespace
}  // namespace ztv::integrations
