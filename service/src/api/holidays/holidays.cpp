/*
 * Answers POST /api/ai/holiday-caption with one AI-written caption for a special day. The handler
 * validates the body and builds a prompt from an optional brand brief, the day, idea, hashtags,
 * network limit and tone. It asks the configured AI provider for a JSON object holding a caption
 * and fits the result to the network's character limit. The Outside settings are built once at
 * route registration and shared by every request.
 */
#include "api/holidays/holidays.h"

#include <boost/json/parse.hpp>

#include "api/accounts/outside.h"
#include "api/brands/brand_record.h"
#include "api/posts/networks.h"
#include "core/auth.h"
#include "core/errors.h"
#include "core/json_body.h"
#include "core/json_util.h"
#include "integrations/ai_provider.h"

namespace ztv::api {
namespace {

namespace json = boost::json;
using http::Response;
using OutsidePtr = std::shared_ptr<const Outside>;

// Allowed tones; optional_choice refuses any other value, and an absent tone becomes "friendly".
const std::vector<std::string> kTones = {"friendly", "professional", "witty", "inspirational", "playful"};

// Returns an empty string for a non-object, a missing key or a non-string value; brand_brief then
// skips that line.
std::string text_in(const json::value& v, const char* key) {
  if (!v.is_object()) return "";
  auto* x = v.as_object().if_contains(key);
  return x && x->is_string() ? std::string(x->as_string()) : std::string();
}

// What the model is told about the brand: its name, description and the analysed profile.
std::string brand_brief(store::Db& db, std::int64_t ws, std::int64_t brand_id) {
  auto row = brands_detail::find_brand(db, ws, brand_id);
  if (!row) not_found("Brand not found.");
  auto data = core::parse_object(row->text("data"));
  auto profile = brands_detail::profile_json(*row);
  std::string brief = "Brand: " + row->text("name") + "\n";
  // Adds a line only when the value is not blank after trimming, and caps it at 600 characters of
  // the untrimmed text, counted in bytes as substr counts.
  auto add = [&](const char* label, const std::string& value) {
    if (!core::trim(value).empty()) brief += std::string(label) + ": " + value.substr(0, 600) + "\n";
  };
  add("Description", text_in(json::value(data), "description"));
  add("Industry", text_in(profile, "industry"));
  add("Audience", text_in(profile, "audience"));
  add("Voice", text_in(profile, "tone"));
  return brief;
}

// Any signed-in user can call it, but the workspace must grant contributor rank. A brand_id
// outside that workspace fails as not found inside brand_brief.
Response holiday_caption(Context& ctx, const OutsidePtr& out) {
  (void)core::require_user(ctx);
  auto body = core::JsonBody::parse(ctx);
  auto m = core::require_workspace(ctx, body.integer("workspace_id", {.min = 1}), core::Rank::contributor);
  auto holiday = body.text("holiday", {.max = 120, .min = 1});
  auto idea = body.optional_text("idea", {.max = 600}).value_or("");
  auto tone = body.optional_choice("tone", kTones).value_or("friendly");
  std::string platform = "instagram";
  // The platform is lowercased before lookup, so "Instagram" finds the same rules; an empty value
  // keeps instagram.
  if (auto p = body.optional_text("platform", {.max = 40}); p && !p->empty()) platform = core::lower(*p);
  const auto* rules = posts::find_network(platform);
  if (!rules) invalid("platform", "\"" + platform + "\" is not a network Zentrova can post to.");
  std::string tags;
  if (const auto* list = body.optional_array("tags", 30)) {
    for (std::size_t i = 0; i < list->size(); ++i) {
      auto tag = core::check_text((*list)[i], "tags[" + std::to_string(i) + "]", {.max = 60});
      while (!tag.empty() && tag.front() == '#') tag.erase(tag.begin());
      if (!tag.empty()) tags += (tags.empty() ? "#" : " #") + tag;
    }
  }
  std::string brief;
  if (auto brand = body.optional_integer("brand_id", {.min = 1})) brief = brand_brief(ctx.svc.store, m.workspace_id, *brand);

  auto ai = integrations::make_ai_provider(out->settings.ai, out->http());
  // With no configured provider the request ends here, before anything is sent to a model.
  if (!ai) unavailable(integrations::ai_not_configured().message);
  const auto limit = std::to_string(rules->max_chars);
  // The schema asks for an object holding only a string caption, so the answer can be read with a
  // plain JSON parse.
  json::object schema{{"type", "object"},
                      {"properties", json::object{{"caption", json::object{{"type", "string"}}}}},
                      {"required", json::array{"caption"}},
                      {"additionalProperties", false}};
  std::string user = brief + "Day: " + holiday + "\n";
  if (!idea.empty()) user += "Posting idea: " + idea + "\n";
  if (!tags.empty()) user += "Hashtags to end with: " + tags + "\n";
  user += "Network: " + std::string(rules->label) + " (at most " + limit + " characters)\nTone: " + tone + "\n";
  auto answer = ai->complete(
      {{"system",
        "You write social media posts for brands marking special days. Write one ready-to-post caption for the day in "
        "the brand's voice and the asked tone: an opening line, one or two short sentences tying the day to the brand, "
        "a call to action, then the hashtags. No quotation marks around it, no explanations."},
       {"user", user}},
      schema, "holiday_caption");
  if (!answer) unavailable(answer.error().message);
  boost::system::error_code ec;
  auto parsed = boost::json::parse(answer.value(), ec);
  // Unparseable JSON and a missing or blank caption both end as the 502 below.
  std::string caption = ec ? std::string() : core::trim(text_in(parsed, "caption"));
  if (caption.empty()) fail(502, "The AI provider gave no caption back. Try again in a moment.");
  // fit_caption applies the network's max_chars, which the model was only asked to respect.
  return Response::json(json::object{{"caption", posts::fit_caption(caption, rules->max_chars)}});
}

}  // namespace

void register_holidays_routes(http::Router& r, core::Services& svc) {
  OutsidePtr out = Outside::make(svc.config);
  r.post("/api/ai/holiday-caption", [out](Context& ctx) { return holiday_caption(ctx, out); });
}

}  // namespace ztv::api
