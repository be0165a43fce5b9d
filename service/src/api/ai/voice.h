// A brand as the AI tools see it: its name, colour and voice (the analysed profile with the
// user's own voice instructions), read for a brand of a workspace the caller belongs to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/auth.h"
#include "core/context.h"

namespace ztv::ai {

struct BrandVoice {
  std::int64_t id = 0, workspace_id = 0;
  std::string name, accent;
  std::string profile;  // lines for a prompt ("Tone: …"); empty when the brand was never analysed
};

// The brand `brand_id` if the caller is a member of its workspace (at `rank`); 404 otherwise,
// so another workspace's brand looks like one that does not exist.
[[nodiscard]] BrandVoice require_brand(Context& ctx, std::int64_t brand_id, int rank = core::Rank::viewer);
// The brand within a known workspace; nullopt when it is not one of its brands.
[[nodiscard]] std::optional<BrandVoice> find_voice(store::Db& db, std::int64_t workspace_id, std::int64_t brand_id);

}  // namespace ztv::ai
