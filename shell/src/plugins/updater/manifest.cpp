/*
 * Parses a release manifest into Manifest and chooses the installer entry for this program.
 * parse_manifest keeps the received object in `raw` and reads every field out of it, checking
 * types; each failure carries the common "failed to deserialize update response:" prefix.
 * select_release then uses the `platforms` table when the manifest had one, trying targets in
 * order, and otherwise the top-level url and signature. is_update compares the manifest's version
 * with the running one.
 */
#include "manifest.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "rfc3339.h"

namespace ztv::updater {
namespace {

namespace json = boost::json;

Error deserialize_error(const std::string& why) {
  return fail("failed to deserialize update response: " + why);
}

// Reads an optional text field: absent and null are both "not given"; any other type is an error.
Result<std::optional<std::string>> optional_text(const json::object& obj, std::string_view key) {
  const json::value* v = obj.if_contains(key);
  if (v == nullptr || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) {
    return fail("invalid type for `" + std::string(key) + "`, expected a string");
  }
  return std::optional<std::string>(std::string(v->get_string()));
}

// Used both for each `platforms` value and for the top-level object; a missing url or signature is
// not an error here, only when select_release picks the entry.
Result<PlatformEntry> read_entry(const json::object& obj) {
  PlatformEntry entry;
  auto url = optional_text(obj, "url");
  if (!url) return url.take_error();
  auto signature = optional_text(obj, "signature");
  if (!signature) return signature.take_error();
  entry.url = std::move(*url);
  entry.signature = std::move(*signature);
  return entry;
}

std::string join_targets(const std::vector<std::string>& targets) {
  std::string out;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (i != 0) out += ", ";
    out += "`" + targets[i] + "`";
  }
  return out;
}

}  // namespace

Result<Manifest> parse_manifest(std::string_view body) {
  boost::system::error_code ec;
  json::value doc = json::parse(body, ec);
  if (ec) return deserialize_error(ec.message());
  if (!doc.is_object()) return deserialize_error("expected a JSON object");
  Manifest m;
  // From here all fields are read from `m.raw`, so the object handed back to the page is exactly
  // the one validated.
  m.raw = std::move(doc.as_object());

  // Unlike the other fields, `version` is required, must be a string and must parse as a Version;
  // the text is kept as received.
  const json::value* version = m.raw.if_contains("version");
  if (version == nullptr) return deserialize_error("missing field `version`");
  if (!version->is_string()) return deserialize_error("invalid type for `version`, expected a string");
  m.version_text = std::string(version->get_string());
  auto parsed = Version::parse(m.version_text);
  if (!parsed) return deserialize_error("invalid value for `version`: " + parsed.error());
  m.version = std::move(*parsed);

  auto notes = optional_text(m.raw, "notes");
  if (!notes) return deserialize_error(notes.error());
  m.notes = std::move(*notes);

  auto pub_date = optional_text(m.raw, "pub_date");
  if (!pub_date) return deserialize_error(pub_date.error());
  // The date is only checked for RFC 3339 form; the parsed time is discarded and the original text
  // stored.
  if (pub_date->has_value()) {
    auto t = parse_rfc3339(**pub_date);
    if (!t) return deserialize_error("invalid value for `pub_date`: " + t.error());
  }
  m.pub_date = std::move(*pub_date);

  const json::value* platforms = m.raw.if_contains("platforms");
  // An absent or null `platforms` leaves `m.platforms` empty so the top-level entry is used; an
  // empty object gives an empty table in which no target is ever found.
  if (platforms != nullptr && !platforms->is_null()) {
    if (!platforms->is_object()) {
      return deserialize_error("invalid type for `platforms`, expected an object");
    }
    std::map<std::string, PlatformEntry> table;
    for (const auto& [key, value] : platforms->get_object()) {
      if (!value.is_object()) {
        return deserialize_error("invalid type for `platforms." + std::string(key) +
                                 "`, expected an object");
      }
      auto entry = read_entry(value.get_object());
      if (!entry) return deserialize_error(entry.error());
      table.emplace(std::string(key), std::move(*entry));
    }
    m.platforms = std::move(table);
  }
  // The top-level fields are read even when `platforms` exists, so a wrongly typed top-level url
  // or signature fails the parse either way.
  auto top = read_entry(m.raw);
  if (!top) return deserialize_error(top.error());
  m.top_level = std::move(*top);
  return m;
}

// ("linux", "x86_64", "appimage") gives {"linux-x86_64-appimage", "linux-x86_64"}; an empty kind
// gives only {"linux-x86_64"}.
std::vector<std::string> default_targets(std::string_view os, std::string_view arch,
                                         std::string_view installer_kind) {
  std::string base = std::string(os) + "-" + std::string(arch);
  std::vector<std::string> out;
  if (!installer_kind.empty()) out.push_back(base + "-" + std::string(installer_kind));
  out.push_back(std::move(base));
  return out;
}

Result<ReleaseEntry> select_release(const Manifest& manifest,
                                    const std::vector<std::string>& targets, bool page_target) {
  const PlatformEntry* chosen = nullptr;
  std::string chosen_target;
  if (manifest.platforms) {
    // The order of `targets` is the priority: the first one present wins, even if a later one also
    // exists.
    for (const auto& target : targets) {
      if (auto it = manifest.platforms->find(target); it != manifest.platforms->end()) {
        chosen = &it->second;
        chosen_target = target;
        break;
      }
    }
    if (chosen == nullptr) {
      // With two targets `a` and `b` missing, the text reads "none of the platforms `a`, `b` were
      // found …".
      if (page_target && targets.size() == 1) {
        return fail("the platform `" + targets.front() +
                    "` was not found in the response `platforms` object");
      }
      return fail("none of the platforms " + join_targets(targets) +
                  " were found in the response `platforms` object");
    }
  } else {
    // `chosen_target` stays empty here, which marks a top-level choice in the result.
    chosen = &manifest.top_level;
  }
  if (!chosen->url) return fail("the `url` field was not set on the updater response");
  if (!chosen->signature) return fail("the `signature` field was not set on the updater response");
  return ReleaseEntry{chosen_target, *chosen->url, *chosen->signature};
}

bool is_update(const Version& running, const Version& offered, bool allow_downgrades) {
  // Running 1.2.0 and offered 1.1.0 gives false unless downgrades are allowed; equal versions
  // never count as an update.
  return allow_downgrades ? offered != running : offered > running;
}

}  // namespace ztv::updater
