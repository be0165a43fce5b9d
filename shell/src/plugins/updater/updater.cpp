/*
 * Runs the update flow in stages that each take the previous one's result. check_for_update
 * fetches a release manifest from the endpoints in order and picks the entry for this program.
 * download_update streams that entry's installer into memory and verifies its signature against
 * the configured key. prepare_install writes the bytes to disk and builds the launch command, and
 * download_and_prepare chains the last two so staging only sees verified bytes. All network access
 * goes through the passed HttpClient, and nothing here keeps state between calls.
 */
#include "updater.h"

#include <algorithm>
#include <cctype>

#include "minisign.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace ztv::updater {
namespace {

// Caps the up-front reservation at 1 GiB, so a huge or false Content-Length cannot make reserve
// allocate without limit. The vector still grows past this as data arrives.
constexpr std::size_t kMaxReserve = std::size_t{1} << 30;

// ASCII case-insensitive prefix test that is false whenever s is shorter than prefix. The casts to
// unsigned char keep tolower defined for bytes above 127.
bool starts_with_ci(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), s.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

// Replaces each case-insensitive occurrence left to right, then jumps past the inserted text, so a
// replacement that itself contains from is not expanded again. Example: "{{ARCH}}/x" with from
// "{{arch}}" and to "x86_64" becomes "x86_64/x".
void replace_all_ci(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t pos = 0; pos + from.size() <= s.size();) {
    if (starts_with_ci(std::string_view(s).substr(pos), from)) {
      s.replace(pos, from.size(), to);
      pos += to.size();
    } else {
      ++pos;
    }
  }
}

// Any 2xx status counts as success; check_for_update tests for 204 separately before calling this.
bool success(long status) { return status >= 200 && status <= 299; }

// Installers run to hundreds of megabytes: backing the buffer with huge pages saves most of the
// page faults of filling it, which otherwise cost more than the download's own work.
void prefer_huge_pages(Bytes& bytes) {
#ifdef __linux__
  constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
  // Rounds the buffer start up and its capacity end down to 2 MiB boundaries. Example: data at
  // 0x1234000 with 6 MiB capacity gives first 0x1400000 and last 0x1800000, so two whole pages are
  // advised.
  const std::uintptr_t first = (begin + huge - 1) & ~(huge - 1);
  const std::uintptr_t last = (begin + bytes.capacity()) & ~(huge - 1);
  // Skips the call when no whole aligned page fits inside the buffer. The madvise result is
  // ignored, so a failure only loses the speed-up.
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)bytes;
#endif
}

}  // namespace

std::string updater_user_agent(std::string_view version) {
  return "zentrova-updater/" + std::string(version);
}

// Each of the four names is substituted in both its literal {{name}} spelling and its
// %7B%7Bname%7D%7D spelling, and the match ignores case. An empty installer_kind is sent as
// "unknown".
std::string expand_endpoint(std::string_view endpoint, const UpdaterConfig& config) {
  std::string out(endpoint);
  const std::pair<std::string_view, std::string_view> values[] = {
      {"current_version", config.current_version},
      {"target", config.os},
      {"arch", config.arch},
      {"bundle_type", config.installer_kind.empty() ? std::string_view("unknown")
                                                    : std::string_view(config.installer_kind)},
  };
  for (const auto& [name, value] : values) {
    const std::string key(name);
    replace_all_ci(out, "{{" + key + "}}", value);
    replace_all_ci(out, "%7B%7B" + key + "%7D%7D", value);
  }
  return out;
}

Result<std::optional<Update>> check_for_update(const UpdaterConfig& config,
                                               const CheckOptions& options,
                                               const HttpClient& http) {
  // All endpoints are checked for https before any request is made. One insecure entry therefore
  // rejects the whole list, even when an earlier entry would have answered.
  if (config.endpoints.empty()) return fail("Updater does not have any endpoints set.");
  for (const auto& endpoint : config.endpoints) {
    if (!starts_with_ci(endpoint, "https://")) {
      return fail("The configured updater endpoint must use a secure protocol like `https`.");
    }
  }
  // The current version is parsed once, up front, so a bad value fails before any network traffic.
  auto current = Version::parse(config.current_version);
  if (!current) return fail("invalid current version: " + current.error());

  // Endpoints are tried in order. A transport failure or a status outside 2xx moves on to the next
  // one. A 204, a manifest that fails to parse, or a release that is not newer ends the search at
  // this endpoint.
  for (const auto& endpoint : config.endpoints) {
    HttpRequest request{expand_endpoint(endpoint, config), "application/json", options.headers,
                        options.timeout, options.proxy, true};
    auto response = http.get(request);
    if (!response) continue;
    if (response->status == 204) return std::optional<Update>{};
    if (!success(response->status)) continue;

    auto manifest = parse_manifest(response->body);
    if (!manifest) return manifest.take_error();
    if (!is_update(*current, manifest->version, options.allow_downgrades)) {
      return std::optional<Update>{};
    }
    // A target given by the page replaces the default target list, and page_target tells
    // select_release where the list came from.
    const bool page_target = options.target.has_value();
    const std::vector<std::string> targets =
        page_target ? std::vector<std::string>{*options.target}
                    : default_targets(config.os, config.arch, config.installer_kind);
    auto entry = select_release(*manifest, targets, page_target);
    if (!entry) return entry.take_error();
    // The check's proxy is carried in the Update so the download goes through the same proxy.
    return std::optional<Update>(
        Update{config.current_version, std::move(*manifest), std::move(*entry), options.proxy});
  }
  // Reached only when every endpoint either failed at the transport level or answered outside 2xx.
  return fail("Could not fetch a valid release JSON from the remote");
}

Result<Bytes> download_update(const Update& update, const UpdaterConfig& config,
                              const DownloadOptions& options, const DownloadEvents& events,
                              const HttpClient& http) {
  Bytes bytes;
  // A prehashed signature lets the digest be computed while the bytes arrive.
  const bool prehashed = signature_is_prehashed(update.entry.signature);
  Blake2bHasher hasher;
  std::optional<long> refused_status;

  // Runs once with the status and optional length before any data arrives; returning false stops
  // the transfer. The refused status is recorded here and checked after stream returns, because a
  // refusal does not make stream itself report an error.
  HeadersHandler on_headers = [&](long status, std::optional<std::uint64_t> length) {
    if (!success(status)) {
      refused_status = status;
      return false;
    }
    if (length) {
      bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*length, kMaxReserve)));
      // Called after reserve, because the advised range is computed from the new capacity.
      prefer_huge_pages(bytes);
    }
    if (events.started) events.started(length);
    return true;
  };
  // Appends each piece as it arrives. The hasher is fed only for a prehashed signature; otherwise
  // verification reads the whole buffer at the end.
  DataHandler on_data = [&](std::span<const std::uint8_t> piece) {
    bytes.insert(bytes.end(), piece.begin(), piece.end());
    if (prehashed) hasher.update(piece);
    if (events.progress) events.progress(piece.size());
    return true;
  };
  HttpRequest request{update.entry.url, "application/octet-stream", options.headers,
                      options.timeout, update.proxy, false};
  auto status = http.stream(request, on_headers, on_data);
  if (!status) return status.take_error();
  if (refused_status) {
    return fail("Download request failed with status: " + std::to_string(*refused_status));
  }
  // The finished event fires before verification, so a page can see Finished and still receive a
  // rejection.
  if (events.finished) events.finished();

  Blake2b512 digest{};
  if (prehashed) digest = hasher.finish();
  // The precomputed digest is passed only when hashing ran during the download; otherwise the
  // pointer is nullptr.
  auto verified = verify_installer(config.public_key, update.entry.signature, bytes,
                                   prehashed ? &digest : nullptr);
  if (!verified) return verified.take_error();
  return bytes;
}

Result<LaunchCommand> prepare_install(const Update& update, const UpdaterConfig& config,
                                      std::span<const std::uint8_t> bytes,
                                      const std::filesystem::path& temp_root,
                                      std::span<const std::string> program_args,
                                      std::string_view system_root) {
  auto staged = stage_installer(bytes, config.platform, config.product_name,
                                update.manifest.version_text, temp_root);
  if (!staged) return staged.take_error();
  const std::string path = staged->installer.string();
  switch (staged->type) {
    case InstallerType::exe:
      return exe_command(path, config.install_mode, program_args, {});
    case InstallerType::msi:
      return msi_command(system_root, path, config.install_mode, program_args, {});
    case InstallerType::appimage:
      return appimage_command(path, program_args);
  }
  // Reached only if staged->type holds a value outside the three handled enumerators.
  return fail("invalid updater binary format");
}

}  // namespace ztv::updater

namespace ztv::updater {

Result<LaunchCommand> download_and_prepare(const Update& update, const UpdaterConfig& config,
                                           const DownloadOptions& options,
                                           const DownloadEvents& events, const HttpClient& http,
                                           const std::filesystem::path& temp_root,
                                           std::span<const std::string> program_args,
                                           std::string_view system_root) {
  auto bytes = download_update(update, config, options, events, http);
  if (!bytes) return bytes.take_error();
  return prepare_install(update, config, *bytes, temp_root, program_args, system_root);
}

}  // namespace ztv::updater
