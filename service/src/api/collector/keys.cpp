/*
 * Issues, looks up and checks collector site keys stored in collector_keys. key_for reuses an
 * owner's active key or inserts a new one from new_site_key. records accepts the configured own
 * key or any active stored key.
 */
#include "api/collector/keys.h"

#include <sodium.h>

namespace ztv::api::collector {

// Twelve random bytes become 24 hex digits after the "ztv_" prefix, 28 characters in all.
std::string new_site_key() {
  unsigned char bytes[12];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return std::string("ztv_") + hex;
}

std::optional<std::string> active_key(store::Db& db, std::string_view owner_kind, std::int64_t owner_id) {
  auto row = db.query_one("SELECT site_key FROM collector_keys WHERE owner_kind = ? AND owner_id = ? AND active = 1",
                          {std::string(owner_kind), owner_id});
  if (!row) return std::nullopt;
  return row->text(0);
}

std::string key_for(store::Db& db, std::int64_t workspace_id, std::string_view owner_kind, std::int64_t owner_id,
                    const std::string& now) {
  // Checks before inserting; the partial unique index on active keys per owner rejects a second
  // active row for the same owner.
  if (auto key = active_key(db, owner_kind, owner_id)) return *key;
  auto key = new_site_key();
  db.exec("INSERT INTO collector_keys (site_key, workspace_id, owner_kind, owner_id, active, created_at)"
          " VALUES (?, ?, ?, ?, 1, ?)",
          {key, workspace_id, std::string(owner_kind), owner_id, now});
  return key;
}

// Falls back to a built-in key when the site_key setting is absent.
std::string own_site_key(const core::Config& config) {
  return config.setting("site_key").value_or("ztv_5f3c9a1e7b2d4c6a8e0f1b3d");
}

bool records(store::Db& db, const core::Config& config, std::string_view key) {
  if (key.empty()) return false;
  // The own key is accepted without a store lookup.
  if (key == own_site_key(config)) return true;
  return db.scalar("SELECT COUNT(*) FROM collector_keys WHERE site_key = ? AND active = 1", {std::string(key)}) > 0;
}

}  // namespace ztv::api::collector
