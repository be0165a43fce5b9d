// Pure pieces of the core: JSON body readers, deep merge, versions, times, secrets, configuration
// and mail formatting.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "core/clock.h"
#include "core/config.h"
#include "core/crypto.h"
#include "core/errors.h"
#include "core/json_body.h"
#include "core/json_util.h"
#include "core/mail.h"
#include "core/semver.h"

#include <boost/json/parse.hpp>

namespace ztv::core {
namespace {

// Runs fn and returns the status of the ApiError it throws, copying the detail when one is asked
// for. It returns 0 when nothing is thrown. Other exceptions pass through to the test.
int status_of(const std::function<void()>& fn, std::string* detail = nullptr) {
  try {
    fn();
  } catch (const ApiError& e) {
    if (detail) *detail = e.detail();
    return e.status();
  }
  return 0;
}

// Malformed JSON is a 400 and a wrong shape or field is a 422. Blank text and null both count as
// missing. A lone surrogate escape is rejected as invalid JSON, not as a bad name.
TEST(JsonBody, BadInputBecomesAClearClientError) {
  struct Case {
    const char* body;
    int status;
    const char* detail_starts;
  } cases[] = {
      {"{bad", 400, "The request body is not valid JSON"},
      {"[1,2]", 422, "The request body must be a JSON object"},
      {"{\"name\": 5}", 422, "name must be text"},
      {"{}", 422, "name is required"},
      {"{\"name\": \"   \"}", 422, "name is required"},
      {"{\"name\": null}", 422, "name is required"},
      {"{\"name\": \"ok\", \"age\": \"x\"}", 422, "age must be a whole number"},
      {"{\"name\": \"ok\", \"age\": 1.5}", 422, "age must be a whole number"},
      {"{\"name\": \"ok\", \"age\": 200}", 422, "age must be at most 150"},
      {"{\"name\": \"ok\", \"tags\": {}}", 422, "tags must be a list"},
      {"{\"name\": \"ok\", \"ids\": [1, \"2\"]}", 422, "ids must be a list of ids"},
      {"{\"name\": \"ok\", \"on\": \"yes\"}", 422, "on must be true or false"},
      {"{\"name\": \"ok\", \"kind\": \"other\"}", 422, "kind must be one of: a, b"},
      {"{\"name\": \"\\ud800\"}", 400, "The request body is not valid JSON"},
  };
  for (const auto& c : cases) {
    std::string detail;
    // The readers run in a fixed order, so the first failing field decides the detail. For
    // example, {"name": 5} stops at text("name") before age is looked at. No case expects 0, which
    // would mean every reader passed.
    int status = status_of(
        [&] {
          // Designated initializers must follow declaration order in C++20, so .max before .min
          // here and .min before .max below reflect how each options struct is laid out.
          auto b = JsonBody::parse(c.body);
          (void)b.text("name", {.max = 10, .min = 1});
          (void)b.optional_integer("age", {.min = 0, .max = 150});
          (void)b.optional_array("tags");
          (void)b.id_list("ids");
          (void)b.optional_boolean("on");
          (void)b.optional_choice("kind", {"a", "b"});
        },
        &detail);
    EXPECT_EQ(status, c.status) << c.body;
    // Details are matched by prefix, since the full message can carry more, such as the trailing
    // period seen further down.
    EXPECT_TRUE(detail.starts_with(c.detail_starts)) << c.body << " → " << detail;
  }
  std::string detail;
  // Eleven é characters are 22 bytes in UTF-8. The ten-character line below (20 bytes) passes,
  // which shows the limit counts characters.
  EXPECT_EQ(status_of([&] { (void)JsonBody::parse(R"({"name":"ééééééééééé"})").text("name", {.max = 10}); }, &detail), 422);
  EXPECT_EQ(detail, "name must be at most 10 characters.") << "length counts characters, not bytes";
  EXPECT_EQ(JsonBody::parse(R"({"name":"éééééééééé"})").text("name", {.max = 10}), "éééééééééé");
}

// Nested objects merge key by key ("c.d" keeps e and gains f). Arrays are replaced, not appended
// ([1,2] becomes [3]). A null in the patch is stored as a value rather than removing the key.
TEST(DeepMerge, ObjectsMergeAndEverythingElseReplaces) {
  auto target = boost::json::parse(R"({"a":{"x":1,"y":[1,2]},"b":"keep","c":{"d":{"e":1}}})").as_object();
  auto patch = boost::json::parse(R"({"a":{"y":[3]},"c":{"d":{"f":2}},"n":null})").as_object();
  deep_merge(target, patch);
  EXPECT_EQ(boost::json::value(target),
            boost::json::parse(R"({"a":{"x":1,"y":[3]},"b":"keep","c":{"d":{"e":1,"f":2}},"n":null})"));
}

TEST(Semver, PrecedenceFollowsSemanticVersioning) {
  // Each entry must rank below the next. A pre-release ranks below its release, and numeric
  // identifiers compare as numbers (beta.2 < beta.11, 1.2.2 < 1.2.10). A numeric identifier ranks
  // below an alphanumeric one (alpha.1 < alpha.beta). A leading "v" is accepted.
  const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                             "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.2.2", "1.2.10", "v2.0.0"};
  // Writing i + 1 < size avoids unsigned underflow. Each adjacent pair is checked in both
  // directions.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = parse_version(ascending[i]), b = parse_version(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i];
    EXPECT_LT(compare_versions(*a, *b), 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(compare_versions(*b, *a), 0);
  }
  // Build metadata after '+' takes no part in precedence.
  EXPECT_EQ(compare_versions(*parse_version("1.2.3+build.5"), *parse_version("1.2.3")), 0);
  // Rejected: empty input, too few or too many parts, a leading zero, a non-number, an empty
  // pre-release, a pre-release number with a leading zero, and empty build metadata.
  for (auto bad : {"", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "1.2.3+"}) {
    EXPECT_FALSE(parse_version(bad)) << bad;
  }
}

TEST(Clock, IsoTimesRoundTrip) {
  auto t = parse_iso_time("2025-03-01T10:20:30Z");
  ASSERT_TRUE(t);
  EXPECT_EQ(iso_time(*t), "2025-03-01T10:20:30Z");
  // The +02:00 offset is folded into UTC and the fractional seconds are dropped on output.
  EXPECT_EQ(iso_time(*parse_iso_time("2025-03-01T12:20:30.123+02:00")), "2025-03-01T10:20:30Z");
  // An impossible date, a date with no time, and trailing text after the zone are all refused.
  for (auto bad : {"2025-02-30T00:00:00Z", "2025-03-01", "2025-03-01T10:20:30Zjunk", "yesterday"}) {
    EXPECT_FALSE(parse_iso_time(bad)) << bad;
  }
}

TEST(Crypto, SecretsOpenOnlyWithTheirKeyAndUntouched) {
  crypto_init();
  auto dir = std::filesystem::temp_directory_path() / ("ztv-key-" + random_token(6));
  std::filesystem::create_directories(dir);
  auto file = (dir / "secret.key").string();
  // With an empty key, load creates the key file. The second load from the same path proves it
  // reads that key back, because it opens what the first box sealed.
  auto box = SecretBox::load("", file);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600) << "the key file is private";
  auto again = SecretBox::load("", file);  // the same key is read back

  auto sealed = box.seal("api-key-123");
  EXPECT_EQ(sealed.find("api-key-123"), std::string::npos);
  EXPECT_EQ(again.open(sealed), "api-key-123");
  EXPECT_NE(box.seal("api-key-123"), sealed) << "fresh nonce every time";

  // A 64-character key given directly, with no file. Opening with the wrong key yields nothing
  // instead of throwing.
  auto other = SecretBox::load(std::string(64, 'a'), "");
  EXPECT_FALSE(other.open(sealed));
  std::string tampered = sealed;
  // Changes a character near the end to a different letter either way, so the sealed text is
  // always altered.
  tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(box.open(tampered));
  EXPECT_FALSE(box.open("not sealed"));
  // A key that is too short is an error at load time, not at use.
  EXPECT_THROW(SecretBox::load("too-short", ""), std::runtime_error);
  std::filesystem::remove_all(dir);

  auto hash = hash_password("correct horse");
  EXPECT_TRUE(verify_password(hash, "correct horse"));
  EXPECT_FALSE(verify_password(hash, "correct horsE"));
  // The password check is case-sensitive, and an empty stored hash matches nothing.
  EXPECT_FALSE(verify_password("", "anything"));
}

TEST(Config, FlagsEnvironmentAndErrors) {
  // The lookup stands in for the process environment, so the test does not depend on the real one.
  std::map<std::string, std::string> env{{"ZTV_SMTP_PASSWORD", "pw"}, {"ZTV_PLAN_LIMITS", "brands=2,channels=3"},
                                         {"ZTV_DATA", "/tmp/d"}};
  auto lookup = [&](const std::string& k) -> std::optional<std::string> {
    auto it = env.find(k);
    return it == env.end() ? std::nullopt : std::optional(it->second);
  };
  auto r = parse_config({"--listen", "0.0.0.0:0", "--plain-http", "--data=/tmp/x", "--plan-limit", "brands=5",
                         "--cors-origin", "http://a.localhost", "--set", "ai_key=k"},
                        lookup);
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.config.listen_host, "0.0.0.0");
  EXPECT_EQ(r.config.listen_port, 0);
  EXPECT_EQ(r.config.data_dir, "/tmp/x") << "flags win over the environment";
  EXPECT_EQ(r.config.db_url(), "sqlite:/tmp/x/zentrova.db");
  EXPECT_EQ(r.config.smtp_password, "pw");
  // Plan limits merge by key: the flag's brands=5 overrides the environment's 2, and channels=3
  // still comes from the environment.
  EXPECT_EQ(r.config.plan_limits.at("brands"), 5);
  EXPECT_EQ(r.config.plan_limits.at("channels"), 3);
  EXPECT_EQ(r.config.cors_origins, std::vector<std::string>{"http://a.localhost"});
  EXPECT_EQ(r.config.setting("ai_key"), "k");

  // In order: an unreadable listen address, an unknown flag, zero I/O threads, --db with no value,
  // and a plan limit with no number. An empty list fails because it gives neither TLS nor
  // --plain-http.
  for (std::vector<std::string> bad : {std::vector<std::string>{"--listen", "nope"}, {"--bogus"}, {"--io-threads", "0"},
                                       {"--plain-http", "--db"}, {"--plan-limit", "brands"}, {}}) {
    EXPECT_NE(parse_config(bad, lookup).error, "") << (bad.empty() ? "no TLS and no --plain-http" : bad[0]);
  }
}

TEST(Mail, HeadersCannotBeInjectedAndPartsAreEncoded) {
  crypto_init();
  // A CR/LF in the recipient and an LF in the subject must not start new header lines. The body
  // goes out quoted-printable, so € becomes =E2=82=AC and '=' becomes =3D.
  MailMessage m{"victim@example.com\r\nBcc: all@example.com", "Hello\nX-Evil: 1", "Prix: 10 € = cheap\n", "", {}};
  // The explicit length of 15 keeps the embedded NUL and the bytes after it, which a plain
  // C-string would cut off.
  m.attachments.push_back({"report\".pdf", "application/pdf", std::string("%PDF-1.4\0binary", 15)});
  auto text = format_mail(m, "Zentrova <no-reply@example.com>", "Mon, 01 Jan 2024 00:00:00 +0000", "<x@example.com>");
  EXPECT_EQ(text.find("\r\nBcc:"), std::string::npos);
  EXPECT_EQ(text.find("\r\nX-Evil:"), std::string::npos);
  EXPECT_NE(text.find("Prix: 10 =E2=82=AC =3D cheap"), std::string::npos);
  EXPECT_NE(text.find("multipart/mixed"), std::string::npos);
  // The double quote in the file name is sent as an apostrophe, so the quoted filename parameter
  // stays closed.
  EXPECT_NE(text.find("filename=\"report'.pdf\""), std::string::npos);
  EXPECT_NE(text.find(base64_encode(std::string("%PDF-1.4\0binary", 15))), std::string::npos);
}

}  // namespace
}  // namespace ztv::core
