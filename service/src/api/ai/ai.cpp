/*
 * Serves the composer's caption tools: each handler requires a signed-in user, parses the JSON
 * body, builds a prompt and calls ask, which returns the provider's JSON answer. The prompt may
 * start with the brand's voice from voice_lines and name the network through platform_words. ask
 * sends the prompt with a closed JSON schema and returns the parsed object tagged with the
 * provider's name. Each handler then filters that object before answering. register_ai_routes
 * builds one Outside and shares it with every route closure, so integration settings are read
 * once, at registration.
 */
#include "api/ai/ai.h"

#include <boost/json.hpp>

#include <algorithm>

#include "api/ai/voice.h"
#include "api/posts/networks.h"
#include "core/errors.h"
#include "core/json_body.h"
#include "core/config.h"
#include "core/services.h"
#include "integrations/ai_provider.h"
#include "integrations/settings.h"

namespace ztv::api {
namespace {

namespace json = boost::json;
using http::Response;

// The integration settings and the HTTP client every handler uses. The provider made in ask is
// built from settings and is handed the client by reference, so this struct must outlive every
// call.
struct Outside {
  integrations::IntegrationSettings settings;
  std::unique_ptr<integrations::HttpClient> http;
};
using OutsidePtr = std::shared_ptr<Outside>;

// Builds a closed object schema in which every listed property is required and no other key is
// allowed. For example, {{"caption", kString}} gives properties {caption: {type: string}} and
// required ["caption"].
json::object schema_of(std::initializer_list<std::pair<const char*, json::value>> props) {
  json::object p;
  json::array required;
  for (const auto& [k, v] : props) {
    p[k] = v;
    required.push_back(json::string(k));
  }
  return json::object{{"type", "object"}, {"properties", p}, {"required", required}, {"additionalProperties", false}};
}
// Reusable property schemas: kString is one string, and kStrings is an array of strings.
const json::value kString = json::object{{"type", "string"}};
const json::value kStrings = json::object{{"type", "array"}, {"items", json::object{{"type", "string"}}}};

// The brand's voice for the prompt, checked to be the caller's (404 otherwise).
std::string voice_lines(Context& ctx, const core::JsonBody& body) {
  // brand_id is optional. Without it the prompt has no voice lines and begins with the instruction
  // itself. With it, require_brand ends the request with a 404 for a brand outside the caller's
  // workspaces.
  auto id = body.optional_integer("brand_id", {.min = 1});
  if (!id) return {};
  auto v = ai::require_brand(ctx, *id);
  // Profile lines from find_voice each end in a newline, so the instruction that the caller
  // appends starts on a line of its own.
  return "Write for the brand " + v.name + ".\n" + (v.profile.empty() ? "" : "About the brand and its voice:\n" + v.profile);
}

// A known network becomes its label plus its length cap, such as "<label> (at most 280
// characters)". An unknown id is passed through as written, and an empty one becomes "social
// media".
std::string platform_words(const std::string& p) {
  auto* n = posts::find_network(p);
  if (!n) return p.empty() ? "social media" : p;
  return std::string(n->label) + " (at most " + std::to_string(n->max_chars) + " characters)";
}

json::object ask(const Outside& out, const std::string& system, const std::string& user, const json::object& schema,
                 const char* name) {
  // The provider is rebuilt from settings on every call. A null result means no AI provider is
  // configured, and unavailable turns that into a 503.
  auto ai = integrations::make_ai_provider(out.settings.ai, *out.http);
  if (!ai) unavailable(integrations::ai_not_configured().message);
  auto answer = ai->complete({{"system", system}, {"user", user}}, schema, name);
  if (!answer) unavailable(answer.error().message);
  boost::system::error_code ec;
  // The answer is parsed with an error code rather than exceptions, so malformed text, or JSON
  // that is not an object, becomes a readable 503.
  auto v = json::parse(answer.value(), ec);
  if (ec || !v.is_object()) unavailable("The AI provider gave an answer that could not be read. Try again.");
  // The object is copied so that "provider" can be added to it. Every handler echoes a["provider"]
  // back in its response.
  auto o = v.as_object();
  o["provider"] = ai->name();
  return o;
}

// Keeps only the non-empty string items, up to max. A missing key or a non-array value gives an
// empty vector. For example, if the model returns 12 hashtags for n = 10, only the first 10 usable
// ones are kept.
std::vector<std::string> strings(const json::object& o, const char* key, std::size_t max) {
  std::vector<std::string> out;
  if (auto* a = o.if_contains(key); a && a->is_array()) {
    for (const auto& s : a->as_array()) {
      if (s.is_string() && !s.as_string().empty() && out.size() < max) out.emplace_back(s.as_string());
    }
  }
  return out;
}

// Returns the trimmed string at key, or an empty string when the key is missing or not a string.
// Callers test for empty to detect a missing answer.
std::string text(const json::object& o, const char* key) {
  auto* v = o.if_contains(key);
  return v && v->is_string() ? core::trim(std::string(v->as_string())) : std::string();
}

// The system prompt shared by the copywriting tools; alt_text and enhance_prompt pass their own
// system prompts.
const char* kWriter = "You are a social media copywriter. Keep the author's meaning and language. Answer only with the JSON asked for.";

// Rewrites one caption of 1 to 10000 characters, optionally in a brand's voice and for a named
// network.
Response enhance(Context& ctx, const Outside& out) {
  (void)core::require_user(ctx);
  auto body = core::JsonBody::parse(ctx);
  auto caption = body.text("caption", {.max = 10000, .min = 1});
  auto platform = body.optional_text("platform", {.max = 30}).value_or("");
  auto a = ask(out, kWriter,
               voice_lines(ctx, body) + "Improve this post for " + platform_words(platform) +
                   ": clearer, more engaging, same facts.\n\nPost:\n" + caption,
               schema_of({{"caption", kString}}), "enhanced");
  auto c = text(a, "caption");
  // An answer whose caption is blank after trimming counts as a failed call.
  if (c.empty()) unavailable("The AI provider answered without a caption. Try again.");
  return Response::json({{"caption", c}, {"provider", a["provider"]}});
}

Response hashtags(Context& ctx, const Outside& out) {
  (void)core::require_user(ctx);
  auto body = core::JsonBody::parse(ctx);
  auto caption = body.text("caption", {.max = 10000, .min = 1});
  auto platform = body.optional_text("platform", {.max = 30}).value_or("");
  // n ranges from 1 to 30 and defaults to 10. It is used both in the prompt and as the cap on the
  // tags kept.
  auto n = body.optional_integer("n", {.min = 1, .max = 30}).value_or(10);
  auto a = ask(out, kWriter,
               voice_lines(ctx, body) + "Suggest " + std::to_string(n) + " relevant hashtags for this " +
                   platform_words(platform) + " post, most useful first, without the # sign.\n\nPost:\n" + caption,
               schema_of({{"hashtags", kStrings}}), "hashtags");
  json::array tags;
  for (auto t : strings(a, "hashtags", static_cast<std::size_t>(n))) {
    while (!t.empty() && (t.front() == '#' || t.front() == ' ')) t.erase(0, 1);
    std::string clean;
    for (char c : t) if (c != ' ') clean += c;
    if (!clean.empty() && std::find(tags.begin(), tags.end(), json::value(clean)) == tags.end()) tags.push_back(json::string(clean));
  }
  return Response::json({{"hashtags", tags}, {"provider", a["provider"]}});
}

// Shared by variations and ideas. key names the schema property, the schema, and the response
// field alike, and material follows the instruction after a blank line. If the answer yields no
// usable string at all, the request ends with a 503.
Response list_tool(const Outside& out, const char* key, const std::string& instruction,
                   const std::string& material, std::int64_t n) {
  auto a = ask(out, kWriter, instruction + "\n\n" + material, schema_of({{key, kStrings}}), key);
  json::array items;
  for (auto& s : strings(a, key, static_cast<std::size_t>(n))) items.push_back(json::string(s));
  if (items.empty()) unavailable("The AI provider answered with nothing to pick. Try again.");
  return Response::json({{key, items}, {"provider", a["provider"]}});
}

Response variations(Context& ctx, const Outside& out) {
  (void)core::require_user(ctx);
  auto body = core::JsonBody::parse(ctx);
  auto caption = body.text("caption", {.max = 10000, .min = 1});
  auto platform = body.optional_text("platform", {.max = 30}).value_or("");
  // n ranges from 1 to 6 and defaults to 3. The same n caps how many versions list_tool keeps.
  auto n = body.optional_integer("n", {.min = 1, .max = 6}).value_or(3);
  return list_tool(out, "variations",
                   voice_lines(ctx, body) + "Write " + std::to_string(n) + " different versions of this " +
                       platform_words(platform) + " post, each a complete caption.",
                   "Post:\n" + caption, n);
}

Response ideas(Context& ctx, const Outside& out) {
  (void)core::require_user(ctx);
  auto body = core::JsonBody::parse(ctx);
  auto topic = body.optional_text("topic", {.max = 10000}).value_or("");
  auto platform = body.optional_text("platform", {.max = 30}).value_or("");
  // topic is optional. When it is empty, the model is asked to pick topics itself.
  auto n = body.optional_integer("n", {.min = 1, .max = 10}).value_or(4);
  return list_tool(out, "ideas",
                   voice_lines(ctx, body) + "Write " + std::to_string(n) + " ready-to-post " + platform_words(platform) +
                       " captions, each on a different idea.",
                   topic.empty() ? "Pick timely, useful topics for the brand." : "Around this topic:\n" + topic, n);
}

// Builds the schema per request, with one required string property per network id, so the model
// must answer for every network it was asked about.
Response tune(Context& ctx, const Outside& out) {
  (void)core::require_user(ctx);
  auto body = core::JsonBody::parse(ctx);
  auto caption = body.text("caption", {.max = 10000, .min = 1});
  const auto& list = body.array("platforms", 20);
  json::object props;
  std::string words;
  for (const auto& p : list) {
    // Each id must be a non-empty string of at most 30 characters, using only lowercase letters,
    // digits and underscores. Anything else is rejected with a 422 before any provider call.
    if (!p.is_string() || p.as_string().empty() || p.as_string().size() > 30) invalid("platforms", "must be a list of network ids.");
    std::string id(p.as_string());
    if (id.find_first_not_of("abcdefghijklmnopqrstuvwxyz_0123456789") != std::string::npos) invalid("platforms", "must be a list of network ids.");
    props[id] = kString;
    words += "- " + platform_words(id) + "\n";
  }
  // An empty platforms list is rejected after the loop, since props then has no keys.
  if (props.empty()) invalid("platforms", "must name at least one network.");
  json::array required;
  // required is taken from props, so it lists each distinct network once.
  for (const auto& [k, v] : props) required.push_back(json::string(k));
  json::object variants_schema{{"type", "object"}, {"properties", props}, {"required", required}, {"additionalProperties", false}};
  auto a = ask(out, kWriter,
               voice_lines(ctx, body) + "Rewrite this post once for each of these networks, fitting each one's style and length:\n" +
                   words + "\nPost:\n" + caption,
               schema_of({{"variants", variants_schema}}), "variants");
  json::object variants;
  // Keeps only the networks that were requested and that have a non-empty string. A network the
  // model left out is simply absent from variants, with no error.
  if (auto* v = a.if_contains("variants"); v && v->is_object()) {
    for (const auto& [k, val] : v->as_object()) {
      if (props.contains(k) && val.is_string() && !val.as_string().empty()) variants[k] = val;
    }
  }
  return Response::json({{"variants", variants}, {"provider", a["provider"]}});
}

// Writes alt text from the description the image was made from. It uses no brand voice and does no
// empty check, so an empty alt_text can be returned.
Response alt_text(Context& ctx, const Outside& out) {
  (void)core::require_user(ctx);
  auto body = core::JsonBody::parse(ctx);
  auto caption = body.text("caption", {.max = 10000, .min = 1});
  auto a = ask(out, "You write alt text for images: one plain sentence, at most 200 characters, describing what is seen.",
               "The image was made from this description:\n" + caption, schema_of({{"alt_text", kString}}), "alt_text");
  return Response::json({{"alt_text", text(a, "alt_text")}, {"provider", a["provider"]}});
}

Response enhance_prompt(Context& ctx, const Outside& out) {
  (void)core::require_user(ctx);
  auto body = core::JsonBody::parse(ctx);
  auto prompt = body.text("prompt", {.max = 4000, .min = 1});
  // kind is "image" or "video" and defaults to "image". It changes only the wording of the
  // request.
  auto kind = body.optional_choice("kind", {"image", "video"}).value_or("image");
  auto a = ask(out,
               "You turn rough ideas into precise prompts for an image generator: subject, setting, light, composition, "
               "style; one paragraph, at most 600 characters. Answer only with the JSON asked for.",
               voice_lines(ctx, body) + "Sharpen this idea for " +
                   (kind == "video" ? std::string("a short, slowly moving video shot") : std::string("a picture")) + ":\n" + prompt,
               schema_of({{"prompt", kString}}), "prompt");
  auto p = text(a, "prompt");
  if (p.empty()) unavailable("The AI provider answered without a prompt. Try again.");
  return Response::json({{"prompt", p}, {"provider", a["provider"]}});
}

}  // namespace

// Reads the settings through the config's setting lookup, honouring allow_private_hosts. bind
// wraps each plain handler in a closure holding the shared_ptr, so the Outside lives as long as
// the routes do. Repurpose registers with an Outside of its own.
void register_ai_routes(http::Router& r, core::Services& svc) {
  auto out = std::make_shared<Outside>();
  out->settings = integrations::read_integration_settings([&svc](const std::string& n) { return svc.config.setting(n); },
                                                          svc.config.allow_private_hosts);
  out->http = std::make_unique<integrations::HttpClient>(out->settings.http);
  auto bind = [out](Response (*fn)(Context&, const Outside&)) { return [out, fn](Context& ctx) { return fn(ctx, *out); }; };
  r.post("/api/ai/enhance", bind(enhance));
  r.post("/api/ai/hashtags", bind(hashtags));
  r.post("/api/ai/variations", bind(variations));
  r.post("/api/ai/ideas", bind(ideas));
  r.post("/api/ai/tune", bind(tune));
  r.post("/api/ai/alt-text", bind(alt_text));
  r.post("/api/ai/enhance-prompt", bind(enhance_prompt));
  register_repurpose_routes(r, svc);
}

}  // namespace ztv::api
