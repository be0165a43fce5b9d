// The update flow against a real HTTPS server on loopback, with installers signed by the real
// minisign command.
#include "updater.h"

#include <gtest/gtest.h>

#include "launch.h"
#include "support/fifo.h"
#include "support/installer_fixtures.h"
#include "support/minisign_fixture.h"
#include "support/temp_dir.h"
#include "support/tls_server.h"

namespace ztv::updater {
namespace {

namespace fs = std::filesystem;
using testing::BodyFraming;
using testing::MinisignKey;
using testing::ServedRequest;
using testing::ServedResponse;
using testing::SignForm;
using testing::TempDir;
using testing::TlsServer;

// A release served by the test server: the manifest at /latest.json and the installer at
// /installer.AppImage, both changeable per test.
class UpdaterTest : public ::testing::Test {
 protected:
  // Both keys are made once, shared by every test in the suite and held through static pointers;
  // TearDownTestSuite frees them in reverse order of creation.
  static void SetUpTestSuite() {
    keys_dir_ = new TempDir();
    key_ = new MinisignKey(keys_dir_->path(), "release");
    // A second key in the same directory under another name lets "signed by another key" produce a
    // valid signature that the configured public key does not match.
    other_key_ = new MinisignKey(keys_dir_->path(), "other");
  }
  static void TearDownTestSuite() {
    delete other_key_;
    delete key_;
    delete keys_dir_;
  }

  void SetUp() override {
    installer_ = testing::appimage_image();
    // Padding to 300 KiB with 0x42 exceeds the server's 16 KiB write size: 307200 / 16384 = 18.75,
    // so the body goes out in 19 writes and Progress fires several times.
    installer_.resize(300 * 1024, 0x42);  // several pieces on the wire
    const fs::path file = dir_ / "installer.AppImage";
    testing::write_bytes(file, installer_);
    // Signed from the file just written, so the signature covers exactly installer_.
    signature_ = key_->sign(file, SignForm::prehashed);
    // serve() reads members at request time, so tests may set manifest_response_, installer_ and
    // installer_framing_ after SetUp.
    server_ = std::make_unique<TlsServer>([this](const ServedRequest& r) { return serve(r); });
    // The key here is "linux-x86_64", without the kind. The check tries "linux-x86_64-appimage"
    // first and then this key, as the error text in CheckAnswersByStatus lists.
    manifest_ = R"({"version":"1.3.0","notes":"New things","pub_date":"2025-06-01T12:00:00Z",
                    "platforms":{"linux-x86_64":{"url":")" +
                server_->url("/installer.AppImage") + R"(","signature":")" + signature_ + R"("}}})";
  }

  ServedResponse serve(const ServedRequest& r) {
    // starts_with also answers /latest.json with placeholder path parts and a query appended. When
    // manifest_response_ is set it replaces the whole response, status included.
    if (r.target.starts_with("/latest.json")) return manifest_response_ ? *manifest_response_ : ServedResponse{200, manifest_};
    if (r.target == "/installer.AppImage") {
      // The body is copied from installer_ on every request, so a case that changes installer_
      // after check serves the changed bytes.
      ServedResponse res{200, std::string(installer_.begin(), installer_.end()), "application/octet-stream"};
      res.framing = installer_framing_;
      return res;
    }
    return ServedResponse{404, R"({"detail":"Not found"})"};
  }

  UpdaterConfig config() const {
    UpdaterConfig c;
    c.endpoints = {server_->url("/latest.json")};
    c.public_key = key_->public_key_b64();
    c.product_name = "Zentrova";
    c.current_version = "1.2.2";
    c.os = "linux";
    c.arch = "x86_64";
    c.installer_kind = "appimage";
    c.platform = HostPlatform::gnu_linux;
    return c;
  }

  // Trusts the self-signed certificate only for "localhost". The user agent given here is the one
  // CheckFindsANewerRelease sees at the server.
  HttpClient http() const {
    return HttpClient(TlsTrust{"localhost", server_->certificate_pem()}, updater_user_agent("1.2.2"));
  }

  Update checked() {
    auto found = check_for_update(config(), {}, http());
    EXPECT_TRUE(found.ok()) << found.error();
    EXPECT_TRUE(found.ok() && found->has_value());
    // Yields an empty Update when nothing newer is found; the EXPECTs above have already recorded
    // the failure.
    return found.ok() && found->has_value() ? **found : Update{};
  }

  static inline TempDir* keys_dir_ = nullptr;
  static inline MinisignKey* key_ = nullptr;
  static inline MinisignKey* other_key_ = nullptr;
  TempDir dir_;
  std::vector<std::uint8_t> installer_;
  std::string signature_;
  std::string manifest_;
  std::optional<ServedResponse> manifest_response_;
  BodyFraming installer_framing_ = BodyFraming::content_length;
  std::unique_ptr<TlsServer> server_;
};

TEST_F(UpdaterTest, CheckFindsANewerRelease) {
  CheckOptions options;
  options.headers = {{"X-Trace", "abc"}};
  auto found = check_for_update(config(), options, http());
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_TRUE(found->has_value());
  const Update& update = **found;
  EXPECT_EQ(update.current_version, "1.2.2");
  EXPECT_EQ(update.manifest.version_text, "1.3.0");
  EXPECT_EQ(update.manifest.notes, "New things");
  EXPECT_EQ(update.entry.target, "linux-x86_64");
  EXPECT_EQ(update.entry.url, server_->url("/installer.AppImage"));

  const auto requests = server_->requests();
  // Exactly one request: a check fetches the manifest only, never the installer.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].headers.at("accept"), "application/json");
  EXPECT_EQ(requests[0].headers.at("user-agent"), "zentrova-updater/1.2.2");
  EXPECT_EQ(requests[0].headers.at("x-trace"), "abc");
}

TEST_F(UpdaterTest, CheckAnswersByStatus) {
  struct Case {
    const char* name;
    ServedResponse response;
    bool found;
    const char* error;
  };
  const Case cases[] = {
      {"204 is no update", ServedResponse{204, ""}, false, nullptr},
      {"404 is a failure", ServedResponse{404, "{}"}, false,
       "Could not fetch a valid release JSON from the remote"},
      {"500 is a failure", ServedResponse{500, "oops"}, false,
       "Could not fetch a valid release JSON from the remote"},
      {"equal version is no update", ServedResponse{200, R"({"version":"1.2.2"})"}, false, nullptr},
      {"not a manifest", ServedResponse{200, "<html></html>", "text/html"}, false,
       "failed to deserialize update response: "},
      {"bad pub_date", ServedResponse{200, R"({"version":"1.3.0","pub_date":"yesterday"})"}, false,
       "failed to deserialize update response: invalid value for `pub_date`: "},
      {"newer without our platform", ServedResponse{200, R"({"version":"1.3.0","platforms":{
         "windows-x86_64":{"url":"u","signature":"s"}}})"}, false,
       "none of the platforms `linux-x86_64-appimage`, `linux-x86_64` were found in the response "
       "`platforms` object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    manifest_response_ = c.response;
    auto found = check_for_update(config(), {}, http());
    if (c.error != nullptr) {
      ASSERT_FALSE(found.ok());
      // rfind(prefix, 0) == 0 tests that the error starts with the expected text; the tail carries
      // the parser's detail.
      EXPECT_EQ(found.error().rfind(c.error, 0), 0u) << found.error();
    } else {
      ASSERT_TRUE(found.ok()) << found.error();
      EXPECT_EQ(found->has_value(), c.found);
    }
  }
}

TEST_F(UpdaterTest, CheckRefusesBadEndpointsAndMovesOnFromFailingOnes) {
  UpdaterConfig c = config();
  c.endpoints = {};
  EXPECT_EQ(check_for_update(c, {}, http()).error(), "Updater does not have any endpoints set.");
  // One http endpoint makes the whole list invalid, even though the first entry is https, and
  // nothing is fetched.
  c.endpoints = {server_->url("/latest.json"), "http://localhost/latest.json"};
  EXPECT_EQ(check_for_update(c, {}, http()).error(),
            "The configured updater endpoint must use a secure protocol like `https`.");
  EXPECT_TRUE(server_->requests().empty());  // refused before any request

  // A failing endpoint (404, then a closed port) is skipped for the next one.
  c.endpoints = {server_->url("/missing.json"), "https://127.0.0.1:1/latest.json",
                 server_->url("/latest.json")};
  auto found = check_for_update(c, {}, http());
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_TRUE(found->has_value());
}

TEST_F(UpdaterTest, CheckDoesNotTrustAnUnknownCertificate) {
  // Without added trust the self-signed certificate fails, and the TLS failure reports the same
  // generic fetch error as a bad status does.
  HttpClient untrusting(std::nullopt, updater_user_agent("1.2.2"));
  auto found = check_for_update(config(), {}, untrusting);
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error(), "Could not fetch a valid release JSON from the remote");
  // The local certificate is trusted for its own host name only.
  HttpClient other_host(TlsTrust{"127.0.0.1", server_->certificate_pem()}, "ua");
  EXPECT_FALSE(check_for_update(config(), {}, other_host).ok());
}

TEST_F(UpdaterTest, EndpointPlaceholdersAreFilledIn) {
  UpdaterConfig c = config();
  // {{target}} becomes the os, {{arch}} the arch and {{current_version}} the running version. The
  // percent-encoded {{bundle_type}} becomes the installer kind, and {{TARGET}} in capitals is
  // filled as well, as the expected target shows.
  c.endpoints = {server_->url("/latest.json/{{target}}/{{arch}}/{{current_version}}"
                              "?kind=%7B%7Bbundle_type%7D%7D&t={{TARGET}}")};
  ASSERT_TRUE(check_for_update(c, {}, http()).ok());
  ASSERT_EQ(server_->requests().size(), 1u);
  EXPECT_EQ(server_->requests()[0].target, "/latest.json/linux/x86_64/1.2.2?kind=appimage&t=linux");
}

TEST_F(UpdaterTest, DownloadReportsEventsInOrderForEachFraming) {
  // Only content_length announces the size up front; chunked and connection_close start with an
  // unknown length.
  const std::pair<BodyFraming, bool> framings[] = {{BodyFraming::content_length, true},
                                                   {BodyFraming::chunked, false},
                                                   {BodyFraming::connection_close, false}};
  const Update update = checked();
  for (const auto& [framing, announces_length] : framings) {
    SCOPED_TRACE(static_cast<int>(framing));
    installer_framing_ = framing;
    std::vector<std::string> events;
    // Starts at 7 so that Started must overwrite it; the nullopt checks then prove Started ran and
    // passed no length.
    std::optional<std::uint64_t> length = 7;
    std::size_t received = 0;
    DownloadEvents handlers{
        [&](std::optional<std::uint64_t> l) { events.push_back("Started"); length = l; },
        [&](std::size_t n) { events.push_back("Progress"); received += n; },
        [&] { events.push_back("Finished"); }};
    auto bytes = download_update(update, config(), {}, handlers, http());
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    EXPECT_EQ(*bytes, installer_);
    // 300 KiB in 16 KiB writes gives Started, several Progress events and Finished, so four is a
    // safe floor.
    ASSERT_GE(events.size(), 4u);  // started, at least two pieces, finished
    EXPECT_EQ(events.front(), "Started");
    EXPECT_EQ(events.back(), "Finished");
    for (std::size_t i = 1; i + 1 < events.size(); ++i) EXPECT_EQ(events[i], "Progress");
    EXPECT_EQ(received, installer_.size());
    if (announces_length) {
      EXPECT_EQ(length, installer_.size());
    } else {
      EXPECT_EQ(length, std::nullopt);
    }
  }
  // The last request is the final installer download, made with the octet-stream accept header.
  const auto last = server_->requests().back();
  EXPECT_EQ(last.headers.at("accept"), "application/octet-stream");
  EXPECT_EQ(last.headers.at("user-agent"), "zentrova-updater/1.2.2");
}

TEST_F(UpdaterTest, LegacySignaturesVerifyToo) {
  Update update = checked();
  // Replaces the signature with a legacy-form signature of the same file, verified against the
  // same public key.
  update.entry.signature = key_->sign(dir_ / "installer.AppImage", SignForm::legacy);
  auto bytes = download_update(update, config(), {}, {}, http());
  EXPECT_TRUE(bytes.ok()) << bytes.error();
}

TEST_F(UpdaterTest, RefusedDownloadsWriteNothing) {
  struct Case {
    const char* name;
    std::function<void(Update&)> spoil;
    const char* error;
  };
  const Case cases[] = {
      {"tampered installer", [this](Update&) { installer_[installer_.size() - 10] ^= 0xFF; },
       "The signature verification failed"},
      {"signed by another key",
       [this](Update& u) { u.entry.signature = other_key_->sign(dir_ / "installer.AppImage", SignForm::prehashed); },
       "The signature was created with a different key than the one provided"},
      {"missing installer", [this](Update& u) { u.entry.url = server_->url("/gone.AppImage"); },
       "Download request failed with status: 404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Update update = checked();
    c.spoil(update);
    TempDir temp;
    bool finished = false;
    DownloadEvents handlers{{}, {}, [&] { finished = true; }};
    // On refusal the staging directory must stay empty, which shows nothing is written before
    // verification succeeds.
    auto launch = download_and_prepare(update, config(), {}, handlers, http(), temp.path(), {}, "");
    ASSERT_FALSE(launch.ok());
    EXPECT_EQ(launch.error(), c.error);
    EXPECT_TRUE(fs::is_empty(temp.path())) << "something was written before verification";
    // SetUp rewrites the installer file in dir_, re-signs it and replaces the server and manifest,
    // undoing this case's change.
    SetUp();  // fresh, unspoilt release for the next case
  }
}

TEST_F(UpdaterTest, DownloadedInstallerIsStartedWithTheProgramArguments) {
  // A stand-in AppImage: a shell script behind the AppImage mark would not run, so the staged
  // file is checked and then the same command line is pointed at a recorder script.
  const Update update = checked();
  TempDir temp;
  const std::vector<std::string> args = {"--flag", "two words"};
  auto launch = download_and_prepare(update, config(), {}, {}, http(), temp.path(), args, "");
  ASSERT_TRUE(launch.ok()) << launch.error();
  const fs::path staged = launch->program;
  EXPECT_EQ(staged.filename(), "Zentrova-1.3.0-installer.AppImage");
  // The staging directory is created under temp with a name starting with product, version and
  // "-updater-".
  EXPECT_TRUE(staged.parent_path().filename().string().starts_with("Zentrova-1.3.0-updater-"));
  EXPECT_EQ(testing::read_text(staged), std::string(installer_.begin(), installer_.end()));
  EXPECT_EQ(launch->arguments, args);

  const fs::path fifo = temp.path() / "record";
  ASSERT_TRUE(testing::make_fifo(fifo));
  const fs::path recorder = temp.path() / "recorder.sh";
  {
    std::ofstream out(recorder);
    // The recorder writes each argument followed by "|" to the FIFO, so an argument containing a
    // space, like "two words", shows up as one field.
    out << "#!/bin/sh\nprintf '%s|' \"$@\" > '" << fifo.string() << "'\n";
  }
  fs::permissions(recorder, fs::perms::owner_all);
  // Copies the prepared command and swaps only the program, so the arguments stay as
  // download_and_prepare set them.
  LaunchCommand command = *launch;
  command.program = recorder.string();
  ASSERT_TRUE(launch_detached(command).ok());
  EXPECT_EQ(testing::read_fifo(fifo), "--flag|two words|");

  // A program that does not exist must make launch_detached report failure.
  command.program = (temp.path() / "missing").string();
  EXPECT_FALSE(launch_detached(command).ok());
}

}  // namespace
}  // namespace ztv::updater
