/*
 * Asks the AI provider for a brand profile and for content pillars, each answer constrained by a
 * JSON schema built here, then reads the returned JSON with length and count caps. `site_digest`
 * turns a crawl into the user message for `analyze_brand`; `text_of`, `list_of` and `pillars_of`
 * turn a missing or mistyped field into an empty value instead of failing. Any parse or shape
 * error in the answer becomes an `ai_bad_answer` error, and provider errors are passed on
 * unchanged.
 */
#include "brand_analysis.h"

#include <boost/json.hpp>

namespace ztv::integrations {
namespace {

namespace json = boost::json;

json::object string_array() { return json::object{{"type", "array"}, {"items", json::object{{"type", "string"}}}}; }

// Each pillar needs both `name` and `description`; `generate_pillars` reuses this array under a
// `pillars` key.
json::object pillar_schema() {
  return json::object{
      {"type", "array"},
      {"items", json::object{{"type", "object"},
                             {"properties", json::object{{"name", json::object{{"type", "string"}}},
                                                         {"description", json::object{{"type", "string"}}}}},
                             {"required", json::array{"name", "description"}}}}};
}

// All seven fields are required by the schema, though the readers below still tolerate a missing
// or mistyped one.
json::object analysis_schema() {
  json::object s{{"type", "string"}};
  return json::object{
      {"type", "object"},
      {"properties", json::object{{"brand_name", s}, {"industry", s}, {"audience", s}, {"tone", s},
                                  {"key_messages", string_array()}, {"keywords", string_array()},
                                  {"pillars", pillar_schema()}}},
      {"required", json::array{"brand_name", "industry", "audience", "tone", "key_messages", "keywords", "pillars"}}};
}

// A missing key or non-string value gives an empty string; longer strings are cut to `max` bytes,
// e.g. a 700-byte audience keeps its first 600.
std::string text_of(const json::object& o, const char* key, size_t max = 600) {
  auto* v = o.if_contains(key);
  if (v == nullptr || !v->is_string()) return {};
  std::string s(v->as_string());
  if (s.size() > max) s.resize(max);
  return s;
}

// Empty strings and non-strings are skipped without using a slot; once `max_items` are kept, later
// entries are ignored.
std::vector<std::string> list_of(const json::object& o, const char* key, size_t max_items = 12) {
  std::vector<std::string> out;
  auto* v = o.if_contains(key);
  if (v == nullptr || !v->is_array()) return out;
  for (const auto& e : v->as_array()) {
    if (e.is_string() && !e.as_string().empty() && out.size() < max_items) out.emplace_back(e.as_string());
  }
  return out;
}

// Non-object entries and pillars without a name are dropped, at most 8 are kept, and names are cut
// to 120 bytes, descriptions to 600.
std::vector<ContentPillarData> pillars_of(const json::value& v) {
  std::vector<ContentPillarData> out;
  if (!v.is_array()) return out;
  for (const auto& e : v.as_array()) {
    if (!e.is_object()) continue;
    ContentPillarData p{text_of(e.as_object(), "name", 120), text_of(e.as_object(), "description", 600)};
    if (!p.name.empty() && out.size() < 8) out.push_back(std::move(p));
  }
  return out;
}

// Only the first 24000 characters of the crawled text go into the prompt; the description and
// keyword lines appear only when present.
std::string site_digest(const SiteCrawl& site) {
  std::string d = "Site title: " + site.site_title + "\n";
  d += "Address: " + site.source_url + "\n";
  if (!site.meta_description.empty()) d += "Description: " + site.meta_description + "\n";
  if (!site.keywords.empty()) {
    d += "Meta keywords:";
    for (const auto& k : site.keywords) d += " " + k + ";";
    d += "\n";
  }
  d += "\nText of the pages:\n" + site.text.substr(0, 24000);
  return d;
}

}  // namespace

// Falls back to the host when the home page gave no site name; the other profile fields stay
// empty.
BrandProfileData basic_profile(const SiteCrawl& site) {
  BrandProfileData p;
  p.brand_name = site.site_name.empty() ? site.host : site.site_name;
  p.keywords = site.keywords;
  return p;
}

Result<BrandAnalysis> analyze_brand(const AiProvider& ai, const SiteCrawl& site) {
  const std::string system =
      "You are a brand strategist. From a company's website text, write its brand profile for social media "
      "work: the brand name, its industry, its target audience, its tone of voice as comma-separated words, "
      "3 to 6 key messages, up to 12 keywords, and 4 to 6 content pillars (name and one-sentence description). "
      "Use only what the text supports. Answer in the language of the website.";
  auto answer = ai.complete({{"system", system}, {"user", site_digest(site)}}, analysis_schema(), "brand_profile");
  if (!answer) return answer.error();
  try {
    // `as_object` throws when the answer is valid JSON but not an object; the catch below turns
    // that, like a parse failure, into `ai_bad_answer`.
    const auto v = json::parse(answer.value());
    const auto& o = v.as_object();
    BrandAnalysis a;
    a.profile.brand_name = text_of(o, "brand_name", 200);
    // An empty or missing name from the model is replaced by the crawl's own name.
    if (a.profile.brand_name.empty()) a.profile.brand_name = basic_profile(site).brand_name;
    a.profile.industry = text_of(o, "industry", 200);
    a.profile.audience = text_of(o, "audience");
    a.profile.tone = text_of(o, "tone", 300);
    // These caps (8 messages, 16 keywords) are looser than the counts the prompt asks for, so a
    // slight overshoot is still accepted.
    a.profile.key_messages = list_of(o, "key_messages", 8);
    a.profile.keywords = list_of(o, "keywords", 16);
    if (auto* p = o.if_contains("pillars")) a.pillars = pillars_of(*p);
    return a;
  } catch (...) {
    return make_error("ai_bad_answer", "The AI provider gave an answer that could not be read. Try again.");
  }
}

Result<std::vector<ContentPillarData>> generate_pillars(const AiProvider& ai, const BrandProfileData& profile,
                                                        const std::string& site_text) {
  std::string user = "Brand: " + profile.brand_name + "\nIndustry: " + profile.industry + "\nAudience: " +
                     profile.audience + "\nTone: " + profile.tone + "\n";
  for (const auto& m : profile.key_messages) user += "Key message: " + m + "\n";
  user += "\nWebsite text:\n" + site_text.substr(0, 12000);
  json::object schema{{"type", "object"}, {"properties", json::object{{"pillars", pillar_schema()}}},
                      {"required", json::array{"pillars"}}};
  auto answer = ai.complete({{"system", "You plan social media content. Give 4 to 6 content pillars for this brand: "
                                        "recurring themes, each with a name and a one-sentence description."},
                             {"user", user}},
                            schema, "content_pillars");
  if (!answer) return answer.error();
  try {
    auto v = json::parse(answer.value());
    // `at` throws when `pillars` is missing, which ends in the catch; a list left empty after
    // filtering gets its own error.
    auto pillars = pillars_of(v.at("pillars"));
    if (pillars.empty()) return make_error("ai_bad_answer", "The AI provider gave no content pillars. Try again.");
    return pillars;
  } catch (...) {
    return make_error("ai_bad_answer", "The AI provider gave an answer that could not be read. Try again.");
  }
}

}  // namespace ztv::integrations
