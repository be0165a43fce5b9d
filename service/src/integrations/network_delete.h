// Removing a published post from its network, for the networks that let an app do that.
//   if (can_delete_published("mastodon")) auto done = delete_published("mastodon", http, endpoints, creds, id);
// `external_id` is what publishing returned: a Mastodon status id, a Bluesky at:// record address,
// a Discord message id, a Reddit "t3_…" name. A post already gone counts as deleted.
#pragma once

#include <string>
#include <string_view>

#include "http_client.h"
#include "networks.h"
#include "result.h"

namespace ztv::integrations {

[[nodiscard]] bool can_delete_published(std::string_view platform);

[[nodiscard]] Status delete_published(std::string_view platform, const HttpClient& http, const NetworkEndpoints& endpoints,
                                      const Credentials& credentials, const std::string& external_id);

}  // namespace ztv::integrations
