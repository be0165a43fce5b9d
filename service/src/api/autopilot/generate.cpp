/*
 * Turns a brand's voice and a GenRequest into social posts: load_voice gathers profile lines and
 * pillars (the brand's own, else the workspace-wide voice), and kinds_for divides the posts among
 * kKinds by weight. generate_posts builds one user prompt, asks the AI provider for an answer
 * bound by schema_for, then trims each caption to its network's limit and cleans the hashtags.
 * raw_item_post makes the same GenPost shape from a feed item with no model call. write_posts
 * stores the posts, claiming each feed item first so that an item is used only once per brand.
 */
#include "api/autopilot/generate.h"

#include <algorithm>
#include <cmath>

#include <boost/json/parse.hpp>

#include "api/brands/brand_record.h"
#include "api/posts/networks.h"
#include "api/posts/post_store.h"
#include "api/sources/source_store.h"
#include "core/json_util.h"

namespace ztv::api::autopilot {
namespace {

namespace json = boost::json;

// Answers "" both when the key is absent and when it holds a non-string, so callers treat missing
// and wrong-typed fields alike.
std::string text_of(const json::object& o, const char* key) {
  auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// Only non-empty strings are joined with "; "; anything else is skipped, e.g. ["a", 3, "", "b"]
// gives "a; b".
std::string joined(const json::object& o, const char* key) {
  std::string out;
  if (auto* v = o.if_contains(key); v && v->is_array()) {
    for (const auto& e : v->as_array()) {
      if (!e.is_string() || e.as_string().empty()) continue;
      if (!out.empty()) out += "; ";
      out += std::string(e.as_string());
    }
  }
  return out;
}

// Emits one "Label: value" line per non-empty field, in a fixed order; an all-empty profile gives
// "", which load_voice reads as a brand that was never analysed.
std::string profile_lines(const json::object& p) {
  std::string out;
  auto line = [&](const char* label, const std::string& value) {
    if (!value.empty()) out += std::string(label) + ": " + value + "\n";
  };
  line("Industry", text_of(p, "industry"));
  line("Audience", text_of(p, "audience"));
  line("Tone", text_of(p, "tone"));
  line("Key messages", joined(p, "key_messages"));
  line("Keywords", joined(p, "keywords"));
  line("Voice instructions (follow these)", text_of(p, "voice_instructions"));
  return out;
}

// A non-array input, including the null that parse_or_null answers for bad JSON, yields an empty
// list; unnamed pillars are dropped.
std::vector<std::string> pillar_names(const json::value& v) {
  std::vector<std::string> out;
  if (!v.is_array()) return out;
  for (const auto& p : v.as_array()) {
    if (!p.is_object()) continue;
    auto name = text_of(p.as_object(), "name"), about = text_of(p.as_object(), "description");
    if (!name.empty()) out.push_back(about.empty() ? name : name + " (" + about + ")");
  }
  return out;
}

// Parse errors become JSON null instead of an exception, so callers test the type rather than
// catch.
json::value parse_or_null(const std::string& text) {
  boost::system::error_code ec;
  auto v = json::parse(text, ec);
  return ec ? json::value(nullptr) : v;
}

// Unknown kinds, including the "" that kinds_for gives when no weight is set, leave the choice to
// the model.
const char* kind_hint(const std::string& kind) {
  if (kind == "educational") return "educational: a tip or a how-to";
  if (kind == "promotional") return "promotional: a product or an offer";
  if (kind == "engagement") return "engagement: a question or a poll to start a conversation";
  if (kind == "curated") return "curated: news or commentary";
  return "any kind that suits the brand";
}

// Equal minItems and maxItems pin the answer's shape to the request: posts 3 with versions 2
// demands exactly 3 posts of exactly 2 variants each, and additionalProperties false rejects any
// other keys.
json::object schema_for(int posts, int versions) {
  json::object variant{{"type", "object"},
                       {"properties", json::object{{"caption", json::object{{"type", "string"}}},
                                                   {"hashtags", json::object{{"type", "array"},
                                                                             {"maxItems", 5},
                                                                             {"items", json::object{{"type", "string"}}}}}}},
                       {"required", json::array{"caption", "hashtags"}},
                       {"additionalProperties", false}};
  json::object post{{"type", "object"},
                    {"properties", json::object{{"concept", json::object{{"type", "string"}}},
                                                {"variants", json::object{{"type", "array"},
                                                                          {"minItems", versions},
                                                                          {"maxItems", versions},
                                                                          {"items", variant}}}}},
                    {"required", json::array{"concept", "variants"}},
                    {"additionalProperties", false}};
  return json::object{
      {"type", "object"},
      {"properties",
       json::object{{"posts", json::object{{"type", "array"}, {"minItems", posts}, {"maxItems", posts}, {"items", post}}}}},
      {"required", json::array{"posts"}},
      {"additionalProperties", false}};
}

// Hashtags as single words without '#'.
std::vector<std::string> clean_tags(const json::value* v) {
  // Keeps only ASCII letters and digits, '_' and bytes of 0x80 and above (so multibyte UTF-8
  // survives), so "#Spring-Sale" becomes "SpringSale". Tags that end up empty, exceed 60 bytes or
  // repeat an earlier one are dropped, and at most five are kept.
  std::vector<std::string> out;
  if (!v || !v->is_array()) return out;
  for (const auto& t : v->as_array()) {
    if (!t.is_string()) continue;
    std::string tag;
    for (char c : t.as_string()) {
      auto u = static_cast<unsigned char>(c);
      if (std::isalnum(u) || c == '_' || u >= 0x80) tag.push_back(c);
    }
    if (!tag.empty() && tag.size() <= 60 && std::find(out.begin(), out.end(), tag) == out.end()) out.push_back(tag);
    if (out.size() >= 5) break;
  }
  return out;
}

// The item's link belongs in the post: added when the model left it out, room made for it.
std::string with_link(std::string caption, const std::string& link, std::size_t max_chars) {
  // With no link, or one already in the caption, the caption is only fitted; need is the link's
  // length plus the two newlines before it.
  if (link.empty() || caption.find(link) != std::string::npos) return fit_caption(caption, max_chars);
  const std::size_t need = posts::caption_length(link) + 2;
  // When the link plus separator would fill the whole limit, the caption goes out without the link
  // rather than with a link that cannot fit.
  if (need >= max_chars) return fit_caption(caption, max_chars);
  // Example: a limit of 500 and a 40-character link fit the caption into 458 characters, then
  // append "\n\n" and the link.
  return fit_caption(caption, max_chars - need) + "\n\n" + link;
}

}  // namespace

// Brand voice first; a missing brand row or an empty analysis falls through to the workspace row,
// which keeps any brand name already found.
Voice load_voice(store::Db& db, std::int64_t ws, std::optional<std::int64_t> brand_id) {
  Voice v;
  if (brand_id) {
    if (auto row = brands_detail::find_brand(db, ws, *brand_id)) {
      v.name = row->text("name");
      auto profile = brands_detail::profile_json(*row);
      if (profile.is_object()) v.profile = profile_lines(profile.as_object());
      v.pillars = pillar_names(parse_or_null(row->text("pillars")));
      // Answers the brand's own voice only when it says something; otherwise the workspace voice
      // below overwrites profile and pillars.
      if (!v.profile.empty() || !v.pillars.empty()) return v;
    }
  }
  // All brands, or a brand never analysed: the workspace-wide voice when one was trained.
  if (auto row = db.query_one("SELECT profile, pillars FROM autopilot_voice WHERE workspace_id = ?", {ws})) {
    // The brand_name in the workspace profile is used only when no brand name was found.
    auto profile = core::parse_object(row->text("profile"));
    if (v.name.empty()) v.name = text_of(profile, "brand_name");
    v.profile = profile_lines(profile);
    v.pillars = pillar_names(parse_or_null(row->text("pillars")));
  }
  return v;
}

// Largest remainder: each kind gets floor(weight / sum * n), and the posts left over go to the
// largest fractional parts, with ties in kKinds order because the sort is stable. Example: weights
// 2,1,1,0 and n 3 give exact 1.5, 0.75, 0.75, 0 and floors 1,0,0,0; the two left over go to
// promotional and engagement (0.75 each), so counts are 1,1,1,0.
std::vector<std::string> kinds_for(const json::object& mix, int n) {
  std::vector<double> weights;
  double sum = 0;
  for (const char* k : kKinds) {
    double w = 0;
    // Negative and non-numeric weights count as zero.
    if (auto* v = mix.if_contains(k); v && v->is_number()) w = std::max(0.0, v->to_number<double>());
    weights.push_back(w);
    sum += w;
  }
  std::vector<std::string> out;
  // With no positive weight the answer is n empty kinds (none when n is not positive), leaving
  // each post's kind to the model.
  if (sum <= 0 || n <= 0) return std::vector<std::string>(static_cast<std::size_t>(std::max(n, 0)), "");
  std::vector<int> counts(weights.size());
  std::vector<std::pair<double, std::size_t>> rest;
  int given = 0;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    double exact = weights[i] / sum * n;
    counts[i] = static_cast<int>(std::floor(exact));
    given += counts[i];
    rest.emplace_back(exact - counts[i], i);
  }
  std::stable_sort(rest.begin(), rest.end(), [](auto& a, auto& b) { return a.first > b.first; });
  for (std::size_t i = 0; given < n && i < rest.size(); ++i, ++given) ++counts[rest[i].second];
  // Interleaved, so a short batch still mixes kinds rather than running one kind first.
  for (int round = 0; static_cast<int>(out.size()) < n; ++round) {
    for (std::size_t i = 0; i < counts.size(); ++i) {
      if (round < counts[i]) out.push_back(kKinds[i]);
    }
  }
  return out;
}

// Text within the limit is returned untouched; otherwise max_chars - 1 characters are kept,
// leaving room for the ellipsis. Example: "Hello big world" with a limit of 10 keeps "Hello big",
// cuts back to the space at 5 (past half of 9) and answers "Hello…".
std::string fit_caption(const std::string& text, std::size_t max_chars) {
  if (posts::caption_length(text) <= max_chars) return text;
  std::size_t bytes = 0, chars = 0;
  while (bytes < text.size() && chars + 1 < max_chars) {
    auto c = static_cast<unsigned char>(text[bytes]);
    // A UTF-8 lead byte gives its sequence length (under 0x80 one byte, under 0xE0 two, under 0xF0
    // three, else four), so the cut never splits a character.
    bytes += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++chars;
  }
  // min keeps the substring inside the text when the last sequence claims more bytes than remain.
  std::string cut = text.substr(0, std::min(bytes, text.size()));
  auto space = cut.find_last_of(" \n");
  // Backs up to the last space or newline only when it lies in the second half, so one long word
  // does not cost most of the caption.
  if (space != std::string::npos && space > cut.size() / 2) cut.resize(space);
  while (!cut.empty() && (cut.back() == ' ' || cut.back() == '\n' || cut.back() == ',')) cut.pop_back();
  return cut + "…";
}

integrations::Result<std::vector<GenPost>> generate_posts(const integrations::AiProvider& ai, const Voice& voice,
                                                          const GenRequest& req, const ImageSink& keep_image) {
  // No posts or no networks answers an empty success without calling the model.
  const int n = std::max(req.posts, 0);
  if (n == 0 || req.platforms.empty()) return std::vector<GenPost>{};
  std::string nets;
  // Networks are listed in request order with their limits; the schema's variants are matched to
  // networks by that same position.
  for (std::size_t i = 0; i < req.platforms.size(); ++i) {
    const auto* rules = posts::find_network(req.platforms[i]);
    nets += (i ? ", " : "") + posts::network_label(req.platforms[i]);
    if (rules) nets += " (at most " + std::to_string(rules->max_chars) + " characters)";
  }
  std::string user = "Brand: " + (voice.name.empty() ? std::string("our workspace") : voice.name) + "\n" + voice.profile;
  if (!voice.pillars.empty()) {
    user += "Content pillars:";
    for (const auto& p : voice.pillars) user += "\n- " + p;
    user += "\n";
  }
  if (!req.guidance.empty()) user += "Post focus: " + req.guidance + "\n";
  user += "Networks, in this order (one version of every post for each): " + nets + "\n";
  user += "Write " + std::to_string(n) + (n == 1 ? " post:" : " posts:");
  // A post with a feed item is described by its title, link and the first 400 bytes of its
  // summary; the kind hint is used only for posts without an item.
  for (int i = 0; i < n; ++i) {
    user += "\n" + std::to_string(i + 1) + ". ";
    auto idx = static_cast<std::size_t>(i);
    const std::string kind = idx < req.kinds.size() ? req.kinds[idx] : "";
    if (idx < req.items.size()) {
      const auto& it = req.items[idx];
      user += "About this new item from the brand's feed: \"" + it.title + "\" " + it.link;
      if (!it.summary.empty()) user += " — " + it.summary.substr(0, 400);
    } else {
      user += std::string("Kind: ") + kind_hint(kind);
    }
  }
  auto answer = ai.complete(
      {{"system",
        "You write social media posts for one brand, in its voice. Every post has one version per network, in the "
        "order given, each within that network's character limit. A version is a caption and up to five hashtags "
        "without '#'. A post's concept is a short title for it. Never invent facts, prices or dates."},
       {"user", user}},
      schema_for(n, static_cast<int>(req.platforms.size())), "social_posts");
  // A provider error passes through unchanged.
  if (!answer) return answer.error();
  auto parsed = parse_or_null(answer.value());
  const json::value* list = parsed.is_object() ? parsed.as_object().if_contains("posts") : nullptr;
  // An unparseable answer, or one with no posts, is reported as ai_bad_answer.
  if (!list || !list->is_array() || list->as_array().empty()) {
    return integrations::make_error("ai_bad_answer", "The AI provider gave no posts back. Try again.");
  }
  std::vector<GenPost> out;
  // Extra posts beyond n are ignored; fewer are accepted, and each keeps the kind and item of its
  // own index.
  for (int i = 0; i < n && static_cast<std::size_t>(i) < list->as_array().size(); ++i) {
    const auto& p = list->as_array()[static_cast<std::size_t>(i)];
    if (!p.is_object()) continue;
    GenPost post;
    auto idx = static_cast<std::size_t>(i);
    post.kind = idx < req.kinds.size() ? req.kinds[idx] : "";
    if (idx < req.items.size()) post.item = req.items[idx];
    post.topic = text_of(p.as_object(), "concept");
    // An empty concept falls back to the item title; a topic over 300 bytes is cut to 120
    // characters.
    if (post.item && post.topic.empty()) post.topic = post.item->title;
    if (post.topic.size() > 300) post.topic = fit_caption(post.topic, 120);
    const auto* versions = p.as_object().if_contains("variants");
    // A version missing or with an empty caption is skipped for its network; a network without
    // known rules gets a limit of 2000.
    for (std::size_t k = 0; k < req.platforms.size(); ++k) {
      const json::object* v = nullptr;
      if (versions && versions->is_array() && k < versions->as_array().size() && versions->as_array()[k].is_object())
        v = &versions->as_array()[k].as_object();
      std::string caption = v ? text_of(*v, "caption") : "";
      if (caption.empty()) continue;
      const auto* rules = posts::find_network(req.platforms[k]);
      const std::size_t max = rules ? rules->max_chars : 2000;
      caption = post.item ? with_link(caption, post.item->link, max) : fit_caption(caption, max);
      post.variants.push_back({req.platforms[k], caption, clean_tags(v ? v->if_contains("hashtags") : nullptr)});
    }
    // A post with no usable version is dropped, so the result can hold fewer posts than were asked
    // for.
    if (post.variants.empty()) continue;
    // One image per post, only when asked for and a sink is given; a failed image leaves image_url
    // empty rather than failing the post.
    if (req.with_images && keep_image) {
      auto images = ai.generate_images("An image for a social media post of " +
                                           (voice.name.empty() ? std::string("a brand") : voice.name) + ": " + post.topic,
                                       1);
      if (images && !images.value().empty()) post.image_url = keep_image(images.value().front());
    }
    out.push_back(std::move(post));
  }
  if (out.empty()) return integrations::make_error("ai_bad_answer", "The AI provider gave no usable posts back. Try again.");
  return out;
}

// The item title is the caption for every network, with the link appended where it fits; there are
// no hashtags and no kind.
GenPost raw_item_post(const ItemRef& item, const std::vector<std::string>& platforms) {
  GenPost p;
  p.topic = item.title.size() > 300 ? fit_caption(item.title, 120) : item.title;
  p.item = item;
  for (const auto& n : platforms) {
    const auto* rules = posts::find_network(n);
    p.variants.push_back({n, with_link(item.title, item.link, rules ? rules->max_chars : 2000), {}});
  }
  return p;
}

std::vector<std::int64_t> write_posts(store::Db& db, std::int64_t ws, std::int64_t user, std::optional<std::int64_t> brand,
                                      const std::vector<GenPost>& list, const std::vector<WriteTarget>& targets,
                                      const std::string& source, std::optional<std::int64_t> run_id,
                                      const std::string& now) {
  std::vector<std::int64_t> ids;
  // Brand key 0 stands for all brands in the feed-item claims.
  const auto bk = brand.value_or(0);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& p = list[i];
    // Target i belongs to post i, and the last target is reused when the list is shorter; an empty
    // targets list makes at() throw std::out_of_range.
    const auto& target = targets.at(std::min(i, targets.size() - 1));
    // A refused claim means this brand already used the item, so the post is skipped and no id is
    // added: ids can be shorter than list.
    if (p.item && !sources::claim_item_use(db, ws, bk, p.item->key, p.item->source_id, now)) continue;
    json::array variants;
    for (const auto& v : p.variants) {
      json::array tags;
      for (const auto& t : v.hashtags) tags.emplace_back(t);
      json::object o{{"platform", v.platform}, {"caption", v.caption}, {"hashtags", tags}};
      if (!p.image_url.empty()) o["image_url"] = p.image_url;
      variants.push_back(std::move(o));
    }
    // The post is built as the JSON a request would send and read through read_post; schedule,
    // kind, run and feed fields are then set directly.
    json::object body{{"concept", p.topic}, {"source", source}, {"variants", variants}};
    if (brand) body["brand_id"] = *brand;
    auto in = posts::read_post(body, "");
    in.scheduled_at = target.scheduled_at;
    if (!p.kind.empty()) in.fields["content_kind"] = p.kind;
    if (run_id) in.fields["autopilot_run"] = *run_id;
    if (p.item) in.fields["feed_item"] = json::object{{"source_id", p.item->source_id}, {"link", p.item->link}};
    auto id = posts::insert_post(db, ws, user, in, target.status, now);
    // Links the claimed feed item to the new post id.
    if (p.item) sources::attach_use(db, ws, bk, p.item->key, id);
    ids.push_back(id);
  }
  return ids;
}

}  // namespace ztv::api::autopilot
