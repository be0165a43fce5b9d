/*
 * Tests version parsing and ordering. A table of pairs in rising order is checked with <, > and
 * !=. Equality ignores build metadata, and a list of malformed texts must be refused. The helper
 * v() records a failure for any text that does not parse and then returns a default Version, so
 * one bad row does not stop the others.
 */
#include "semver.h"

#include <gtest/gtest.h>

namespace ztv::updater {
namespace {

Version v(const char* text) {
  auto parsed = Version::parse(text);
  // parsed.error() is only reached when parsing failed.
  EXPECT_TRUE(parsed.ok()) << text << ": " << (parsed ? "" : parsed.error());
  return parsed ? *parsed : Version{};
}

// Each row must hold lower < higher; the examples of the precedence rules in order.
TEST(Semver, PrecedenceTable) {
  // The last rows test size limits. The 20-digit prerelease identifier 99999999999999999999 is
  // already above 18446744073709551615, yet it must still compare numerically against a longer
  // number. The major version is pushed right up to that largest 64-bit value.
  const std::pair<const char*, const char*> rows[] = {
      {"1.0.0", "2.0.0"},
      {"2.0.0", "2.1.0"},
      {"2.1.0", "2.1.1"},
      {"1.2.2", "1.2.3"},
      {"1.2.9", "1.2.10"},  // numeric, not textual
      {"1.0.0-alpha", "1.0.0"},
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
      {"1.0.0-alpha.beta", "1.0.0-beta"},
      {"1.0.0-beta", "1.0.0-beta.2"},
      {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-beta.11", "1.0.0-rc.1"},
      {"1.0.0-rc.1", "1.0.0"},
      {"1.0.0-rc.1", "1.0.0-rc.1a"},
      {"1.0.0-9", "1.0.0-a"},
      {"1.0.0-A", "1.0.0-a"},  // ASCII order
      {"1.2.3-beta.99999999999999999999", "1.2.3-beta.100000000000000000000"},
      {"9.9.9", "10.0.0"},
      {"18446744073709551614.0.0", "18446744073709551615.0.0"},
  };
  for (const auto& [lower, higher] : rows) {
    EXPECT_LT(v(lower), v(higher)) << lower << " < " << higher;
    EXPECT_GT(v(higher), v(lower)) << higher << " > " << lower;
    EXPECT_NE(v(lower), v(higher));
  }
}

TEST(Semver, BuildMetadataDoesNotChangePrecedence) {
  EXPECT_EQ(v("1.2.2+build.5"), v("1.2.2"));
  EXPECT_EQ(v("1.0.0-rc.1+a"), v("1.0.0-rc.1+b"));
  EXPECT_EQ(v("1.2.2+build.5").build, "build.5");
  // to_string reproduces the text exactly, including hyphens inside prerelease and build
  // identifiers.
  EXPECT_EQ(v("1.0.0-x-y.7+z-1").to_string(), "1.0.0-x-y.7+z-1");
}

TEST(Semver, RejectsMalformedVersions) {
  // "18446744073709551616.0.0" is one past the largest 64-bit value, so the major number overflows
  // and must be refused. "1.2.3-01" fails because numeric prerelease identifiers may not carry
  // leading zeros.
  const char* bad[] = {"",        "1",        "1.2",        "1.2.3.4",       "v1.2.3",
                       "01.2.3",  "1.02.3",   "1.2.03",     "1.2.3-",        "1.2.3-01",
                       "1.2.3-a..b", "1.2.3+",  "1.2.3+a..b", "1.2.3-a_b",     " 1.2.3",
                       "1.2.3 ",  "1.-2.3",   "a.b.c",      "18446744073709551616.0.0"};
  for (const char* text : bad) {
    EXPECT_FALSE(Version::parse(text).ok()) << "'" << text << "'";
  }
  // A leading zero is fine in alphanumeric identifiers and in build metadata.
  EXPECT_TRUE(Version::parse("1.2.3-0a").ok());
  EXPECT_TRUE(Version::parse("1.2.3+001").ok());
}

}  // namespace
}  // namespace ztv::updater
