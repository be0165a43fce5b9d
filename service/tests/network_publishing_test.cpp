// Publishing to every network through its own API, against the fake networks: one post to all of
// them with media, alt text and a first comment (asserting what each fake received), taken down
// again at its expiry time; refusals that end as words; the pre-publish check's per-network
// knowledge; and restarts in the middle of multi-step publishes that still make one copy.
#include <gtest/gtest.h>

#include "app.h"
#include "core/clock.h"
#include "publishing_fixture.h"

namespace ztv::test {
namespace {

using namespace std::chrono_literals;

class NetworkPublishing : public PublishingTest {
 protected:
  void SetUp() override {
    PublishingTest::SetUp();
    for (const char* f : {"mastodon", "bluesky", "relay", "x", "linkedin", "facebook", "instagram", "threads", "youtube",
                          "google_business", "pinterest", "discord", "devto", "reddit", "oauth"}) {
      fakes().clear(f);
    }
  }

  std::string media(const std::string& file) const { return fakes().url("site") + "/media/" + file; }

  // A variant with the first comment every network gets.
  json::object with(const std::string& platform, const std::string& caption, json::object extra = {}) {
    auto v = variant(platform, caption);
    v["first_comment"] = "Shop the glaze 👇";
    for (auto& [k, val] : extra) v[k] = val;
    return v;
  }

  json::object publish_draft(const TestUser& u, json::object body) {
    body["status"] = "draft";
    auto made = client().post_json(ws_path(u, "/posts"), body, u.token);
    EXPECT_EQ(made.status, 201) << made.body;
    auto id = made.json().at("id").as_int64();
    auto r = client().post_json(ws_path(u, "/posts/" + std::to_string(id) + "/publish"), json::object{}, u.token);
    EXPECT_EQ(r.status, 200) << r.body;
    return get_post(u, id);
  }

  static const json::object& variant_of(const json::object& post, const std::string& platform) {
    for (const auto& v : post.at("variants").as_array()) {
      if (v.at("platform").as_string() == platform) return v.as_object();
    }
    throw std::runtime_error("no variant for " + platform);
  }

  // Everything a fake received, bodies as text, for looking for what must have gone out.
  std::string received(const std::string& fake) const {
    std::string all;
    for (const auto& r : fakes().requests(fake)) {
      const auto& b = r.at("body");
      all += std::string(r.at("path").as_string()) + " " + (b.is_string() ? std::string(b.as_string()) : json::serialize(b)) + "\n";
    }
    return all;
  }
  // Writes to paths holding `path_part`; a part ending in '$' must end the path ("/media$" is not
  // "/media_publish").
  std::size_t calls(const std::string& fake, std::string path_part) const {
    const bool at_end = path_part.ends_with('$');
    if (at_end) path_part.pop_back();
    std::size_t n = 0;
    for (const auto& r : fakes().requests(fake)) {
      const std::string path(r.at("path").as_string());
      const bool hit = at_end ? path.ends_with(path_part) : path.find(path_part) != std::string::npos;
      if (hit && r.at("method") != "GET") ++n;
    }
    return n;
  }
  long page_status(const std::string& url) const {
    integrations::HttpClient http(integrations::testing::FakeServers::loopback_options());
    auto r = http.get(url);
    return r.ok() ? r->status : 0;
  }
};

TEST_F(NetworkPublishing, OnePostReachesEveryNetworkWithItsFirstCommentAndComesDownAtExpiry) {
  auto ann = owner();
  for (const char* p : {"mastodon", "bluesky", "nostr", "x", "linkedin", "facebook", "threads", "youtube", "google_business",
                        "pinterest", "discord", "devto", "reddit"}) {
    connect(ann.user, p, ann.brand_id);  // facebook's sign-in also brings the Page's Instagram account
  }
  const json::array jpg{media("mug.jpg")}, two{media("mug.jpg"), media("bowl.jpg")};
  const std::string video = media("kiln.mp4?bytes=200000");  // one chunk
  // What each network gets, and what its fake must have received.
  struct Case {
    const char* platform;
    const char* fake;
    json::object content;
    std::vector<std::pair<const char*, std::size_t>> calls;  // path part, number of writes
    std::vector<const char*> sent;                           // found in what the fake received
    bool comments;
  };
  const std::vector<Case> cases = {
      {"mastodon", "mastodon", {{"images", jpg}, {"alt_text", "A blue mug"}}, {{"/api/v2/media", 1}, {"/api/v1/statuses", 2}},
       {"A blue mug", "in_reply_to_id"}, true},
      {"bluesky", "bluesky", {{"images", jpg}, {"alt_text", "A blue mug"}}, {{"uploadBlob", 1}, {"createRecord", 2}}, {"\"reply\"", "A blue mug"}, true},
      {"nostr", "relay", {{"images", jpg}}, {{"/", 2}}, {"imeta", "mug.jpg", "\"root\""}, true},
      {"x", "x", {{"video_url", video}, {"alt_text", "A kiln firing"}}, {{"/initialize", 1}, {"/append", 1}, {"/finalize", 1}, {"/2/media/metadata", 1}, {"/2/tweets", 2}},
       {"in_reply_to_tweet_id", "A kiln firing"}, true},
      {"linkedin", "linkedin", {{"images", two}, {"hashtags", json::array{"pottery"}}}, {{"/rest/images", 2}, {"/dms-uploads/", 2}, {"/rest/posts", 1}, {"/comments", 1}},
       {"multiImage", "{hashtag|\\\\#|pottery}"}, true},
      // The Page's Instagram account signed in through Facebook: both answered on Facebook's host.
      {"facebook", "facebook", {{"images", two}}, {{"/photos", 2}, {"/feed", 1}, {"/1029384756_", 1}}, {"attached_media", "published"}, true},
      {"instagram", "facebook", {{"images", jpg}, {"alt_text", "A blue mug"}}, {{"/media_publish", 1}, {"/17841400000000001/media$", 1}, {"/ig-", 1}},
       {"image_url", "alt_text"}, true},
      {"threads", "threads", {}, {{"/threads_publish", 2}}, {"reply_to_id", "TEXT"}, true},
      {"youtube", "youtube", {{"video_url", video}, {"options", json::object{{"privacy", "unlisted"}}}},
       {{"/upload/youtube/v3/videos", 2}, {"/commentThreads", 1}}, {"unlisted", "Kiln day"}, true},
      {"google_business", "google_business", {{"images", jpg}, {"options", json::object{{"cta_type", "LEARN_MORE"}, {"cta_url", "https://lumen.example/shop"}}}},
       {{"/localPosts", 1}}, {"LEARN_MORE", "sourceUrl"}, false},
      {"pinterest", "pinterest", {{"images", jpg}, {"alt_text", "A blue mug"}, {"options", json::object{{"link", "https://lumen.example/shop"}}}},
       {{"/v5/pins", 1}}, {"https://lumen.example/shop", "A blue mug"}, false},
      {"discord", "discord", {}, {{"/api/webhooks/", 1}}, {"Kiln day"}, false},
      {"devto", "devto", {}, {{"/api/articles", 1}}, {"\"title\":\"Kiln day\""}, false},
      {"reddit", "reddit", {}, {{"/api/submit", 1}, {"/api/comment", 1}}, {"\"title\":\"Kiln day\""}, true},
  };
  json::array variants;
  for (const auto& c : cases) variants.push_back(with(c.platform, "Kiln day\nNew glazes are out of the kiln.", c.content));
  auto body = post(ann.brand_id, variants);
  body["expire_at"] = iso(service().clock().now() + 1h);
  fakes().configure("youtube", {{"force_private", true}});  // an app YouTube has not audited yet
  auto published = publish_draft(ann.user, body);
  fakes().configure("youtube", {{"force_private", false}});
  ASSERT_EQ(published.at("status"), "published") << json::serialize(published);
  EXPECT_NE(json::serialize(variant_of(published, "youtube").at("publish_notes")).find("private instead of unlisted"), std::string::npos);

  std::map<std::string, std::string> live;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.platform);
    const auto& v = variant_of(published, c.platform);
    EXPECT_EQ(v.at("state"), "published") << v.at("publish_error");
    EXPECT_EQ(v.at("first_comment_status"), c.comments ? "posted" : "not_supported") << v.at("first_comment_error");
    for (const auto& [part, n] : c.calls) EXPECT_EQ(calls(c.fake, part), n) << part;
    const auto got = received(c.fake);
    for (const char* s : c.sent) EXPECT_NE(got.find(s), std::string::npos) << s << " in\n" << got;
    const std::string url(v.at("external_url").as_string());
    if (c.platform != std::string("discord")) {
      EXPECT_TRUE(url.starts_with("http://127.0.0.1:")) << url;  // the fake's own page of the post
      EXPECT_EQ(page_status(url), 200) << url;
      live[c.platform] = url;
    }
  }

  // At its expiry time every network that can takes its copy down; Instagram gets a note.
  EventListener events(client(), "/api/events?token=" + ann.user.token);
  ASSERT_TRUE(events.wait_open());
  service().clock().set(service().clock().now() + 2h);
  engine()->wake();
  auto note = events.wait_for("notification", 30s);
  ASSERT_TRUE(note.has_value());
  auto n = json::parse(note->data);
  EXPECT_EQ(n.at("kind"), "expired");
  EXPECT_NE(std::string(n.at("body").as_string()).find("Instagram doesn't let apps delete posts"), std::string::npos) << n.at("body");
  auto after = get_post(ann.user, published.at("id").as_int64());
  EXPECT_EQ(after.at("status"), "published");
  for (const auto& [platform, url] : live) {
    SCOPED_TRACE(platform);
    const auto& v = variant_of(after, platform);
    if (platform == "instagram") {
      EXPECT_TRUE(v.at("removed_at").is_null());
      EXPECT_NE(std::string(v.at("remove_error").as_string()).find("Instagram"), std::string::npos);
      EXPECT_EQ(page_status(url), 200);
    } else {
      EXPECT_FALSE(v.at("removed_at").is_null()) << v.at("remove_error");
      EXPECT_EQ(page_status(url), 404) << url;
    }
  }
  EXPECT_EQ(calls("discord", "/messages/"), 1u);
}

TEST_F(NetworkPublishing, RefusalsEndAsWordsWithoutSendingTwice) {
  auto ann = owner();
  for (const char* p : {"mastodon", "x", "youtube", "facebook"}) connect(ann.user, p, ann.brand_id);
  struct Case {
    const char* platform;
    const char* fake;
    json::object knob;  // set on the fake for this case, then undone
    json::object content;
    const char* words;  // in the variant's publish_error
  };
  const std::vector<Case> cases = {
      {"x", "x", {{"rate_limited", true}}, {}, "Try again after"},
      {"x", "x", {{"credits_depleted", true}}, {}, "credits depleted"},
      {"x", "x", {{"media_forbidden", true}}, {{"images", json::array{media("mug.jpg")}}}, "media-upload permission"},
      {"youtube", "youtube", {{"quota_exceeded", true}}, {{"video_url", media("clip.mp4")}}, "quota"},
      {"youtube", "youtube", {}, {}, "needs a video"},
      {"facebook", "facebook", {}, {{"images", json::array{fakes().url("site") + "/missing"}}}, "(#324)"},
      {"instagram", "facebook", {{"container_error", true}}, {{"images", json::array{media("mug.jpg")}}}, "couldn't process the media"},
      {"instagram", "facebook", {}, {{"images", json::array{media("mug.png")}}}, "JPEG"},
      {"mastodon", "mastodon", {{"token", "rotated-token"}}, {}, "Reconnect"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.platform) + " " + c.words);
    if (!c.knob.empty()) fakes().configure(c.fake, c.knob);
    auto p = publish_draft(ann.user, post(ann.brand_id, {with(c.platform, "Refused " + std::to_string(++n), c.content)}));
    fakes().configure(c.fake, {{"rate_limited", false}, {"credits_depleted", false}, {"media_forbidden", false},
                               {"quota_exceeded", false}, {"container_error", false}});
    const auto& v = variant_of(p, c.platform);
    EXPECT_EQ(p.at("status"), "failed");
    EXPECT_NE(std::string(v.at("publish_error").as_string()).find(c.words), std::string::npos) << v.at("publish_error");
  }
  fakes().configure("mastodon", {{"token", "good-token"}});
  // The refused token made the account "expired" and said so.
  const auto accounts = client().get(ws_path(ann.user, "/accounts"), ann.user.token).json();
  for (const auto& a : accounts.as_array()) {
    if (a.at("platform") == "mastodon") {
      EXPECT_EQ(a.at("status"), "expired");
    }
  }
  EXPECT_EQ(service().services().store.scalar("SELECT COUNT(*) FROM notifications WHERE kind = 'channel'"), 1);
  // A PNG never reached Instagram: the engine knows Instagram takes JPEG only.
  EXPECT_EQ(received("facebook").find("mug.png"), std::string::npos);

  // The same text twice is a duplicate for X.
  publish_draft(ann.user, post(ann.brand_id, {variant("x", "Same words")}));
  auto again = publish_draft(ann.user, post(ann.brand_id, {variant("x", "Same words")}));
  EXPECT_NE(std::string(variant_of(again, "x").at("publish_error").as_string()).find("duplicate"), std::string::npos);
}

TEST_F(NetworkPublishing, PreflightKnowsEachNetworksRules) {
  auto ann = owner();
  for (const char* p : {"x", "pinterest", "linkedin", "facebook", "google_business"}) connect(ann.user, p, ann.brand_id);
  // X weighs a link as 23 and wide characters as 2: 230 letters, a long link and 10 emoji are 275.
  const std::string x_text = std::string(230, 'a') + " https://lumen.example/" + std::string(80, 'p') + " " + [] {
    std::string s;
    for (int i = 0; i < 10; ++i) s += "🏺";
    return s;
  }();
  auto x_long = x_text + "🏺🏺🏺";  // 281
  struct Case {
    json::object variant;
    const char* code;      // expected, "" for none of that platform
    const char* severity;
  };
  auto pin = variant("pinterest", "Pin it");
  pin["images"] = json::array{media("mug.jpg")};
  pin["first_comment"] = "👇";
  auto ig = variant("instagram", "Mugs");
  ig["images"] = json::array{media("mug.png")};
  auto li = variant("linkedin", "Video");
  li["video_url"] = media("clip.mp4");
  const std::vector<Case> cases = {
      {variant("x", x_text), "", ""},
      {variant("x", x_long), "too_long", "error"},
      {variant("google_business", std::string(1501, 'g')), "too_long", "error"},
      {pin, "first_comment", "info"},
      {ig, "image_format", "error"},
      {li, "video_unsupported", "error"},
  };
  for (const auto& c : cases) {
    const std::string platform(c.variant.at("platform").as_string());
    SCOPED_TRACE(platform + " " + c.code);
    auto r = client().post_json(ws_path(ann.user, "/posts/preflight"), json::object{{"posts", json::array{post(ann.brand_id, {c.variant})}}},
                                ann.user.token);
    ASSERT_EQ(r.status, 200) << r.body;
    std::string codes;
    const auto answer = r.json();
    for (const auto& i : answer.at("issues").as_array()) {
      if (i.at("code") == "no_account") continue;
      codes += std::string(i.at("code").as_string()) + ":" + std::string(i.at("severity").as_string()) + " ";
    }
    if (*c.code) EXPECT_NE(codes.find(std::string(c.code) + ":" + c.severity), std::string::npos) << codes;
    else EXPECT_EQ(codes, "");
  }

  // An expiry must come after the publication time.
  auto body = post(ann.brand_id, {variant("x", "Expiring")});
  body["scheduled_at"] = iso(service().clock().now() + 2h);
  body["expire_at"] = iso(service().clock().now() + 1h);
  auto refused = client().post_json(ws_path(ann.user, "/posts"), body, ann.user.token);
  EXPECT_EQ(refused.status, 422);
  EXPECT_TRUE(refused.detail().starts_with("expire_at")) << refused.detail();
}

// A restart while Instagram is still processing the container, and in the middle of a YouTube
// upload: the next run goes on from the stored ids, and each network ends with one copy.
TEST_F(NetworkPublishing, RestartsMidContainerAndMidUploadMakeOneCopy) {
  auto ann = owner();
  connect(ann.user, "instagram", ann.brand_id);  // Instagram's own sign-in this time
  connect(ann.user, "youtube", ann.brand_id);
  fakes().configure("instagram", {{"processing_polls", 1000000}});
  fakes().configure("youtube", {{"delay_ms", 150}});
  auto ig = variant("instagram", "Reel of the kiln");
  ig["video_url"] = media("kiln.mp4?bytes=40000");
  auto yt = variant("youtube", "Kiln film\nA day at the kiln.");
  yt["video_url"] = media("kiln.mp4?bytes=1200000");  // five chunks of 256 KiB
  auto body = post(ann.brand_id, {ig, yt});
  body["scheduled_at"] = iso(service().clock().now() + 1min);
  auto created = client().post_json(ws_path(ann.user, "/posts"), body, ann.user.token);
  ASSERT_EQ(created.status, 201) << created.body;
  const auto id = created.json().at("id").as_int64();
  service().clock().set(service().clock().now() + 2min);
  engine()->wake();

  // Wait until Instagram is polling its container and YouTube has taken a first chunk, then stop.
  auto until = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < until &&
         (fakes().requests("instagram").size() < 3 || calls("youtube", "/upload/youtube/v3/videos") < 2)) {
    std::this_thread::sleep_for(20ms);
  }
  engine()->stop();
  const auto puts_before = calls("youtube", "/upload/youtube/v3/videos");
  EXPECT_LT(puts_before, 6u) << "the upload finished before the stop";
  fakes().configure("instagram", {{"processing_polls", 0}});
  fakes().configure("youtube", {{"delay_ms", 0}});

  std::shared_ptr<core::Clock> clock(std::shared_ptr<void>(), &service().clock());
  App again(service().app().config(), clock);
  again.start();
  ASSERT_TRUE(wait_count(service().services().store, "SELECT COUNT(*) FROM posts WHERE status = 'published'", 1));
  auto p = get_post(ann.user, id);
  for (const auto& v : p.at("variants").as_array()) EXPECT_EQ(v.at("state"), "published") << v.at("publish_error");
  EXPECT_EQ(calls("instagram", "/media_publish"), 1u);
  EXPECT_EQ(calls("instagram", "/17841400000000002/media$"), 1u);  // one container, polled across the restart
  std::size_t sessions = 0;
  for (const auto& r : fakes().requests("youtube")) {
    if (r.at("method") == "POST" && r.at("path") == "/upload/youtube/v3/videos") ++sessions;
  }
  EXPECT_EQ(sessions, 1u);  // the upload went on in the same session
  EXPECT_EQ(page_status(std::string(variant_of(p, "youtube").at("external_url").as_string())), 200);
}

}  // namespace
}  // namespace ztv::test
