// The updater's page commands, driven as the bridge drives them, against a loopback HTTPS
// release server and a real stand-in installer.
#include "updater_plugin.h"

#include <cstdlib>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include "support/fifo.h"
#include "support/installer_fixtures.h"
#include "support/minisign_fixture.h"
#include "support/recording_host.h"
#include "support/temp_dir.h"
#include "support/tls_server.h"

namespace ztv::updater {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using testing::call;
using testing::MinisignKey;
using testing::RecordingHost;
using testing::ServedRequest;
using testing::ServedResponse;
using testing::SignForm;
using testing::TempDir;
using testing::TlsServer;

// The test installer executable marked as an AppImage (the kernel ignores the ELF padding).
std::string marked_test_installer() {
  // Reads the built test installer whole into a string of bytes, so that the mark can be written
  // at positions 8 to 10 and the result can be served and signed as it stands.
  std::string image = testing::read_text(ZTV_TEST_INSTALLER);
  image[8] = 'A';
  image[9] = 'I';
  image[10] = 2;
  return image;
}

// Each test gets fresh key files, a signed installer and its own HTTPS server. The handler reads
// manifest_ and served_installer_ only when a request arrives, so a test may change them after
// SetUp and the next request sees the change.
class UpdaterPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keys live in keys_, apart from temp_, so the emptiness checks on temp_ see only what the
    // plugin itself writes there.
    key_ = std::make_unique<MinisignKey>(keys_.path(), "release");
    installer_ = marked_test_installer();
    testing::write_bytes(keys_ / "installer", testing::to_bytes(installer_));
    // The signature covers exactly the bytes that are served, so a served copy that differs by a
    // single bit fails verification.
    signature_ = key_->sign(keys_ / "installer", SignForm::prehashed);
    // The server is created before manifest_ because the manifest embeds server_->url(), which
    // needs the port chosen at start. The lambda reads manifest_ only later, once SetUp has filled
    // it.
    server_ = std::make_unique<TlsServer>([this](const ServedRequest& r) {
      if (r.target == "/downloads/latest.json") return manifest_;
      if (r.target == "/downloads/Zentrova.AppImage") {
        // served_installer_ lets a test serve bytes other than the signed ones, while the
        // manifest's size and signature still describe installer_.
        return ServedResponse{200, served_installer_ ? *served_installer_ : installer_, "application/octet-stream"};
      }
      return ServedResponse{404, "{}"};
    });
    // The platform key joins os, arch and installer kind as configured in plugin(). "size" is the
    // installer's length, and CheckAnswersTheUpdateRecord reads it back through rawJson.
    manifest_ = ServedResponse{200, R"({"version":"1.3.0","notes":"Faster","pub_date":"2025-06-01T12:00:00Z",
        "size":)" + std::to_string(installer_.size()) + R"(,"platforms":{"linux-x86_64-appimage":{"url":")" +
        server_->url("/downloads/Zentrova.AppImage") + R"(","signature":")" + signature_ + R"("}}})"};
    ::setenv("ZTV_TEST_INSTALLER_RECORD", (temp_ / "record").c_str(), 1);
  }

  // Builds a new plugin on each call, aimed at this server's manifest and trusting its certificate
  // only for "localhost". program_args must reach the started installer unchanged, as the recorded
  // "--from\nold version" shows.
  std::unique_ptr<Plugin> plugin() {
    PluginOptions o;
    o.config.endpoints = {server_->url("/downloads/latest.json")};
    o.config.public_key = key_->public_key_b64();
    o.config.product_name = "Zentrova";
    o.config.current_version = "1.2.2";
    o.config.os = "linux";
    o.config.arch = "x86_64";
    o.config.installer_kind = "appimage";
    o.config.platform = HostPlatform::gnu_linux;
    o.trust = TlsTrust{"localhost", server_->certificate_pem()};
    // Downloaded installers are staged under temp_root, which is why a refused or failed install
    // must leave temp_ empty.
    o.temp_root = temp_.path();
    o.program_args = {"--from", "old version"};
    return make_updater_plugin(std::move(o));
  }

  // The rid of a fresh positive check.
  std::uint64_t check(Plugin& p, RecordingHost& host) {
    auto out = call(p, host, "check", {});
    EXPECT_TRUE(out.ok) << json::serialize(out.value);
    // Yields 0 when the check fails or answers something other than an object; the EXPECT above
    // has already marked the test as failed by then.
    return out.ok && out.value.is_object() ? out.value.at("rid").to_number<std::uint64_t>() : 0;
  }

  TempDir keys_, temp_;
  std::unique_ptr<MinisignKey> key_;
  std::string installer_, signature_;
  std::optional<std::string> served_installer_;
  ServedResponse manifest_;
  std::unique_ptr<TlsServer> server_;
};

TEST_F(UpdaterPluginTest, CheckAnswersTheUpdateRecord) {
  RecordingHost host;
  auto p = plugin();
  EXPECT_EQ(p->name(), "updater");
  // headers is sent as a list of name/value pairs. The server stores header names in lower case,
  // hence "x-client" in the last check.
  auto out = call(*p, host, "check", {{"headers", json::array{json::array{"X-Client", "desktop"}}},
                                      {"timeout", 30000}});
  ASSERT_TRUE(out.ok) << json::serialize(out.value);
  const json::object& record = out.value.as_object();
  EXPECT_EQ(record.at("currentVersion"), "1.2.2");
  EXPECT_EQ(record.at("version"), "1.3.0");
  EXPECT_EQ(record.at("date"), "2025-06-01T12:00:00Z");
  EXPECT_EQ(record.at("body"), "Faster");
  EXPECT_EQ(record.at("rawJson").at("size").to_number<std::size_t>(), installer_.size());
  // The rid must name a live entry in the host's resource table, because check keeps the update
  // there for later download or install calls.
  EXPECT_NE(host.resources().find(static_cast<ResourceTable::Rid>(record.at("rid").to_number<std::uint64_t>())), nullptr);
  EXPECT_EQ(server_->requests().back().headers.at("x-client"), "desktop");
}

TEST_F(UpdaterPluginTest, CheckWithoutUpdateOrWithAFailure) {
  struct Case {
    ServedResponse response;
    bool ok;
    json::value value;
  };
  // 204 and an equal version both succeed with null, meaning no update; a 404 manifest is an error
  // string. In no case is a resource kept.
  const Case cases[] = {
      {ServedResponse{204, ""}, true, nullptr},
      {ServedResponse{200, R"({"version":"1.2.2"})"}, true, nullptr},
      {ServedResponse{404, "{}"}, false, "Could not fetch a valid release JSON from the remote"},
  };
  for (const auto& c : cases) {
    // Assigning here changes what the next check fetches, because the handler reads manifest_ at
    // request time.
    manifest_ = c.response;
    RecordingHost host;
    auto out = call(*plugin(), host, "check", {});
    EXPECT_EQ(out.ok, c.ok);
    EXPECT_EQ(out.value, c.value);
    EXPECT_EQ(host.resources().size(), 0u);
  }
}

TEST_F(UpdaterPluginTest, DownloadAndInstallStartsTheInstallerAndEnds) {
  RecordingHost host;
  auto p = plugin();
  const auto rid = check(*p, host);
  const fs::path record = temp_ / "record";
  // The FIFO must exist before the install call, since the plugin starts the installer during that
  // call and the installer writes its record there.
  ASSERT_TRUE(testing::make_fifo(record));
  // "__CHANNEL__:7" names callback channel 7; every message checked below must carry id 7.
  auto out = call(*p, host, "download_and_install", {{"rid", rid}, {"onEvent", "__CHANNEL__:7"}});
  // A started installer ends the program instead of answering the page, so the call stays
  // unsettled and the host records exit status 0.
  EXPECT_FALSE(out.settled) << json::serialize(out.value);  // the page hears nothing: it ends
  EXPECT_EQ(host.exit_status(), 0);
  EXPECT_EQ(testing::read_fifo(record), "started\n--from\nold version\n");

  // Channel: Started with the length, Progress pieces adding up, Finished, then the end mark.
  const auto callbacks = host.callbacks();
  // Four is the fewest possible: Started, one Progress, Finished and the end mark.
  ASSERT_GE(callbacks.size(), 4u);
  std::size_t received = 0;
  for (std::size_t i = 0; i < callbacks.size(); ++i) {
    const auto& [id, value] = callbacks[i];
    EXPECT_EQ(id, 7u);
    // Each message carries its position as index, counted from 0, so a gap or a repeat fails here.
    EXPECT_EQ(value.at("index").to_number<std::size_t>(), i);
    // With n callbacks, index n-1 is the end mark, n-2 is Finished, 0 is Started, and every index
    // from 1 to n-3 is Progress.
    if (i + 1 == callbacks.size()) {
      EXPECT_EQ(value.at("end"), true);
      continue;
    }
    const json::value& message = value.at("message");
    if (i == 0) {
      EXPECT_EQ(message, json::parse(R"({"event":"Started","data":{"contentLength":)" +
                                     std::to_string(installer_.size()) + "}}"));
    } else if (i + 2 == callbacks.size()) {
      EXPECT_EQ(message, json::parse(R"({"event":"Finished"})"));
    } else {
      EXPECT_EQ(message.at("event"), "Progress");
      received += message.at("data").at("chunkLength").to_number<std::size_t>();
    }
  }
  // The Progress chunk lengths must add up to the whole installer, however many pieces the
  // download was split into.
  EXPECT_EQ(received, installer_.size());
}

TEST_F(UpdaterPluginTest, DownloadThenInstallByResource) {
  RecordingHost host;
  auto p = plugin();
  const auto rid = check(*p, host);
  // download keeps the bytes under a new resource id, returned as the value and passed on as
  // bytesRid, and starts nothing.
  auto bytes = call(*p, host, "download", {{"rid", rid}, {"onEvent", "__CHANNEL__:3"}});
  ASSERT_TRUE(bytes.ok) << json::serialize(bytes.value);
  EXPECT_FALSE(host.exit_status().has_value());
  ASSERT_TRUE(testing::make_fifo(temp_ / "record"));
  // install takes both ids: the update for its entry, and the downloaded bytes to stage and start.
  auto out = call(*p, host, "install", {{"updateRid", rid}, {"bytesRid", bytes.value}});
  EXPECT_FALSE(out.settled) << json::serialize(out.value);
  EXPECT_EQ(host.exit_status(), 0);
  EXPECT_EQ(testing::read_fifo(temp_ / "record"), "started\n--from\nold version\n");
}

TEST_F(UpdaterPluginTest, TamperedInstallerIsRefusedAndNothingIsWritten) {
  RecordingHost host;
  auto p = plugin();
  const auto rid = check(*p, host);
  std::string tampered = installer_;
  // XOR with 0x20 changes one bit in the middle byte, so the served bytes differ from the signed
  // ones but have the same length.
  tampered[tampered.size() / 2] ^= 0x20;
  // Set only after check, so the manifest fetch still succeeds and only the download gets the
  // altered bytes.
  served_installer_ = tampered;
  auto out = call(*p, host, "download_and_install", {{"rid", rid}, {"onEvent", "__CHANNEL__:1"}});
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.value, "The signature verification failed");
  EXPECT_FALSE(host.exit_status().has_value());
  // Verification comes before anything is staged, so a refused installer leaves no file under
  // temp_root.
  EXPECT_TRUE(fs::is_empty(temp_.path()));
  EXPECT_EQ(host.callbacks().back().second.at("end"), true);  // the channel is closed either way
}

TEST_F(UpdaterPluginTest, AnInstallerThatCannotStartKeepsTheProgramRunning) {
  // Marked as an AppImage, verified, but not a program the system can run.
  const auto broken = testing::appimage_image();
  // installer_ is replaced too, so the server sends exactly the bytes signed below.
  installer_.assign(broken.begin(), broken.end());
  testing::write_bytes(keys_ / "installer", broken);
  const std::string signature = key_->sign(keys_ / "installer", SignForm::prehashed);
  // This manifest puts url and signature at the top level rather than under platforms, and leaves
  // out size.
  manifest_.body = R"({"version":"1.3.0","url":")" + server_->url("/downloads/Zentrova.AppImage") +
                   R"(","signature":")" + signature + R"("})";
  RecordingHost host;
  auto p = plugin();
  const auto rid = check(*p, host);
  auto out = call(*p, host, "download_and_install", {{"rid", rid}, {"onEvent", "__CHANNEL__:2"}});
  // A failed start must answer the page with an error, unlike a successful start, which leaves the
  // call unsettled.
  ASSERT_TRUE(out.settled);
  EXPECT_FALSE(out.ok);
  // rfind from position 0 tests only the fixed prefix; the rest of the message is the launch
  // error.
  EXPECT_EQ(out.value.as_string().subview().rfind("failed to start the installer: ", 0), 0u) << json::serialize(out.value);
  EXPECT_FALSE(host.exit_status().has_value());
  EXPECT_TRUE(fs::is_empty(temp_.path()));
}

TEST_F(UpdaterPluginTest, BadArgumentsAreRefused) {
  RecordingHost host;
  auto p = plugin();
  // check runs first so that a real update rid exists for the install case.
  const auto rid = check(*p, host);
  struct Case {
    const char* operation;
    json::object args;
    const char* error;
  };
  const Case cases[] = {
      {"check", {{"headers", "X: y"}}, "invalid args `headers` for command `check`: expected a list of name/value pairs"},
      {"check", {{"timeout", -5}}, "invalid args `timeout` for command `check`: expected milliseconds"},
      {"check", {{"allowDowngrades", "yes"}}, "invalid args `allowDowngrades` for command `check`: expected a boolean"},
      {"check", {{"headers", json::array{json::array{"Bad\r\nHeader", "x"}}}}, "invalid args `headers` for command `check`: a header name or value is not allowed"},
      {"check", {{"headers", json::object{{"X-Ok", "a\nInjected: b"}}}}, "invalid args `headers` for command `check`: a header name or value is not allowed"},
      {"download", {}, "invalid args `rid` for command `download`: expected a resource id"},
      {"download", {{"rid", 999}}, "no update is kept under resource id 999"},
      {"install", {{"updateRid", rid}, {"bytesRid", rid}}, "no downloaded installer is kept under resource id 1"},
  };
  for (const auto& c : cases) {
    auto out = call(*p, host, c.operation, c.args);
    EXPECT_FALSE(out.ok) << c.operation;
    EXPECT_EQ(out.value, c.error) << c.operation;
  }
  EXPECT_FALSE(host.exit_status().has_value());
}

TEST_F(UpdaterPluginTest, PageTargetAndCompiledInEndpoint) {
  RecordingHost host;
  // A target supplied by the page replaces the configured platform keys, so asking for one the
  // manifest lacks fails the check.
  auto out = call(*plugin(), host, "check", {{"target", "windows-x86_64"}});
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.value, "the platform `windows-x86_64` was not found in the response `platforms` object");

  AppInfo app;
  app.product_name = "Zentrova";
  app.version = "1.2.2";
  app.service_origin = "https://example.test:8443";
  // shipped_plugin_options builds options from app info alone: the endpoint is the service origin
  // plus "/downloads/latest.json", the public key is set, and no extra certificate trust is added.
  PluginOptions shipped = shipped_plugin_options(app);
  EXPECT_EQ(shipped.config.endpoints, std::vector<std::string>{"https://example.test:8443/downloads/latest.json"});
  EXPECT_EQ(shipped.config.os, "linux");
  EXPECT_EQ(shipped.config.install_mode, InstallMode::passive);
  EXPECT_FALSE(shipped.config.public_key.empty());
  EXPECT_FALSE(shipped.trust.has_value());
}

}  // namespace
}  // namespace ztv::updater
