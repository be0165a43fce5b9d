// The update flow without the page: check the release manifest, download and verify the
// installer, and stage it with its command line. The plugin wraps these in page commands.
//   auto found = check_for_update(config, {}, http);
//   if (found && *found) { auto bytes = download_update(**found, config, {}, events, http); ... }
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "http_client.h"
#include "install_command.h"
#include "installer.h"
#include "manifest.h"
#include "result.h"

namespace ztv::updater {

// Everything the updater knows about itself and the running program.
struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string public_key;  // Base64 of the release key's minisign public-key file
  InstallMode install_mode = InstallMode::passive;
  std::string product_name;
  std::string current_version;
  std::string os;              // target name parts: "windows", "linux"
  std::string arch;            // "x86_64"
  std::string installer_kind;  // marked at packaging time; empty when unknown
  HostPlatform platform = HostPlatform::gnu_linux;
};

// The page's options of a check.
struct CheckOptions {
  HeaderList headers;
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::string> proxy;
  std::optional<std::string> target;
  bool allow_downgrades = false;
};

// A found update: the manifest and the entry chosen for this program.
struct Update {
  std::string current_version;
  Manifest manifest;
  ReleaseEntry entry;
  std::optional<std::string> proxy;  // the check's proxy, reused for the download
};

// The page's options of a download.
struct DownloadOptions {
  HeaderList headers;
  std::optional<std::chrono::milliseconds> timeout;
};

// Progress of a download, reported in this order: started once, progress per piece, finished.
struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> progress;
  std::function<void()> finished;
};

using Bytes = std::vector<std::uint8_t>;

// The User-Agent of the updater's requests.
[[nodiscard]] std::string updater_user_agent(std::string_view version);

// The endpoint with `{{current_version}}`, `{{target}}`, `{{arch}}` and `{{bundle_type}}` (also
// percent-encoded) replaced.
[[nodiscard]] std::string expand_endpoint(std::string_view endpoint, const UpdaterConfig& config);

// No update (204, or not newer) is an empty optional, not an error.
[[nodiscard]] Result<std::optional<Update>> check_for_update(const UpdaterConfig& config,
                                                             const CheckOptions& options,
                                                             const HttpClient& http);

// Downloads into memory and verifies against the configured key; only verified bytes come back.
[[nodiscard]] Result<Bytes> download_update(const Update& update, const UpdaterConfig& config,
                                            const DownloadOptions& options,
                                            const DownloadEvents& events, const HttpClient& http);

// Writes the verified installer into a new temporary folder under `temp_root` and builds the
// command that starts it. `system_root` is the Windows folder (for msiexec).
[[nodiscard]] Result<LaunchCommand> prepare_install(const Update& update, const UpdaterConfig& config,
                                                    std::span<const std::uint8_t> bytes,
                                                    const std::filesystem::path& temp_root,
                                                    std::span<const std::string> program_args,
                                                    std::string_view system_root);

// Download, verify and stage in one go; nothing reaches the disk unless the signature holds.
[[nodiscard]] Result<LaunchCommand> download_and_prepare(const Update& update,
                                                         const UpdaterConfig& config,
                                                         const DownloadOptions& options,
                                                         const DownloadEvents& events,
                                                         const HttpClient& http,
                                                         const std::filesystem::path& temp_root,
                                                         std::span<const std::string> program_args,
                                                         std::string_view system_root);

}  // namespace ztv::updater
