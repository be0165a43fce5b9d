// Benchmark driver: checks the release manifest, then downloads and verifies the installer the
// way the shell's updater does, and reports the bytes and the peak memory growth as JSON.
//   download_verify https://localhost:18310/downloads/latest.json PUBKEY_B64_FILE CERT_PEM
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "updater.h"

namespace {

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
long long status_bytes(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) {
      std::istringstream fields(line.substr(field.size() + 1));
      long long kib = 0;
      fields >> kib;
      return kib * 1024;
    }
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ztv::updater;
  if (argc != 4) {
    std::cerr << "usage: download_verify ENDPOINT PUBKEY_B64_FILE CERT_PEM\n";
    return 2;
  }
  UpdaterConfig config;
  config.endpoints = {argv[1]};
  config.public_key = read_file(argv[2]);
  while (!config.public_key.empty() && std::isspace(static_cast<unsigned char>(config.public_key.back()))) {
    config.public_key.pop_back();
  }
  config.product_name = "Zentrova";
  config.current_version = "1.2.2";
  config.os = "linux";
  config.arch = "x86_64";
  config.installer_kind = "appimage";
  const HttpClient http(TlsTrust{"localhost", read_file(argv[3])}, updater_user_agent("1.2.2"));

  auto found = check_for_update(config, {}, http);
  if (!found || !found->has_value()) {
    std::cerr << "check: " << (found ? "no update" : found.error()) << "\n";
    return 1;
  }
  const long long before = status_bytes("VmRSS");
  auto bytes = download_update(**found, config, {}, {}, http);
  const long long peak = status_bytes("VmHWM");
  if (!bytes) {
    std::cerr << "download: " << bytes.error() << "\n";
    return 1;
  }
  std::cout << "{\"bytes\":" << bytes->size() << ",\"rss_before\":" << before << ",\"peak\":" << peak
            << ",\"growth\":" << (peak - before) << "}\n";
  return 0;
}
