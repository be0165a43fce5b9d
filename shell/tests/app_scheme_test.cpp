// The bundle table and the app scheme, against the fixture bundle built by the generator.
#include "bundle/app_scheme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace ztv {
// Each test reads the table built from the fixture bundle through this const reference; no test
// changes it.
const BundleTable& fixture_bundle();
}

namespace {

// Joins by plain concatenation, so `relative` must start with "/", as bundle keys do. Binary mode
// keeps CR LF bytes intact so comparisons are byte for byte. A file that cannot be opened reads as
// an empty string.
std::string read_fixture(const std::string& relative) {
  std::ifstream in(std::string(ZTV_FIXTURE_DIST) + relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Walks every regular file under the fixture directory and checks three things. Its key reads back
// byte-identical. Its stored size stays below original_size + 16. The table's file_count equals
// the number of files walked, so the table holds no entry the directory lacks.
TEST(BundleTable, EveryFileOfTheInputIsFoundAndRoundTrips) {
  const auto& table = ztv::fixture_bundle();
  std::size_t count = 0;
  for (const auto& item : std::filesystem::recursive_directory_iterator(ZTV_FIXTURE_DIST)) {
    if (!item.is_regular_file()) continue;
    // Appended in place: GCC 12's optimiser misreports "/" + string as an overlapping copy.
    std::string key = "/";
    // generic_string gives "/" separators on every platform, matching the form of the table's
    // keys, e.g. "/assets/index-fixture.js".
    key += std::filesystem::relative(item.path(), ZTV_FIXTURE_DIST).generic_string();
    ++count;
    const auto content = table.read(key);
    ASSERT_TRUE(content.has_value()) << key;
    EXPECT_EQ(*content, read_fixture(key)) << key;
    EXPECT_LT(table.find(key)->size, table.find(key)->original_size + 16) << key;
  }
  EXPECT_EQ(table.file_count, count);
  // find matches keys exactly. A missing leading slash, different case, a shorter extension, a
  // directory or a route name is a miss returning nullptr; fallbacks belong only to
  // resolve_bundle_key.
  for (const char* missing : {"", "/", "index.html", "/INDEX.HTML", "/index.htm", "/assets", "/pricing"}) {
    EXPECT_EQ(table.find(missing), nullptr) << missing;
  }
}

// Hashes are kept in quoted 'sha256-…' form, so comparisons below include the quotes.
TEST(BundleTable, ScriptHashesCoverEveryScriptWithCrLfMadeLf) {
  const auto& hashes = ztv::fixture_bundle().script_hashes;
  // Three .js files in the fixture; sw.js has CR LF line ends. Its digest over the normalised text
  // (computed with openssl) must be listed, the digest of the raw bytes must not.
  EXPECT_EQ(hashes.size(), 3u);
  // Linear search for an exact string match, quotes included.
  auto listed = [&](std::string_view h) { return std::find(hashes.begin(), hashes.end(), h) != hashes.end(); };
  EXPECT_TRUE(listed("'sha256-r8Z8HTckwjUBEM5CJRWRseWG3IcRY/GwT7m1Gx+C8Ng='"));
  EXPECT_TRUE(listed("'sha256-JV0Pw8zT6VZe3rcEsGScReAsWQlvb/hXYVmq+3sQzC8='"));
  EXPECT_FALSE(listed("'sha256-7dBVN+pTm1+EYFR9vOuL5JTtAvlpmT14258oK6/v0Fo='"));
}

TEST(AppScheme, ResolvesPathsWithTheClientFallbacks) {
  struct Case {
    const char* target;
    const char* key;
  };
  // Traces: "/pricing?x=1#top" drops query and fragment to "/pricing", which is no file, so the
  // directory index "/pricing/index.html" is taken. "%2F" decodes to a slash before lookup, so
  // "/%70ricing%2Findex.html" becomes "/pricing/index.html". Every target that names no file or
  // directory index ends at "/index.html", including bad escapes, a NUL byte and a ".." segment.
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/?native=1", "/index.html"},
      {"/#section", "/index.html"},
      {"/app", "/index.html"},
      {"/app/posts/12", "/index.html"},
      {"/pricing", "/pricing/index.html"},
      {"/pricing/", "/pricing/index.html"},
      {"/pricing/index.html", "/pricing/index.html"},
      {"/pricing?x=1#top", "/pricing/index.html"},
      {"/pricing.html", "/index.html"},  // no candidate strips an extension
      {"/pricing//", "/index.html"},     // only one trailing slash goes
      {"/tools/%61lpha-counter", "/tools/alpha-counter/index.html"},
      {"/tools/alpha%2Dcounter/", "/tools/alpha-counter/index.html"},
      {"/%70ricing%2Findex.html", "/pricing/index.html"},
      {"/assets/index-fixture.js", "/assets/index-fixture.js"},
      {"/assets/index-fixture.js?v=2", "/assets/index-fixture.js"},
      {"/assets/missing.js", "/index.html"},
      {"/assets/%zz", "/index.html"},
      {"/%00", "/index.html"},
      {"/../pricing", "/index.html"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ztv::resolve_bundle_key(ztv::fixture_bundle(), c.target).value_or("<none>"), c.key) << c.target;
  }
}

// Each "%" with two hex digits becomes one byte, so a UTF-8 character decodes byte by byte. A
// trailing "%", an incomplete "%4" or a non-hex "%g1" is copied through unchanged.
TEST(AppScheme, PercentDecoding) {
  EXPECT_EQ(ztv::percent_decode("%61%62c"), "abc");
  EXPECT_EQ(ztv::percent_decode("%E2%9C%93"), "\xE2\x9C\x93");
  EXPECT_EQ(ztv::percent_decode("100%"), "100%");
  EXPECT_EQ(ztv::percent_decode("%4"), "%4");
  EXPECT_EQ(ztv::percent_decode("%g1"), "%g1");
}

// Signature bytes win over the name for binary formats, e.g. "/mislabelled.png" holding JPEG bytes
// is image/jpeg. Only text formats fall back to the extension. A key with neither a known
// signature nor a known extension gets application/octet-stream. The webp bytes use the length
// constructor because a plain literal would end at its first zero byte.
TEST(AppScheme, ContentTypes) {
  struct Case {
    const char* key;
    std::string bytes;
    const char* type;
  };
  const Case cases[] = {
      {"/index.html", "<!doctype html>", "text/html"},
      {"/assets/index-DoSp0bgH.js", "export{}", "text/javascript"},
      {"/sw.js", "", "text/javascript"},
      {"/assets/index.css", "", "text/css"},
      {"/firefox.svg", "<svg/>", "image/svg+xml"},
      {"/robots.txt", "", "text/plain"},
      {"/manifest.webmanifest", "{}", "application/manifest+json"},
      {"/updates.xml", "<?xml version", "application/xml"},
      // Binary formats are told by their signature, whatever the name says.
      {"/logo.png", "\x89PNG\r\n\x1a\n....", "image/png"},
      {"/og-cover-v2.jpg", "\xff\xd8\xff\xe0", "image/jpeg"},
      {"/hero.webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
      {"/mislabelled.png", "\xff\xd8\xff\xe0", "image/jpeg"},
      {"/zentrova-mcp.zip", "PK\x03\x04", "application/zip"},
      {"/zentrova-quickpost.crx", "Cr24\x03\0\0\0", "application/x-chrome-extension"},
      {"/unknown.bin", "\x01\x02", "application/octet-stream"},
      {"/empty", "", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(ztv::content_type_for(c.key, c.bytes), c.type) << c.key;
}

TEST(AppScheme, ServesPlainBytesWithTypeAndNotFoundOnlyWithoutTemplate) {
  const auto& table = ztv::fixture_bundle();
  const auto zip = ztv::serve_app_scheme(table, "/zentrova-extension.zip");
  EXPECT_EQ(zip.status, 200);
  EXPECT_EQ(zip.content_type, "application/zip");
  EXPECT_EQ(zip.body, read_fixture("/zentrova-extension.zip"));

  // A route that names no file is still 200 with the page template's bytes and text/html.
  const auto route = ztv::serve_app_scheme(table, "/app?native=1");
  EXPECT_EQ(route.status, 200);
  EXPECT_EQ(route.content_type, "text/html");
  EXPECT_EQ(route.body, read_fixture("/index.html"));

  // A table without the page template (which no correct build makes) is the only way to 404.
  ztv::BundleTable empty;
  EXPECT_EQ(ztv::serve_app_scheme(empty, "/").status, 404);
  EXPECT_FALSE(ztv::resolve_bundle_key(empty, "/anything").has_value());

  // A corrupt entry is answered as not found, not with garbage.
  static const unsigned char junk[] = {0xff, 0xff, 0xff, 0xff};
  static const ztv::BundleEntry slots[] = {{"/index.html", 0, sizeof junk, 10}};
  static const std::uint32_t displacements[] = {0};
  ztv::BundleTable corrupt{junk, slots, displacements, {}, 1};
  // The lookup succeeds, so the 404 below comes from reading the entry's bytes, not from finding
  // it.
  ASSERT_NE(corrupt.find("/index.html"), nullptr);
  EXPECT_EQ(ztv::serve_app_scheme(corrupt, "/").status, 404);
}

}  // namespace
