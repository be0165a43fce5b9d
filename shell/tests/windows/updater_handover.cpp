// Drives the updater plugin as the shell's page would, on Windows (under Wine here): check the
// local service, download and verify the offered installer over WinHTTP, start it through the
// shell's "open" verb with the passive switches and end the program with status 0.
//   updater_handover.exe <origin> <public-key-file> <trusted-cert.pem> <origin-not-trusted>
// Prints what happened, one line each; any step that goes otherwise ends the program with 1.
#include "updater_plugin.h"

#include "support/minisign_fixture.h"
#include "support/recording_host.h"
#include "support/temp_dir.h"

#include <boost/json/serialize.hpp>

#include <cstdlib>
#include <iostream>
#include <string>

namespace {

using ztv::updater::PluginOptions;
using ztv::updater::testing::call;
using ztv::updater::testing::RecordingHost;

PluginOptions options_for(const std::string& origin, const std::string& key, const std::string& pem) {
  PluginOptions o;
  o.config.endpoints = {origin + "/downloads/latest.json"};
  o.config.public_key = key;
  o.config.install_mode = ztv::updater::InstallMode::passive;
  o.config.product_name = "Zentrova";
  o.config.current_version = "1.2.2";
  o.config.os = "windows";
  o.config.arch = "x86_64";
  o.config.installer_kind = "nsis";
  o.config.platform = ztv::updater::HostPlatform::windows;
  o.trust = ztv::updater::TlsTrust{"localhost", pem};
  std::error_code ec;
  o.temp_root = std::filesystem::temp_directory_path(ec);
  // The program's own arguments, handed on for the relaunch; one needs quoting.
  o.program_args = {"--from-update", "two words"};
  if (const char* root = std::getenv("SYSTEMROOT")) o.system_root = root;
  return o;
}

int fail(const std::string& what) {
  std::cout << "FAILED: " << what << std::endl;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return fail("usage: updater_handover <origin> <public-key-file> <cert.pem> <untrusted-origin>");
  const std::string key = ztv::updater::testing::base64_encode(ztv::updater::testing::read_text(argv[2]));
  const std::string pem = ztv::updater::testing::read_text(argv[3]);

  // The local certificate is trusted for its host name only: the same server under another name
  // is checked against the system's store and refused.
  {
    RecordingHost host;
    auto plugin = ztv::updater::make_updater_plugin(options_for(argv[4], key, pem));
    const auto refused = call(*plugin, host, "check", {});
    if (!refused.settled || refused.ok) return fail("a check through an untrusted name was not refused");
    std::cout << "untrusted name refused: " << boost::json::serialize(refused.value) << std::endl;
  }

  RecordingHost host;
  auto plugin = ztv::updater::make_updater_plugin(options_for(argv[1], key, pem));
  const auto checked = call(*plugin, host, "check", {});
  if (!checked.settled || !checked.ok || !checked.value.is_object()) {
    return fail("check: " + boost::json::serialize(checked.value));
  }
  const auto& record = checked.value.as_object();
  std::cout << "update offered: " << boost::json::serialize(record.at("version")) << std::endl;

  const auto installed = call(*plugin, host, "download_and_install",
                              {{"rid", record.at("rid")}, {"onEvent", "__CHANNEL__:7"}});
  if (installed.settled) return fail("download_and_install: " + boost::json::serialize(installed.value));
  std::size_t progress = 0;
  for (const auto& [id, message] : host.callbacks()) {
    const auto* event = message.as_object().if_contains("message");
    if (event == nullptr) continue;
    const auto& name = event->as_object().at("event").as_string();
    if (name == "Progress") {
      ++progress;
      continue;
    }
    std::cout << "event: " << boost::json::serialize(*event) << std::endl;
  }
  std::cout << "progress events: " << progress << std::endl;
  if (host.exit_status() != 0) return fail("the program was not ended for the installer");
  std::cout << "handed over: exit 0" << std::endl;
  return 0;
}
