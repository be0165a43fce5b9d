// Link-in-bio pages, their public read, and the collector that counts their views.
#include <gtest/gtest.h>

#include <algorithm>

#include <boost/json/serialize.hpp>

#include "store/store.h"
#include "support/test_service.h"

namespace ztv::test {
namespace {

namespace json = boost::json;

// Fixture with two shortcuts: saving the workspace page, and counting stored collector hits for a
// site key straight from the store.
class ApiBio : public ServiceTest {
 protected:
  HttpResult put(const TestUser& u, const json::value& body) { return client().put_json(ws_path(u, "/bio"), body, u.token); }
  std::int64_t hits(const std::string& key) {
    return service().services().store.scalar("SELECT COUNT(*) FROM pixel_hits WHERE site_key = ?", {key});
  }
};

// "ztv_" and 24 lower-case hex digits.
bool is_site_key(const json::value& v) {
  // 28 characters is the 4-character prefix plus 24 digits; an upper-case hex digit fails the
  // check.
  if (!v.is_string() || v.as_string().size() != 28 || !v.as_string().starts_with("ztv_")) return false;
  return std::all_of(v.as_string().begin() + 4, v.as_string().end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A valid page whose links test normalisation: a URL without a scheme, a link without a title, a
// mailto link, and a titled link with an empty URL.
json::object page(const std::string& slug) {
  return {{"slug", slug},
          {"title", "Ann's Shop"},
          {"bio", "Hand-made things"},
          {"avatar", "https://cdn.example/ann.png"},
          {"theme", "ocean"},
          {"links", json::array{json::object{{"title", "Shop"}, {"url", "shop.example.com/new"}},
                                json::object{{"title", ""}, {"url", "https://draft.example/"}},
                                json::object{{"title", "Write to us"}, {"url", "mailto:hi@ann.example"}},
                                json::object{{"title", "Soon"}, {"url", ""}}}}};
}

// Two users with the same name get the same suggested handle until the first one saves it. After
// that the second suggestion gains a "-2" suffix.
TEST_F(ApiBio, AWorkspaceWithoutAPageGetsAnEmptyOneWithAFreeHandle) {
  auto ann = sign_up("Ann"), other_ann = sign_up("Ann");
  auto first = client().get(ws_path(ann, "/bio"), ann.token);
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.json().at("slug"), "ann-s-workspace");
  EXPECT_EQ(first.json().at("title"), "");
  EXPECT_TRUE(first.json().at("links").as_array().empty());
  ASSERT_EQ(put(ann, page("ann-s-workspace")).status, 200);
  EXPECT_EQ(client().get(ws_path(other_ann, "/bio"), other_ann.token).json().at("slug"), "ann-s-workspace-2")
      << "the suggestion is a handle nobody holds";
}

TEST_F(ApiBio, SavingChecksEveryFieldAndNamesIt) {
  auto ann = sign_up("Ann");
  // One invalid field per case, with the prefix its error detail must start with. For links the
  // prefix gives the index, as in "links[0].url".
  struct Case {
    const char* field;
    json::value value;
    const char* detail_starts;
  } cases[] = {
      {"slug", "ab", "slug"},
      {"slug", "has space", "slug"},
      {"slug", json::string(std::string(41, 'a')), "slug"},
      {"theme", "neon", "theme"},
      {"title", json::string(std::string(101, 't')), "title"},
      {"avatar", "javascript:alert(1)", "avatar"},
      {"avatar", "/media/../secret.key", "avatar"},
      {"links", json::array{json::object{{"title", "x"}, {"url", "javascript:alert(1)"}}}, "links[0].url"},
      {"links", json::array{json::object{{"title", "x"}, {"url", "data:text/html,hi"}}}, "links[0].url"},
      {"links", json::array{"not a link"}, "links[0]"},
      {"links", json::array(51, json::object{{"title", "x"}, {"url", ""}}), "links"},
  };
  for (const auto& c : cases) {
    auto body = page("ann-shop");
    body[c.field] = c.value;
    auto r = put(ann, body);
    EXPECT_EQ(r.status, 422) << c.field << " " << json::serialize(c.value);
    EXPECT_EQ(r.detail().rfind(c.detail_starts, 0), 0u) << r.detail();
  }
  // Every case was refused, so the handle used in them was never saved and the public read finds
  // nothing.
  EXPECT_EQ(client().get("/api/public/bio/ann-shop").status, 404) << "nothing was saved";
}

TEST_F(ApiBio, ASavedPageIsPublicWithOnlyItsTitledLinksAndACollectorKey) {
  auto ann = sign_up("Ann"), vic = sign_up("Vic"), eve = sign_up("Eve");
  // Vic is added straight into the store as a viewer, which allows the read checked below but not
  // the write.
  service().services().store.exec(
      "INSERT INTO members (workspace_id, user_id, role, data, created_at) VALUES (?, ?, 'viewer', '{}', ?)",
      {ann.workspace_id, vic.id, "2026-01-01T00:00:00Z"});

  auto saved = put(ann, page("Ann-Shop"));
  ASSERT_EQ(saved.status, 200) << saved.body;
  auto s = saved.json();
  // Saved as "Ann-Shop", stored in lower case.
  EXPECT_EQ(s.at("slug"), "ann-shop");
  const auto& links = s.at("links").as_array();
  ASSERT_EQ(links.size(), 4u) << "the editor keeps links without a title";
  EXPECT_EQ(links[0].at("url"), "https://shop.example.com/new");
  EXPECT_EQ(links[2].at("url"), "mailto:hi@ann.example");
  EXPECT_EQ(client().get(ws_path(ann, "/bio"), vic.token).json(), s);

  // The public lookup matches the handle without regard to case.
  auto pub = client().get("/api/public/bio/ANN-SHOP");
  ASSERT_EQ(pub.status, 200);
  auto p = pub.json().as_object();
  EXPECT_EQ(p.at("title"), "Ann's Shop");
  EXPECT_EQ(p.at("theme"), "ocean");
  // The untitled link kept by the editor is left out of the public page, leaving three of the
  // four.
  ASSERT_EQ(p.at("links").as_array().size(), 3u);
  for (const auto& l : p.at("links").as_array()) EXPECT_NE(l.at("title"), "");
  EXPECT_TRUE(is_site_key(p.at("analytics_key"))) << p.at("analytics_key");
  EXPECT_TRUE(p.at("ga4_id").is_null());
  EXPECT_FALSE(p.contains("workspace_id"));
  auto missing = client().get("/api/public/bio/nobody-here");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.detail(), "This page doesn't exist.");

  ASSERT_EQ(put(ann, page("ann-shop")).status, 200);
  EXPECT_EQ(client().get("/api/public/bio/ann-shop").json().at("analytics_key"), p.at("analytics_key"))
      << "saving again keeps the key";

  // A different workspace cannot take the handle, in either case.
  EXPECT_EQ(put(eve, page("ann-shop")).status, 409) << "handles are one namespace";
  EXPECT_EQ(put(eve, page("ANN-SHOP")).status, 409);
  EXPECT_EQ(client().put_json(ws_path(ann, "/bio"), page("ann-shop"), vic.token).status, 403);
  EXPECT_EQ(client().get(ws_path(ann, "/bio"), eve.token).status, 404);
}

TEST_F(ApiBio, TheCollectorStoresHitsOnlyForIssuedKeysAndPeople) {
  auto ann = sign_up("Ann");
  ASSERT_EQ(put(ann, page("ann-shop")).status, 200);
  const std::string key(client().get("/api/public/bio/ann-shop").json().at("analytics_key").as_string());
  // A key not issued to this page, used to check that long values are shortened.
  const std::string own = "ztv_5f3c9a1e7b2d4c6a8e0f1b3d";  // the service's own tracker (default setting)
  const std::string browser = "User-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 14_4) AppleWebKit/605.1.15 Safari/605.1.15";
  struct Case {
    std::string query;
    std::vector<std::string> headers;
  } cases[] = {
      {"k=" + key + "&p=%2Fbio%2Fann-shop&r=&s=linkinbio&t=1", {browser}},
      {"k=" + key + "&p=%2Fbio%2Fann-shop%20%E2%86%92%20Shop&r=x&s=linkinbio-click&t=2", {browser}},
      {"k=" + key + "&p=%2Fbio%2Fann-shop&s=linkinbio", {"User-Agent: Twitterbot/1.0"}},
      {"k=" + key + "&p=%2Fbio%2Fann-shop&s=linkinbio", {}},
      {"k=ztv_000000000000000000000000&p=%2F", {browser}},
      {"k=" + own + "&p=%2F" + std::string(5000, 'a'), {browser}},
      {"p=%2F", {browser}},
  };
  for (const auto& c : cases) {
    // Every request gets the same 200 GIF with no-store, whether or not a hit is stored.
    auto r = client().request("GET", "/api/px.gif?" + c.query, {}, c.headers);
    EXPECT_EQ(r.status, 200) << c.query;
    EXPECT_EQ(r.header("content-type"), "image/gif");
    EXPECT_EQ(r.header("cache-control"), "no-store");
    EXPECT_TRUE(r.body.starts_with("GIF89a"));
  }
  EXPECT_EQ(hits(key), 2) << "a view and a click; not the robot, nor the request without a User-Agent";
  EXPECT_EQ(hits("ztv_000000000000000000000000"), 0) << "a made-up key records nothing";
  EXPECT_EQ(hits(own), 1);
  // The path decodes to "/" followed by 5000 characters and is stored cut to 2048.
  EXPECT_EQ(service().services().store.scalar("SELECT LENGTH(path) FROM pixel_hits WHERE site_key = ?", {own}), 2048)
      << "a long value is cut, not refused";
  auto click = service().services().store.query_one("SELECT path, source FROM pixel_hits WHERE source = 'linkinbio-click'");
  ASSERT_TRUE(click);
  // The click's path is stored percent-decoded, so the arrow comes back as the character itself.
  EXPECT_EQ(click->text("path"), "/bio/ann-shop → Shop");
}

}  // namespace
}  // namespace ztv::test
