/*
 * Tests for reading release manifests and choosing a download. parse_manifest turns a JSON body
 * into fields and keeps the raw object. is_update compares the manifest's version with the running
 * one. select_release picks url and signature for the first target found. default_targets builds
 * the target names. The table test runs each row through those three steps in the updater's order
 * and stops at the first that decides; parse_rfc3339 acceptance and epoch values are tested too.
 */
#include "manifest.h"

#include <gtest/gtest.h>

#include "rfc3339.h"

namespace ztv::updater {
namespace {

// Order matters: the name with the installer kind is tried before the plain os-arch name.
const std::vector<std::string> kLinuxTargets = {"linux-x86_64-appimage", "linux-x86_64"};
const std::vector<std::string> kWindowsTargets = {"windows-x86_64-nsis", "windows-x86_64"};

struct Row {
  const char* name;
  const char* body;
  std::vector<std::string> targets;
  // True when the targets came from a page rather than the defaults; the failure text then names
  // only that one target.
  bool page_target;
  // Expectations: when `error` is set the parse or selection fails with text containing it;
  // otherwise `update` says whether 1.2.2 would be replaced, and `url` is the entry chosen.
  const char* error;
  bool update;
  const char* url;
};

TEST(Manifest, Table) {
  const Row rows[] = {
      {"platforms only windows-x86_64 falls back from the nsis name",
       R"({"version":"1.3.0","platforms":{"windows-x86_64":{"url":"https://h/a.exe","signature":"c2ln"}}})",
       kWindowsTargets, false, nullptr, true, "https://h/a.exe"},
      {"the installer-kind name wins over the plain one",
       R"({"version":"1.3.0","platforms":{"linux-x86_64":{"url":"u1","signature":"s"},
           "linux-x86_64-appimage":{"url":"u2","signature":"s"}}})",
       kLinuxTargets, false, nullptr, true, "u2"},
      {"equal version is no update",
       R"({"version":"1.2.2","platforms":{}})", kLinuxTargets, false, nullptr, false, nullptr},
      {"older version is no update",
       R"({"version":"1.2.1"})", kLinuxTargets, false, nullptr, false, nullptr},
      {"higher patch is an update",
       R"({"version":"1.2.3","url":"https://h/top","signature":"s"})", kLinuxTargets, false,
       nullptr, true, "https://h/top"},
      {"pre-release of the running version ranks below it",
       R"({"version":"1.2.2-rc.1","url":"u","signature":"s"})", kLinuxTargets, false, nullptr,
       false, nullptr},
      {"pre-release of the next version is an update",
       R"({"version":"1.2.3-beta.1","url":"u","signature":"s"})", kLinuxTargets, false, nullptr,
       true, "u"},
      {"pub_date with a zone offset parses",
       R"({"version":"1.3.0","pub_date":"2025-06-01T12:30:00.123+02:00","url":"u","signature":"s"})",
       kLinuxTargets, false, nullptr, true, "u"},
      {"free-text pub_date fails",
       R"({"version":"1.3.0","pub_date":"June 1st, 2025","url":"u","signature":"s"})",
       kLinuxTargets, false,
       "failed to deserialize update response: invalid value for `pub_date`:", false, nullptr},
      {"missing url",
       R"({"version":"1.3.0","platforms":{"linux-x86_64":{"signature":"s"}}})", kLinuxTargets,
       false, "the `url` field was not set on the updater response", false, nullptr},
      {"missing signature",
       R"({"version":"1.3.0","platforms":{"linux-x86_64":{"url":"u"}}})", kLinuxTargets, false,
       "the `signature` field was not set on the updater response", false, nullptr},
      {"missing top-level url without platforms",
       R"({"version":"1.3.0","signature":"s"})", kLinuxTargets, false,
       "the `url` field was not set on the updater response", false, nullptr},
      {"no entry for any target names every target",
       R"({"version":"1.3.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})",
       kLinuxTargets, false,
       "none of the platforms `linux-x86_64-appimage`, `linux-x86_64` were found in the response "
       "`platforms` object", false, nullptr},
      {"a page-given target is the only one tried",
       R"({"version":"1.3.0","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})",
       std::vector<std::string>{"linux-aarch64"}, true,
       "the platform `linux-aarch64` was not found in the response `platforms` object", false,
       nullptr},
      {"missing version", R"({"notes":"x"})", kLinuxTargets, false,
       "failed to deserialize update response: missing field `version`", false, nullptr},
      {"version that is not semver", R"({"version":"1.3"})", kLinuxTargets, false,
       "failed to deserialize update response: invalid value for `version`", false, nullptr},
      {"version of the wrong type", R"({"version":130})", kLinuxTargets, false,
       "failed to deserialize update response: invalid type for `version`", false, nullptr},
      {"platforms of the wrong type", R"({"version":"1.3.0","platforms":[]})", kLinuxTargets,
       false, "failed to deserialize update response: invalid type for `platforms`", false, nullptr},
      {"body that is not JSON", "<html>", kLinuxTargets, false,
       "failed to deserialize update response: ", false, nullptr},
      {"JSON that is not an object", "[1]", kLinuxTargets, false,
       "failed to deserialize update response: expected a JSON object", false, nullptr},
  };
  // Every row is judged against running version 1.2.2.
  const Version running = *Version::parse("1.2.2");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto m = parse_manifest(row.body);
    // Parse failures match by substring, since some texts carry parser detail after the fixed
    // prefix; the non-JSON row gives only the prefix.
    if (!m) {
      ASSERT_NE(row.error, nullptr) << m.error();
      EXPECT_NE(m.error().find(row.error), std::string::npos) << m.error();
      continue;
    }
    // Downgrades are off here, so a row whose version is not higher stops and must expect neither
    // an error nor an update.
    const bool update = is_update(running, m->version, false);
    if (!update) {
      EXPECT_EQ(row.error, nullptr);
      EXPECT_FALSE(row.update);
      continue;
    }
    // Top-level url and signature are used when there is no platforms object, and selection errors
    // must match exactly.
    auto entry = select_release(*m, row.targets, row.page_target);
    if (row.error != nullptr) {
      ASSERT_FALSE(entry.ok());
      EXPECT_EQ(entry.error(), row.error);
      continue;
    }
    ASSERT_TRUE(entry.ok()) << entry.error();
    EXPECT_TRUE(row.update);
    EXPECT_EQ(entry->url, row.url);
  }
}

// Unknown keys and non-string fields stay reachable through raw, pub_date is kept as its text, and
// a null notes counts as absent.
TEST(Manifest, KeepsTheRawObjectAndOptionalFields) {
  auto m = parse_manifest(
      R"({"version":"1.3.0","notes":"Fixes","pub_date":"2025-06-01T12:00:00Z","size":42,
          "url":"u","signature":"s","extra":{"a":[1,2]}})");
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->notes, "Fixes");
  EXPECT_EQ(m->pub_date, "2025-06-01T12:00:00Z");
  EXPECT_EQ(m->raw.at("size").as_int64(), 42);
  EXPECT_TRUE(m->raw.contains("extra"));
  auto bare = parse_manifest(R"({"version":"1.3.0","notes":null})");
  ASSERT_TRUE(bare.ok());
  EXPECT_FALSE(bare->notes.has_value());
  EXPECT_FALSE(bare->pub_date.has_value());
}

TEST(Manifest, DowngradesOnlyWhenAllowed) {
  const Version running = *Version::parse("1.2.2");
  // With downgrades allowed a lower version counts as an update, but an equal version never does.
  EXPECT_FALSE(is_update(running, *Version::parse("1.2.0"), false));
  EXPECT_TRUE(is_update(running, *Version::parse("1.2.0"), true));
  EXPECT_FALSE(is_update(running, *Version::parse("1.2.2"), true));
}

TEST(Manifest, DefaultTargets) {
  // With a kind the list is os-arch-kind then os-arch; an empty kind gives only os-arch.
  EXPECT_EQ(default_targets("windows", "x86_64", "nsis"), kWindowsTargets);
  EXPECT_EQ(default_targets("linux", "x86_64", ""), std::vector<std::string>{"linux-x86_64"});
}

TEST(Rfc3339, AcceptsAndRejects) {
  struct Case {
    const char* text;
    bool ok;
    std::int64_t unix_seconds;
  };
  // The accepted rows show equal instants in different forms: 14:00+02:00 and 06:30:00.5-05:30
  // both give the same second as 12:00Z, because the fraction is left out of unix_seconds. The
  // leap second equals the next midnight. The rest are refused for a bad date, bad time, a missing
  // part, an empty fraction, an offset without a colon, or trailing text.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", true, 0},
      {"2025-06-01T12:00:00Z", true, 1748779200},
      {"2025-06-01T14:00:00+02:00", true, 1748779200},
      {"2025-06-01t12:00:00z", true, 1748779200},
      {"2025-06-01 12:00:00Z", true, 1748779200},
      {"2025-06-01T06:30:00.5-05:30", true, 1748779200},
      {"2024-02-29T00:00:00Z", true, 1709164800},
      {"2016-12-31T23:59:60Z", true, 1483228800},
      {"2023-02-29T00:00:00Z", false, 0},
      {"2025-13-01T00:00:00Z", false, 0},
      {"2025-06-01T24:00:00Z", false, 0},
      {"2025-06-01T12:00:00", false, 0},
      {"2025-06-01", false, 0},
      {"2025-06-01T12:00Z", false, 0},
      {"2025-06-01T12:00:00.Z", false, 0},
      {"2025-06-01T12:00:00+0200", false, 0},
      {"2025-06-01T12:00:00Z trailing", false, 0},
      {"June 1st, 2025", false, 0},
  };
  for (const auto& c : cases) {
    auto t = parse_rfc3339(c.text);
    EXPECT_EQ(t.ok(), c.ok) << c.text;
    // Seconds are compared only when the parse succeeded and success was expected.
    if (t && c.ok) {
      EXPECT_EQ(t->unix_seconds, c.unix_seconds) << c.text;
    }
  }
}

}  // namespace
}  // namespace ztv::updater
