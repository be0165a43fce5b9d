// Public calls, release files and the client's files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "api/web/web.h"
#include "store/store.h"
#include "support/test_service.h"

namespace ztv::test {
namespace {

namespace fs = std::filesystem;

// Drives the public API and the file-serving routes against a running test service, and calls the
// static-file resolver directly. The write() helper puts fixture files on disk: release manifests,
// an installer and client builds. The fixtures ApiReleases and ApiWeb point the config at those
// directories through their options(). Results are checked through HTTP status, headers and
// bodies, and, for page views and pixel hits, through rows read straight from the store.
// StaticFiles builds its own tree under the temporary directory and removes it at the end.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

class ApiPublic : public ServiceTest {};

TEST_F(ApiPublic, PageViewsAndPixelHitsAreRecorded) {
  auto r = client().post_json("/api/public/pageview",
                              {{"path", "/pricing"}, {"referrer", ""}, {"lang", "en-GB"}, {"tz", "Europe/London"}},
                              "stale-token");
  // The body is sent with a token that matches no session. The view is still accepted and stored
  // with a null user_id, not turned into a 401.
  EXPECT_EQ(r.status, 200) << "a stale token does not turn a page view into a sign-out";
  auto& store = service().services().store;
  auto row = store.query_one("SELECT path, lang, tz, user_id FROM pageviews");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->text("path"), "/pricing");
  EXPECT_TRUE(row->is_null("user_id"));
  // A number where the path must be text is refused with 422.
  EXPECT_EQ(client().post_json("/api/public/pageview", {{"path", 5}}).status, 422);

  // The service's own tracker key (its default setting) records; the collector's rules are tested with
  // the keys it issues.
  auto gif = client().request("GET", "/api/px.gif?k=ztv_5f3c9a1e7b2d4c6a8e0f1b3d&p=%2Fblog%2Fa%20b&r=https%3A%2F%2Fx.test%2F&s=docs&t=1",
                              {}, {"User-Agent: Mozilla/5.0 (X11; Linux x86_64) Firefox/125.0"});
  // The query values are percent-encoded. The stored row checked below holds the decoded path and
  // referrer.
  EXPECT_EQ(gif.status, 200);
  EXPECT_EQ(gif.header("content-type"), "image/gif");
  EXPECT_TRUE(gif.body.starts_with("GIF89a"));
  auto hit = store.query_one("SELECT site_key, path, referrer, source FROM pixel_hits");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->text("path"), "/blog/a b");
  EXPECT_EQ(hit->text("referrer"), "https://x.test/");
  EXPECT_EQ(hit->text("source"), "docs");
  // A request with no key still gets the image, and the count of one shows it added no row.
  EXPECT_EQ(client().get("/api/px.gif?p=%2F").status, 200) << "no key: still a picture, nothing recorded";
  EXPECT_EQ(store.scalar("SELECT COUNT(*) FROM pixel_hits"), 1);
}

TEST_F(ApiPublic, AnnouncementIsTheLatestActiveOne) {
  // With no active announcement the body is exactly an empty JSON object.
  EXPECT_EQ(client().get("/api/public/announcement").body, "{}");
  auto& store = service().services().store;
  store.exec("INSERT INTO announcements (level, message, link_url, link_label, is_active, created_at)"
             " VALUES ('warning', 'Maintenance tonight', 'https://status.test', 'Status', 1, 'x')");
  // The second row is inactive, so it must never be chosen, whichever row counts as latest.
  store.exec("INSERT INTO announcements (level, message, is_active, created_at) VALUES ('info', 'old news', 0, 'y')");
  auto a = client().get("/api/public/announcement").json();
  EXPECT_EQ(a.at("message"), "Maintenance tonight");
  EXPECT_EQ(a.at("level"), "warning");
  EXPECT_EQ(a.at("link_label"), "Status");
}

class ApiReleases : public ServiceTest {
 protected:
  ServiceOptions options() override {
    return {.configure = [](core::Config& c) {
      // Release files are read from a "releases" directory beside the data directory.
      c.releases_dir = (fs::path(c.data_dir).parent_path() / "releases").string();
      // Download addresses built by the service start with this origin, as the Android url checked
      // below shows.
      c.public_origin = "https://localhost:8443";
    }};
  }
  fs::path releases() { return service().data_dir() / "releases"; }
};

TEST_F(ApiReleases, NoReleaseMeansNoContentAndNoOffer) {
  // With no release files, the manifests answer 204, the installer 404, and the update check says
  // there is nothing to offer.
  EXPECT_EQ(client().get("/downloads/latest.json?t=1").status, 204);
  EXPECT_EQ(client().get("/downloads/android.json").status, 204);
  EXPECT_EQ(client().get("/downloads/Zentrova-Setup.exe").status, 404);
  auto r = client().get("/api/app/update?platform=desktop&current=1.2.2");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.json().at("has_update"), false);
}

TEST_F(ApiReleases, UpdateCheckComparesVersionsAndFillsTheOffer) {
  write(releases() / "latest.json",
        R"({"version":"1.3.0","notes":"Faster","pub_date":"2025-01-01T00:00:00Z","size":1234,
            "platforms":{"windows-x86_64":{"url":"https://cdn.test/Zentrova-1.3.0.exe","signature":"c2ln"}}})");
  // The Android release is a beta of 2.0.0 and requires at least 1.0.0, so older installs get a
  // required update.
  write(releases() / "android.json", R"({"version":"2.0.0-beta.1","min_version":"1.0.0"})");
  // The explicit length keeps the bytes after the embedded zero byte. Building from the literal
  // alone would stop at that zero.
  write(releases() / "Zentrova-Setup.exe", std::string("MZ\x90\0installer", 12));
  struct Case {
    const char* query;
    bool has_update;
  } cases[] = {
      {"platform=desktop&current=1.2.2", true},   {"platform=desktop&current=1.3.0", false},
      {"platform=desktop&current=1.3.0-rc.1", true}, {"platform=desktop&current=1.10.0", false},
      {"current=1.2.9", true},                    {"platform=android&current=1.9.9", true},
      {"platform=android&current=2.0.0", false},
  };
  for (const auto& c : cases) {
    auto r = client().get(std::string("/api/app/update?") + c.query);
    ASSERT_EQ(r.status, 200) << c.query;
    EXPECT_EQ(r.json().at("has_update"), c.has_update) << c.query;
  }
  auto offer = client().get("/api/app/update?platform=desktop&current=1.2.2").json();
  EXPECT_EQ(offer.at("version"), "1.3.0");
  EXPECT_EQ(offer.at("notes"), "Faster");
  EXPECT_EQ(offer.at("size"), 1234);
  EXPECT_EQ(offer.at("url"), "https://cdn.test/Zentrova-1.3.0.exe");
  EXPECT_EQ(offer.at("required"), false);
  auto android = client().get("/api/app/update?platform=android&current=0.9.0").json();
  // The desktop offer uses the url from the manifest. The Android offer is built from the public
  // origin and the download path.
  EXPECT_EQ(android.at("url"), "https://localhost:8443/downloads/Zentrova.apk");
  EXPECT_EQ(android.at("required"), true) << "below min_version";

  // An unknown platform, a missing current version, and a current version that is not a version
  // number each give 422.
  for (auto bad : {"platform=ios&current=1.0.0", "platform=desktop", "platform=desktop&current=latest"}) {
    EXPECT_EQ(client().get(std::string("/api/app/update?") + bad).status, 422) << bad;
  }

  auto manifest = client().get("/downloads/latest.json?t=99");
  EXPECT_EQ(manifest.status, 200);
  EXPECT_EQ(manifest.header("content-type"), "application/json");
  // no-cache on the manifest makes each client revalidate it, so a new release is seen as soon as
  // the file changes.
  EXPECT_EQ(manifest.header("cache-control"), "no-cache");
  auto exe = client().get("/downloads/Zentrova-Setup.exe");
  EXPECT_EQ(exe.status, 200);
  EXPECT_EQ(exe.body, std::string("MZ\x90\0installer", 12));
  // Encoded parent-directory steps and dot-files under /downloads give 404, not a file.
  for (auto sneaky : {"/downloads/..%2Fdata%2Fsecret.key", "/downloads/.hidden", "/downloads/%2E%2E"}) {
    EXPECT_EQ(client().get(sneaky).status, 404) << sneaky;
  }
}

TEST(StaticFiles, ResolutionFollowsTheClientsRules) {
  // The process id makes the directory name unique. Any copy left by an earlier run is removed
  // first.
  auto root = fs::temp_directory_path() / ("ztv-web-" + std::to_string(::getpid()));
  fs::remove_all(root);
  write(root / "index.html", "template");
  write(root / "pricing" / "index.html", "pricing page");
  write(root / "tools" / "alpha" / "index.html", "alpha tool");
  write(root / "about.html", "about page");
  write(root / "assets" / "index-abc.js", "js");
  write(root / "sw.js", "worker");
  // A file next to the root, outside it, gives the traversal cases something they must not reach.
  write(root.parent_path() / ("outside-" + std::to_string(::getpid()) + ".txt"), "secret");
  struct Case {
    const char* path;
    const char* file;
  } cases[] = {
      {"/", "index.html"},
      {"/index.html", "index.html"},
      {"/app", "index.html"},
      {"/app/anything/deep", "index.html"},
      {"/login", "index.html"},
      {"/pricing", "pricing/index.html"},
      {"/pricing/", "pricing/index.html"},
      {"/pricing/index.html", "pricing/index.html"},
      {"/pricing.html", "index.html"},
      {"/about", "about.html"},
      {"/tools/%61lpha", "tools/alpha/index.html"},
      {"/assets/index-abc.js", "assets/index-abc.js"},
      {"/../outside.txt", "index.html"},
      {"/%2e%2e/outside.txt", "index.html"},
      {"/assets/..%2F..%2Fetc%2Fpasswd", "index.html"},
      {"/%zz", "index.html"},
  };
  for (const auto& c : cases) {
    auto hit = api::resolve_static(root, c.path);
    ASSERT_TRUE(hit) << c.path;
    EXPECT_EQ(fs::relative(hit->file, root).string(), c.file) << c.path;
  }
  EXPECT_EQ(api::resolve_static(root, "/assets/index-abc.js")->content_type, "text/javascript; charset=utf-8");
  EXPECT_EQ(api::resolve_static(root, "/assets/index-abc.js")->cache_control, "public, max-age=31536000, immutable");
  // Hashed assets may be cached for a year, but the page and the service worker are revalidated
  // each time.
  EXPECT_EQ(api::resolve_static(root, "/")->cache_control, "no-cache");
  EXPECT_EQ(api::resolve_static(root, "/sw.js")->cache_control, "no-cache");
  fs::remove(root / "index.html");
  // Once index.html is gone there is nothing left to fall back to, so an unknown path resolves to
  // nothing.
  EXPECT_FALSE(api::resolve_static(root, "/nothing"));
  fs::remove_all(root);
  fs::remove(root.parent_path() / ("outside-" + std::to_string(::getpid()) + ".txt"));
}

class ApiWeb : public ServiceTest {
 protected:
  ServiceOptions options() override {
    return {.configure = [](core::Config& c) {
      auto web = fs::path(c.data_dir).parent_path() / "web";
      // The client build is written while the config is prepared, so the files exist before the
      // service serves them.
      write(web / "index.html", "<!doctype html><title>Zentrova</title>");
      write(web / "assets" / "index-x1.js", "export {}");
      c.web_dir = web.string();
    }};
  }
};

TEST_F(ApiWeb, ClientFilesAreServedOverTheService) {
  for (auto path : {"/app", "/app/anything?native=1", "/login"}) {
    auto r = client().get(path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.body, "<!doctype html><title>Zentrova</title>") << path;
    EXPECT_EQ(r.header("content-type"), "text/html; charset=utf-8");
  }
  auto js = client().get("/assets/index-x1.js");
  EXPECT_EQ(js.header("content-type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(js.header("cache-control"), "public, max-age=31536000, immutable");
  auto head = client().request("HEAD", "/assets/index-x1.js");
  EXPECT_EQ(head.status, 200);
  // HEAD gives the length of "export {}", nine bytes, without sending the body.
  EXPECT_EQ(head.header("content-length"), "9");
  EXPECT_EQ(client().get("/api/unknown").status, 404) << "/api never falls back to the page";
}

// No web_dir is set in this fixture, so /app is answered by a built-in HTML page that still
// contains the name.
TEST_F(ApiPublic, PlaceholderPageWithoutAClientBuild) {
  auto r = client().get("/app");
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("Zentrova"), std::string::npos);
  EXPECT_EQ(r.header("content-type"), "text/html; charset=utf-8");
}

// By default the one allowed origin is the desktop shell's app scheme.
class ApiCors : public ServiceTest {};

TEST_F(ApiCors, OnlyTheShellsOriginMayCallTheApi) {
  auto pre = client().request("OPTIONS", "/api/workspaces", {},
                              {"Origin: ztv://localhost", "Access-Control-Request-Method: GET",
                               "Access-Control-Request-Headers: authorization"});
  // The preflight echoes the allowed origin back and lists Authorization among the allowed
  // headers.
  EXPECT_EQ(pre.status, 204);
  EXPECT_EQ(pre.header("access-control-allow-origin"), "ztv://localhost");
  EXPECT_NE(pre.header("access-control-allow-headers").find("Authorization"), std::string::npos);
  auto other = client().request("OPTIONS", "/api/workspaces", {}, {"Origin: https://evil.test"});
  // Any other origin gets no allow-origin header at all.
  EXPECT_EQ(other.header("access-control-allow-origin"), "");
  auto get = client().request("GET", "/api/workspaces", {}, {"Origin: ztv://localhost"});
  EXPECT_EQ(get.status, 401);
  EXPECT_EQ(get.header("access-control-allow-origin"), "ztv://localhost") << "errors are readable too";
}

}  // namespace
}  // namespace ztv::test
