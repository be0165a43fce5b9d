// The media library over real HTTP against a real store and real files: what an upload of each
// kind of file becomes (or why it is refused, with nothing stored), one copy per content, the
// /media answers (ranges, caching, the headers that keep the bytes inert), links, the trash and
// its 30-day sweep, the AI's monthly limit, and another workspace's files. The suite runs on the
// data-folder store and on the S3-compatible stand-in.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <vips/vips8>

#include <filesystem>
#include <fstream>

#include "api/library/images.h"
#include "api/library/library.h"
#include "api/library/storage.h"
#include "api/library/video.h"
#include "fakes/fake_servers.h"
#include "fakes/fake_settings.h"
#include "support/fakes_test.h"
#include "support/test_service.h"

namespace ztv::test {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;
using integrations::testing::FakeServers;
using namespace std::chrono_literals;

// Upload limits are kept small so the one-byte-over cases stay cheap to build; configure_service
// passes them to the service as strings.
constexpr std::uint64_t kImageLimit = 300'000;
constexpr std::uint64_t kVideoLimit = 400'000;

// Reads the whole file in binary mode; a missing file yields an empty string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Small real files of every accepted kind, made once per run.
struct Fixtures {
  std::map<std::string, std::string> bytes;
  // The files are written to a temporary folder, read back into bytes keyed by extension, and the
  // folder is removed; fixtures() builds them once per process.
  Fixtures() {
    library::images::init();
    // The process id in the folder name keeps concurrent runs from sharing or deleting each
    // other's files.
    auto dir = fs::temp_directory_path() / ("ztv-library-fixtures-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // A 120 × 80 three-band image: band 0 is the x coordinate times two (a horizontal ramp
    // 0..238), the other two are constants 90 and 200, all cast to 8-bit.
    vips::VImage img = (vips::VImage::xyz(120, 80)[0] * 2).cast(VIPS_FORMAT_UCHAR).bandjoin({vips::VImage::black(120, 80) + 90, vips::VImage::black(120, 80) + 200}).cast(VIPS_FORMAT_UCHAR);
    img.pngsave((dir / "a.png").c_str());
    img.jpegsave((dir / "a.jpg").c_str());
    img.webpsave((dir / "a.webp").c_str());
    img.gifsave((dir / "a.gif").c_str());
    for (const char* k : {"png", "jpg", "webp", "gif"}) bytes[k] = read_file(dir / (std::string("a.") + k));
    // A 64 × 48 buffer at three bytes per pixel, 9,216 bytes, each set to 0x80.
    library::images::Pixels px{64, 48, std::string(64 * 48 * 3, '\x80')};
    std::string why;
    for (const char* c : {"mp4", "mov", "webm"}) {
      auto path = dir / (std::string("a.") + c);
      // ken_burns reports failure by returning false with a reason in why; only formats it wrote
      // get an entry in bytes.
      if (library::video::ken_burns(px, 64, 48, 1, path.string(), why, c)) bytes[c] = read_file(path);
    }
    fs::remove_all(dir);
  }
};

// The function-local static builds the fixtures on first use and shares them across tests and both
// store parameters.
const Fixtures& fixtures() {
  static Fixtures f;
  return f;
}

// A PNG whose header claims 30,000 × 30,000 pixels: a few dozen bytes.
std::string huge_png_header() {
  // The real PNG is copied and its IHDR width and height are overwritten; PNG stores them as
  // big-endian 32-bit values at bytes 16 and 20.
  std::string png = fixtures().bytes.at("png");
  // Writes v most significant byte first: 30000 (0x00007530) becomes 00 00 75 30.
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
  };
  put32(16, 30000);
  put32(20, 30000);
  // A valid header chunk (its CRC mended): only the pixel data cannot hold what it claims.
  std::uint32_t crc = 0xffffffff;
  // The CRC covers the chunk type and its 13 data bytes, bytes 12 through 28, using the standard
  // CRC-32. The result, inverted, is stored at bytes 29–32, so the header reads as valid.
  for (std::size_t i = 12; i < 29; ++i) {
    crc ^= static_cast<unsigned char>(png[i]);
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xedb88320 ^ (crc >> 1) : crc >> 1;
  }
  put32(29, crc ^ 0xffffffff);
  return png;
}

// Builds a multipart body with boundary XyZb, which must match the boundary named in upload's
// Content-Type header. Optional text fields come first and the file part last, followed by the
// closing --XyZb--.
std::string multipart(const std::string& filename, const std::string& type, const std::string& data,
                      const std::map<std::string, std::string>& fields = {}) {
  std::string b;
  for (const auto& [k, v] : fields) b += "--XyZb\r\nContent-Disposition: form-data; name=\"" + k + "\"\r\n\r\n" + v + "\r\n";
  b += "--XyZb\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + filename + "\"\r\nContent-Type: " + type +
       "\r\n\r\n" + data + "\r\n--XyZb--\r\n";
  return b;
}

// The parameter chooses the media store: "local" uses the data folder, and "s3" points the service
// at the fake S3 server with its own bucket.
class LibraryTest : public FakesTest, public ::testing::WithParamInterface<std::string> {
 protected:
  // Only the fake AI provider is switched on; the image, video and caption tools below depend on
  // it.
  integrations::testing::FakeChoice fake_choice() override { return {.ai = true}; }
  void configure_service(core::Config& c) override {
    FakesTest::configure_service(c);
    c.extra["media-image-max-bytes"] = std::to_string(kImageLimit);
    c.extra["media-video-max-bytes"] = std::to_string(kVideoLimit);
    c.extra["unsplash-access-key"] = "fake-unsplash-key";
    c.extra["unsplash-base"] = fakes().url("unsplash");
    // The monthly AI generation limit is 2, which the generation test uses up before it expects
    // 402.
    c.plan_limits["ai_generations"] = 2;
    // The sweep test moves the clock past a month; the session must outlive it.
    c.session_days = 90;
    if (GetParam() == "s3") {
      c.extra["media-s3-endpoint"] = fakes().url("s3");
      // bucket_ is static, so each configured service gets a new bucket name (media-1, media-2, …)
      // and never sees another test's objects.
      c.extra["media-s3-bucket"] = "media-" + std::to_string(++bucket_);
      c.extra["media-s3-access-key"] = "fake-access";
      c.extra["media-s3-secret-key"] = "fake-secret-key";
    }
  }

  std::string lib_path(const TestUser& u, const std::string& rest = "") {
    // Adds workspace_id with "?" or "&" depending on rest: "/trash" gives
    // "/api/library/trash?workspace_id=7", while "/x?a=1" gives
    // "/api/library/x?a=1&workspace_id=7".
    return "/api/library" + rest + (rest.find('?') == std::string::npos ? "?" : "&") + "workspace_id=" + std::to_string(u.workspace_id);
  }
  HttpResult upload(const TestUser& u, const std::string& filename, const std::string& type, const std::string& data,
                    const std::map<std::string, std::string>& fields = {}) {
    // The raw multipart body is sent with the caller's token; the boundary in the header matches
    // multipart's.
    return client().request("POST", lib_path(u, "/upload"), multipart(filename, type, data, fields),
                            {"Content-Type: multipart/form-data; boundary=XyZb"}, u.token);
  }
  // Lists the workspace's library, which leaves out trashed files.
  json::array files(const TestUser& u) { return client().get(lib_path(u), u.token).json().as_array(); }
  // Objects in the data-folder store (the S3 stand-in keeps its own).
  std::size_t stored_objects() {
    auto dir = fs::path(service().services().config.data_dir) / "media" / "objects";
    std::size_t n = 0;
    // Counts regular files under media/objects; a missing folder counts as zero.
    if (fs::exists(dir)) for (auto& e : fs::recursive_directory_iterator(dir)) n += e.is_regular_file();
    return n;
  }

  static inline int bucket_ = 0;
};

TEST_P(LibraryTest, UploadsAreJudgedByContentAndRefusalsStoreNothing) {
  auto ann = sign_up("Ann");
  const auto& f = fixtures().bytes;
  struct Case {
    std::string name, filename, type, data;
    int status;
    std::string ext, kind;
  };
  // Pads the real PNG with zero bytes to exactly kImageLimit + 1. A 5,000-byte PNG gets 295,001
  // zeros, for 300,001 bytes in all.
  std::string over_image = f.at("png") + std::string(kImageLimit + 1 - f.at("png").size(), '\0');
  std::string over_video = f.at("mp4") + std::string(kVideoLimit + 1 - f.at("mp4").size(), '\0');
  // Each case is judged by content, not by name or declared type. A PNG named clip.mp4 is stored
  // as a png image; SVG and HTML are refused with 415; a cut-off JPEG gets 422. The 30000 × 30000
  // header gets 413 for its claimed pixel count despite its tiny size.
  std::vector<Case> cases = {
      {"png", "a.png", "image/png", f.at("png"), 201, "png", "image"},
      {"jpeg", "a.jpg", "image/jpeg", f.at("jpg"), 201, "jpg", "image"},
      {"gif", "a.gif", "image/gif", f.at("gif"), 201, "gif", "image"},
      {"webp", "a.webp", "image/webp", f.at("webp"), 201, "webp", "image"},
      {"mp4", "a.mp4", "video/mp4", f.at("mp4"), 201, "mp4", "video"},
      {"mov", "a.mov", "video/quicktime", f.at("mov"), 201, "mov", "video"},
      {"webm", "a.webm", "video/webm", f.at("webm"), 201, "webm", "video"},
      {"png named .mp4", "clip.mp4", "video/mp4", f.at("png"), 201, "png", "image"},
      {"svg named .png", "logo.png", "image/png", "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>", 415, "", ""},
      {"html named .png", "page.png", "image/png", "<!DOCTYPE html><html><body><script>alert(1)</script></body></html>", 415, "", ""},
      {"truncated jpeg", "cut.jpg", "image/jpeg", f.at("jpg").substr(0, f.at("jpg").size() / 2), 422, "", ""},
      {"30000x30000 png", "huge.png", "image/png", huge_png_header(), 413, "", ""},
      {"image one byte over", "big.png", "image/png", over_image, 413, "", ""},
      {"video one byte over", "big.mp4", "video/mp4", over_video, 413, "", ""},
  };
  // accepted tracks the expected list length, so each refusal can check that nothing new was
  // listed.
  std::size_t accepted = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The object count is taken before each upload, so a refused upload must leave it unchanged,
    // not merely leave no listing.
    auto objects_before = stored_objects();
    auto r = upload(ann, c.filename, c.type, c.data, {{"title", c.name}});
    ASSERT_EQ(r.status, c.status) << r.body;
    if (c.status != 201) {
      EXPECT_FALSE(r.detail().empty());
      EXPECT_EQ(files(ann).size(), accepted);
      EXPECT_EQ(stored_objects(), objects_before);
      continue;
    }
    ++accepted;
    auto o = r.json().as_object();
    EXPECT_EQ(o.at("ext"), json::value(c.ext));
    EXPECT_EQ(o.at("kind"), json::value(c.kind));
    // The reported size is the number of bytes uploaded.
    EXPECT_EQ(o.at("size").as_int64(), static_cast<std::int64_t>(c.data.size()));
    EXPECT_EQ(o.at("title"), json::value(c.name));
    // The URL carries the detected extension, so the PNG sent as clip.mp4 gets a URL ending in
    // ".png".
    EXPECT_TRUE(o.at("url").as_string().ends_with("." + c.ext));
  }
  // Newest first.
  EXPECT_EQ(files(ann)[0].at("title"), "png named .mp4");
}

TEST_P(LibraryTest, OneCopyPerContentAndTheMediaAnswers) {
  auto ann = sign_up("Ann");
  const auto& png = fixtures().bytes.at("png");
  // The same bytes are uploaded twice under different file names.
  auto a = upload(ann, "a.png", "image/png", png).json();
  auto b = upload(ann, "b.png", "image/png", png).json();
  // Each upload gets its own name even though the content is the same.
  ASSERT_NE(a.at("name"), b.at("name"));
  // Only the data-folder store is counted through stored_objects, so the single-copy check runs
  // for "local" alone.
  if (GetParam() == "local") {
    EXPECT_EQ(stored_objects(), 1u);
  }

  std::string url(a.at("url").as_string());
  auto whole = client().get(url);
  ASSERT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, png);
  // The media answer carries a wildcard CORS origin, nosniff and a sandbox CSP, so browsers
  // neither guess the type nor run the bytes as a page.
  EXPECT_EQ(whole.header("access-control-allow-origin"), "*");
  EXPECT_EQ(whole.header("x-content-type-options"), "nosniff");
  EXPECT_NE(whole.header("content-security-policy").find("sandbox"), std::string::npos);
  EXPECT_EQ(whole.header("content-type"), "image/png");
  auto etag = whole.header("etag");
  // Sending back the ETag as If-None-Match gets 304 with no body.
  EXPECT_EQ(client().request("GET", url, "", {"If-None-Match: " + etag}).status, 304);
  auto part = client().request("GET", url, "", {"Range: bytes=0-9"});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, png.substr(0, 10));
  EXPECT_EQ(part.header("content-range"), "bytes 0-9/" + std::to_string(png.size()));
  // A suffix range bytes=-4 returns the last four bytes.
  EXPECT_EQ(client().request("GET", url, "", {"Range: bytes=-4"}).body, png.substr(png.size() - 4));
  // A start past the end of the file cannot be satisfied: 416.
  EXPECT_EQ(client().request("GET", url, "", {"Range: bytes=999999-"}).status, 416);
  auto thumb = client().get(std::string(a.at("thumb_url").as_string()));
  EXPECT_EQ(thumb.status, 200);
  // Thumbnails are served as WebP whatever the original format.
  EXPECT_EQ(thumb.header("content-type"), "image/webp");

  // Deleting one of the two keeps the bytes the other needs; once none points to them they go.
  std::string an(a.at("name").as_string()), bn(b.at("name").as_string());
  // Purging a's name removes its record, but b still points at the same content.
  EXPECT_EQ(client().request("DELETE", lib_path(ann, "/" + an + "/purge"), "", {}, ann.token).status, 204);
  service().clock().advance(2h);
  // The sweep runs with its second argument true after the clock moves two hours; the test expects
  // it to report that it ran. Afterwards b's URL still serves the bytes while a's answers 404.
  EXPECT_TRUE(library::run_sweep(service().services(), true).ran);
  EXPECT_EQ(client().get(std::string(b.at("url").as_string())).body, png);
  EXPECT_EQ(client().get(url).status, 404);
  EXPECT_EQ(client().request("DELETE", lib_path(ann, "/" + bn + "/purge"), "", {}, ann.token).status, 204);
  service().clock().advance(2h);
  // With both names purged, the second sweep removes the one shared content.
  EXPECT_EQ(library::run_sweep(service().services(), true).contents, 1);
  if (GetParam() == "local") {
    EXPECT_EQ(stored_objects(), 0u);
  }
}

TEST_P(LibraryTest, TrashIsSweptAfterThirtyDaysOncePerDay) {
  auto ann = sign_up("Ann");
  auto kept = upload(ann, "keep.png", "image/png", fixtures().bytes.at("png")).json();
  auto gone = upload(ann, "gone.jpg", "image/jpeg", fixtures().bytes.at("jpg")).json();
  std::string name(gone.at("name").as_string());
  // DELETE without /purge moves the file to the trash, where the trash listing still shows it.
  ASSERT_EQ(client().request("DELETE", lib_path(ann, "/" + name), "", {}, ann.token).status, 204);
  EXPECT_EQ(files(ann).size(), 1u);
  auto listed = client().get(lib_path(ann, "/trash"), ann.token);
  ASSERT_EQ(listed.status, 200) << listed.body;
  auto trash = listed.json().as_array();
  ASSERT_EQ(trash.size(), 1u);
  EXPECT_EQ(trash[0].at("name"), json::value(name));
  // Restore and trash again: the 30 days count from the last move.
  ASSERT_EQ(client().request("POST", lib_path(ann, "/" + name + "/restore"), "", {}, ann.token).status, 204);
  // Restoring and trashing again restarts the 30-day count from this second delete.
  ASSERT_EQ(client().request("DELETE", lib_path(ann, "/" + name), "", {}, ann.token).status, 204);

  // After 29 days the file is still inside its 30 days, so the sweep runs but keeps it.
  service().clock().advance(29 * 24h);
  EXPECT_TRUE(library::run_sweep(service().services()).ran);
  // A second sweep on the same day does not run at all.
  EXPECT_FALSE(library::run_sweep(service().services()).ran);  // once a day
  EXPECT_EQ(client().get(lib_path(ann, "/trash"), ann.token).json().as_array().size(), 1u);
  // Two more days make 31 since the last trashing, so this sweep removes the file.
  service().clock().advance(2 * 24h);
  auto report = library::run_sweep(service().services());
  EXPECT_TRUE(report.ran);
  EXPECT_EQ(report.files, 1);
  EXPECT_EQ(client().get(lib_path(ann, "/trash"), ann.token).json().as_array().size(), 0u);
  EXPECT_EQ(client().get(std::string(gone.at("url").as_string())).status, 404);
  EXPECT_EQ(client().get(std::string(kept.at("url").as_string())).status, 200);
}

// Every LibraryTest runs once per store: "local" and "s3".
INSTANTIATE_TEST_SUITE_P(ApiStores, LibraryTest, ::testing::Values("local", "s3"));

// The S3 store's local copies stay within their bound, the least recently used leaving first,
// and what left the cache is fetched again when asked for.
TEST(MediaStorage, S3CacheKeepsToItsBound) {
  FakeServers fakes;
  auto dir = fs::temp_directory_path() / ("ztv-s3-cache-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "staged");
  library::S3Settings s3{.endpoint = fakes.url("s3"), .bucket = "cache-test", .access_key = "fake-access",
                         .secret_key = "fake-secret-key"};
  auto store = library::make_s3_storage(s3, (dir / "cache").string(), 3500, "127.0.0.0/8");
  // Sums the sizes of regular files under the cache folder.
  auto cache_bytes = [&] {
    std::uintmax_t n = 0;
    for (auto& e : fs::recursive_directory_iterator(dir / "cache")) n += e.is_regular_file() ? e.file_size() : 0;
    return n;
  };
  for (char c : std::string("abcd")) {
    auto staged = dir / "staged" / std::string(1, c);
    std::ofstream(staged, std::ios::binary) << std::string(1000, c);
    store->put(std::string("objects/") + c, staged.string(), "application/octet-stream");
    // "a" is read after each put, so it stays while "b" and "c" make room.
    if (c != 'a') {
      // Reading a after each later put makes it recently used, so eviction passes it over.
      ASSERT_TRUE(store->local_path("objects/a"));
    }
    // The bound holds after every put, not only at the end.
    EXPECT_LE(cache_bytes(), 3500u) << c;
  }
  // After d is put, b is the least recently used: a was read after c, and c was put after b. So b
  // is the object evicted.
  EXPECT_TRUE(fs::exists(dir / "cache" / "objects" / "a"));
  EXPECT_FALSE(fs::exists(dir / "cache" / "objects" / "b"));
  // Asking for the evicted b fetches it from the bucket again, and the cache still keeps to 3,500
  // bytes.
  auto again = store->local_path("objects/b");
  ASSERT_TRUE(again);
  EXPECT_EQ(read_file(*again), std::string(1000, 'b'));
  EXPECT_LE(cache_bytes(), 3500u);
  fs::remove_all(dir);
}

// The rest needs one backend: access rules, links, the AI tools.
class LibraryUse : public LibraryTest {};

// Each probe from Eve gets 404, whether she names Ann's workspace or her own. A file in another
// workspace is answered the same as one that does not exist.
TEST_P(LibraryUse, AnotherWorkspacesFilesAreNotThere) {
  auto ann = sign_up("Ann"), eve = sign_up("Eve");
  auto f = upload(ann, "a.png", "image/png", fixtures().bytes.at("png")).json();
  std::string name(f.at("name").as_string());
  EXPECT_EQ(client().get(lib_path(ann), eve.token).status, 404);
  EXPECT_EQ(client().request("DELETE", "/api/library/" + name + "?workspace_id=" + std::to_string(eve.workspace_id), "", {}, eve.token).status, 404);
  EXPECT_EQ(client().request("DELETE", lib_path(ann, "/" + name), "", {}, eve.token).status, 404);
  EXPECT_EQ(client().request("DELETE", "/api/library/" + name + "/purge?workspace_id=" + std::to_string(eve.workspace_id), "", {}, eve.token).status, 404);
  EXPECT_EQ(files(ann).size(), 1u);
  // No token gives 401, and a missing workspace_id gives 422.
  EXPECT_EQ(client().get(lib_path(ann)).status, 401);
  EXPECT_EQ(client().get("/api/library", ann.token).status, 422);
}

TEST_P(LibraryUse, LinksGoThroughTheGuardedClient) {
  auto ann = sign_up("Ann");
  // Tests allow 127.0.0.0/8 (the stand-ins); the IPv6 loopback stays refused like any local address.
  auto r = client().post_json(lib_path(ann, "/import-url"), {{"url", "http://[::1]:9/x.png"}, {"title", ""}}, ann.token);
  // The refusal detail starts with the field name "url".
  EXPECT_EQ(r.status, 422) << r.body;
  EXPECT_TRUE(r.detail().starts_with("url")) << r.detail();
  r = client().post_json(lib_path(ann, "/import-url"), {{"url", "file:///etc/passwd"}}, ann.token);
  EXPECT_EQ(r.status, 422);

  // A stock photo found through search, then imported: Unsplash hears about the use.
  auto found = client().get("/api/library/stock?q=coffee", ann.token);
  ASSERT_EQ(found.status, 200) << found.body;
  auto photo = found.json().as_array().at(0).as_object();
  // The stock result's url and alt are passed on as the import's url and title.
  auto imported = client().post_json(lib_path(ann, "/import-url"), {{"url", photo.at("url")}, {"title", photo.at("alt")}}, ann.token);
  ASSERT_EQ(imported.status, 201) << imported.body;
  EXPECT_EQ(imported.json().at("ext"), "png");
  bool downloaded = false;
  // The import is expected to call the fake Unsplash server's download endpoint, which reports the
  // photo's use.
  for (const auto& req : fakes().requests("unsplash")) downloaded |= req.at("path").as_string().ends_with("/download");
  EXPECT_TRUE(downloaded);
  // The second search for the same words is answered from the cache.
  fakes().clear("unsplash");
  EXPECT_EQ(client().get("/api/library/stock?q=coffee", ann.token).status, 200);
  // After clearing the recorded requests, the repeated search must reach the server zero times.
  EXPECT_TRUE(fakes().requests("unsplash").empty());
}

TEST_P(LibraryUse, GenerationsCountTowardTheMonthlyLimit) {
  auto ann = sign_up("Ann");
  auto path = lib_path(ann, "/ai/image");
  // The 9:16 aspect is checked below by reading the stored image's header.
  auto first = client().post_json(path, {{"prompt", "a cup of coffee"}, {"aspect", "9:16"}, {"quality", "low"}}, ann.token);
  ASSERT_EQ(first.status, 201) << first.body;
  auto pic = client().get(std::string(first.json().at("url").as_string()));
  // The lambda is called at once: it writes the served bytes to a file and returns its path for
  // read_header.
  auto head = library::images::read_header([&] {
    auto p = service().data_dir() / "pic.png";
    std::ofstream(p, std::ios::binary) << pic.body;
    return p.string();
  }());
  ASSERT_TRUE(head);
  // Width over height should be 9/16 = 0.5625, within 0.01.
  EXPECT_NEAR(double(head->width) / head->height, 9.0 / 16, 0.01);
  // Banners are free and need no provider.
  auto banner = client().post_json(lib_path(ann, "/ai/banner"), {{"text", "Fresh mugs"}, {"template", "bold"}}, ann.token);
  // The banner uses no generation and needs no provider.
  ASSERT_EQ(banner.status, 201) << banner.body;
  std::string image_name(first.json().at("name").as_string());
  // The video is made from the generated image named by image_name.
  auto video = client().post_json(lib_path(ann, "/ai/video"), {{"image_name", image_name}, {"aspect", "1:1"}, {"seconds", 3}}, ann.token);
  ASSERT_EQ(video.status, 201) << video.body;
  EXPECT_EQ(video.json().at("kind"), "video");
  EXPECT_EQ(client().get(std::string(video.json().at("url").as_string())).header("content-type"), "video/mp4");
  // With the limit at 2 and a third request refused, the image and the video used the month's
  // generations and the banner did not.
  auto over = client().post_json(path, {{"prompt", "one more cup"}}, ann.token);
  EXPECT_EQ(over.status, 402) << over.body;
  // Three files were stored: the image, the banner and the video; the refused request added none.
  EXPECT_EQ(files(ann).size(), 3u);
}

TEST_P(LibraryUse, CaptionToolsSpeakForTheCallersBrandsOnly) {
  auto ann = sign_up("Ann"), eve = sign_up("Eve");
  // The brand row is inserted straight into the store for Ann's workspace, so Eve's request for
  // the same brand_id gets 404.
  auto brand = service().services().store.insert(
      "INSERT INTO brands (workspace_id, name, domain, primary_url, status, created_at, updated_at)"
      " VALUES (?, 'Lumen', 'lumen.example', 'https://lumen.example/', 'ready', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
      {ann.workspace_id});
  json::object ask{{"caption", "New mugs are in the shop"}, {"platform", "bluesky"}, {"n", 10}, {"brand_id", brand}};
  auto r = client().post_json("/api/ai/hashtags", ask, ann.token);
  ASSERT_EQ(r.status, 200) << r.body;
  const auto answer = r.json();  // kept: the loop reads into it
  // Hashtags come back without a leading '#'.
  for (const auto& t : answer.at("hashtags").as_array()) EXPECT_NE(t.as_string().front(), '#');
  EXPECT_EQ(client().post_json("/api/ai/hashtags", ask, eve.token).status, 404);
  auto tuned = client().post_json("/api/ai/tune", {{"caption", "Hello"}, {"platforms", json::array{"x", "bluesky"}}}, ann.token);
  ASSERT_EQ(tuned.status, 200) << tuned.body;
  // tune returns one variant per requested platform: two here.
  EXPECT_EQ(tuned.json().at("variants").as_object().size(), 2u);
  // An empty caption is rejected as invalid input.
  EXPECT_EQ(client().post_json("/api/ai/enhance", {{"caption", ""}}, ann.token).status, 422);

  // Templates are named by the service; outsiders see none of them.
  auto t = client().post_json(ws_path(ann, "/templates"), {{"body", "Fresh bread every morning, come early and say hi\nsecond line"}}, ann.token);
  ASSERT_EQ(t.status, 201) << t.body;
  // The template name is taken from the first line of the body and cut shorter; the test expects
  // "and say hi" to be dropped.
  EXPECT_EQ(t.json().at("name"), "Fresh bread every morning, come early");
  EXPECT_EQ(client().get(ws_path(ann, "/templates"), eve.token).status, 404);
}

// LibraryUse runs only on the data-folder store.
INSTANTIATE_TEST_SUITE_P(ApiLocal, LibraryUse, ::testing::Values("local"));

// Without an AI provider: the tools that need one say so; banners are drawn all the same.
class ApiLibraryNoProvider : public ServiceTest {};

// ServiceTest here has no fake provider configured, unlike LibraryTest.
TEST_F(ApiLibraryNoProvider, ToolsNeedingAProviderAnswer503AndBannersStillWork) {
  auto ann = sign_up("Ann");
  auto q = "?workspace_id=" + std::to_string(ann.workspace_id);
  // Tools that need the AI provider answer 503 when none is configured.
  EXPECT_EQ(client().post_json("/api/ai/enhance", {{"caption", "Hello there"}}, ann.token).status, 503);
  EXPECT_EQ(client().post_json("/api/library/ai/image" + q, {{"prompt", "a cup"}}, ann.token).status, 503);
  auto r = client().post_json("/api/library/ai/banner" + q, {{"text", "Big news"}, {"template", "quote"}}, ann.token);
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(r.json().at("ext"), "png");
  // Stock search without an access key answers 503, and its detail names the UNSPLASH_ACCESS_KEY
  // setting.
  EXPECT_EQ(client().get("/api/library/stock?q=x", ann.token).status, 503);
  EXPECT_NE(client().get("/api/library/stock?q=x", ann.token).detail().find("UNSPLASH_ACCESS_KEY"), std::string::npos);
}

}  // namespace
}  // namespace ztv::test
