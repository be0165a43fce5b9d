/*
 * Turns a brand row into what the AI prompts use. find_voice reads the brand within a known
 * workspace and flattens its profile into "key: value" lines. require_brand first finds the
 * brand's workspace from its id, checks the caller's membership and rank there, and only then
 * calls find_voice.
 */
#include "api/ai/voice.h"

#include <boost/json.hpp>

#include "api/brands/brand_record.h"
#include "core/errors.h"
#include "core/json_util.h"
#include "core/services.h"

namespace ztv::ai {
namespace json = boost::json;

std::optional<BrandVoice> find_voice(store::Db& db, std::int64_t workspace_id, std::int64_t brand_id) {
  auto row = api::brands_detail::find_brand(db, workspace_id, brand_id);
  if (!row) return std::nullopt;
  BrandVoice v;
  v.id = brand_id;
  v.workspace_id = workspace_id;
  v.name = row->text("name");
  auto data = core::parse_object(row->text("data"));
  if (auto* c = data.if_contains("accent_color"); c && c->is_string()) v.accent = std::string(c->as_string());
  auto profile = api::brands_detail::profile_json(*row);
  if (profile.is_object()) {
    for (const auto& [k, val] : profile.as_object()) {
      std::string text;
      if (val.is_string()) text = std::string(val.as_string());
      else if (val.is_array() && !val.as_array().empty()) text = json::serialize(val);
      // Profile entries that are empty or longer than 1500 bytes are skipped, and arrays are
      // written out as JSON text. For example, key "tone" with value "warm" adds "tone: warm\n".
      if (text.empty() || text.size() > 1500) continue;
      v.profile += std::string(k) + ": " + text + "\n";
    }
  }
  return v;
}

BrandVoice require_brand(Context& ctx, std::int64_t brand_id, int rank) {
  auto row = ctx.svc.store.query_one("SELECT workspace_id FROM brands WHERE id = ?", {brand_id});
  // A missing brand and a brand in a workspace the caller does not belong to get the same 404. Too
  // low a rank answers forbidden.
  if (!row) not_found("Brand not found.");
  auto m = core::find_membership(ctx.svc.store, row->integer("workspace_id"), core::require_user(ctx).id);
  if (!m) not_found("Brand not found.");
  if (m->rank < rank) forbidden();
  auto v = find_voice(ctx.svc.store, m->workspace_id, brand_id);
  if (!v) not_found("Brand not found.");
  return *v;
}

}  // namespace ztv::ai
