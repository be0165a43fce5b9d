// The release manifest (`latest.json`) as the updater reads it, and the choice of the installer
// entry for this platform.
//   auto m = parse_manifest(body); auto r = m ? select_release(*m, targets, false) : ...;
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "result.h"
#include "semver.h"

namespace ztv::updater {

// One installer of a release: where to fetch it and its minisign signature file (Base64).
// A field the manifest left out stays empty and is reported when the entry is chosen.
struct PlatformEntry {
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

// A parsed manifest. `raw` is the object exactly as received, handed back to the page.
struct Manifest {
  Version version;
  std::string version_text;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // Present when the manifest has a `platforms` object; otherwise the top-level entry serves
  // every target.
  std::optional<std::map<std::string, PlatformEntry>> platforms;
  PlatformEntry top_level;
  boost::json::object raw;
};

// The installer entry chosen for this program.
struct ReleaseEntry {
  std::string target;  // empty when the manifest's top-level entry was used
  std::string url;
  std::string signature;
};

// Parses a manifest body. Every failure reads "failed to deserialize update response: <why>".
[[nodiscard]] Result<Manifest> parse_manifest(std::string_view body);

// The target names tried in order: `<os>-<arch>-<kind>` when the installer kind is known,
// then `<os>-<arch>`.
[[nodiscard]] std::vector<std::string> default_targets(std::string_view os, std::string_view arch,
                                                       std::string_view installer_kind);

// Takes the first target present in `platforms`. `page_target` says the page named the single
// target itself, which changes only the failure text.
[[nodiscard]] Result<ReleaseEntry> select_release(const Manifest& manifest,
                                                  const std::vector<std::string>& targets,
                                                  bool page_target);

// Whether `offered` should replace `running`: strictly newer, or merely different when the page
// allows downgrades.
[[nodiscard]] bool is_update(const Version& running, const Version& offered, bool allow_downgrades);

}  // namespace ztv::updater
