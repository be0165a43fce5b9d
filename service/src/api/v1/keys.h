// Workspace API keys: issuing, listing and revoking them (the settings' API keys card), and
// recognising one on a public API request.
//
// A key is "ztv_" + 256 random bits. The store keeps its visible `prefix` and a keyed BLAKE2b hash
// (the key derived from the service secret), so checking a key costs one hash and one indexed
// read, never a password hash. The full key is answered once, by the request that creates it.
//
//   auto scope = authenticate_key(ctx);        // 401 / 429, or the key's workspace
//   scope.workspace_id, scope.user_id …
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/services.h"
#include "http/router.h"
#include "store/migrations.h"

namespace ztv::api::v1 {

inline constexpr std::string_view kKeyPrefix = "ztv_";

[[nodiscard]] store::MigrationSet key_tables();

// The caller of a public API request: a live key and the workspace it belongs to. Posts made
// through it are written in the name of the member who created the key.
struct KeyScope {
  std::int64_t key_id = 0;
  std::int64_t workspace_id = 0;
  std::int64_t user_id = 0;
  std::string prefix;
  std::string label;
};

// The key sent with the request: `X-API-Key`, else `Authorization: Bearer`, else `?key=` when
// `allow_query` (the connector address carries it there). Empty when none was sent.
[[nodiscard]] std::string presented_key(const Context& ctx, bool allow_query);

// Checks the presented key: 401 when missing, malformed, unknown or revoked; 429 with Retry-After
// when this address sent too many bad keys lately. Notes the key's use at most once a minute.
[[nodiscard]] KeyScope authenticate_key(Context& ctx, std::string_view key);

// A fresh key and the hash the store keeps of it (exposed for tests).
[[nodiscard]] std::string new_key();
[[nodiscard]] std::string key_hash(const core::SecretBox& secrets, std::string_view key);

void register_key_routes(http::Router& router, core::Services& services);

}  // namespace ztv::api::v1
