/*
 * Builds the JSON shapes of brands from brands rows, adding figures other tables hold.
 * brand_extras gathers account counts and connected channels from social_accounts, and post counts
 * from the registered content sources. brand_json and profile_json shape one row with those
 * extras, and brand_detail joins them with the stored scrape and pillars. scrape_json turns a site
 * crawl into the stored scrape record, and empty_scrape gives a crawl-free one. Stored JSON is
 * parsed leniently, so bad text yields null or defaults rather than errors.
 */
#include "api/brands/brand_record.h"

#include <algorithm>

#include <boost/json/parse.hpp>

#include "api/brands/brand_content.h"
#include "core/errors.h"
#include "core/json_body.h"
#include "core/json_util.h"
#include "integrations/http_client.h"

namespace ztv::api::brands_detail {
namespace {

namespace json = boost::json;

// Empty or unparsable text gives null, so callers test is_object or is_array before use.
json::value parse_value(const std::string& text) {
  if (text.empty()) return nullptr;
  boost::system::error_code ec;
  auto v = json::parse(text, ec);
  return ec ? json::value(nullptr) : v;
}

std::string text_of(const json::object& o, const char* key) {
  auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

json::value optional_text(const json::object& o, const char* key) {
  auto s = text_of(o, key);
  // An empty or missing string becomes null in the response.
  return s.empty() ? json::value(nullptr) : json::value(s);
}

json::array strings(const std::vector<std::string>& list) {
  json::array a;
  for (const auto& s : list) a.emplace_back(s);
  return a;
}

}  // namespace

std::optional<store::Row> find_brand(store::Db& db, std::int64_t workspace_id, std::int64_t id) {
  // The workspace condition makes a brand of another workspace look absent.
  return db.query_one(std::string("SELECT ") + kColumns + " FROM brands WHERE id = ? AND workspace_id = ?",
                      {id, workspace_id});
}

std::map<std::int64_t, BrandExtras> brand_extras(store::Db& db, std::int64_t workspace_id) {
  std::map<std::int64_t, BrandExtras> out;
  // Ordered by id, so channels keep the order in which accounts were added.
  auto rows = db.query(
      "SELECT brand_id, platform, status, data FROM social_accounts WHERE workspace_id = ? AND brand_id IS NOT NULL"
      " ORDER BY id",
      {workspace_id});
  for (const auto& r : rows) {
    auto& e = out[r.integer("brand_id")];
    // Every account counts, but only connected ones become channels.
    ++e.account_count;
    if (r.text("status") != "connected") continue;
    auto data = core::parse_object(r.text("data"));
    e.channels.push_back(json::object{{"platform", r.text("platform")}, {"handle", text_of(data, "handle")}});
  }
  // Brands with posts but no accounts get an entry here too.
  for (const auto& [brand, c] : brand_post_counts(db, workspace_id)) out[brand].post_count = c.posts;
  return out;
}

json::object brand_json(const store::Row& row, const BrandExtras& extras) {
  auto data = core::parse_object(row.text("data"));
  auto scrape = parse_value(row.text("scrape"));
  std::int64_t pages = 0;
  if (scrape.is_object()) {
    // pages_crawled is read only when it is an integer; otherwise 0.
    if (auto* p = scrape.as_object().if_contains("pages_crawled"); p && p->is_int64()) pages = p->as_int64();
  }
  json::array platforms;
  for (const auto& c : extras.channels) {
    const auto& p = c.as_object().at("platform");
    // Distinct platforms in first-seen order: channels on a, a, b give [a, b].
    if (std::find(platforms.begin(), platforms.end(), p) == platforms.end()) platforms.push_back(p);
  }
  json::object o;
  o["id"] = row.integer("id");
  o["name"] = row.text("name");
  o["domain"] = row.text("domain");
  o["primary_url"] = row.text("primary_url");
  o["description"] = text_of(data, "description");
  o["status"] = row.text("status");
  o["status_detail"] = row.text("status_detail");
  o["analyzed"] = row.boolean("analyzed");
  o["favicon_url"] = optional_text(data, "favicon_url");
  o["logo_url"] = optional_text(data, "logo_url");
  o["accent_color"] = optional_text(data, "accent_color");
  o["is_favorite"] = row.boolean("is_favorite");
  o["post_count"] = extras.post_count;
  o["pages_crawled"] = pages;
  o["account_count"] = extras.account_count;
  o["channels"] = extras.channels;
  o["platforms"] = platforms;
  auto* utm = data.if_contains("utm");
  // utm is passed through only when it is an object.
  o["utm"] = utm && utm->is_object() ? *utm : json::value(nullptr);
  o["created_at"] = row.text("created_at");
  o["updated_at"] = row.text("updated_at");
  return o;
}

json::value profile_json(const store::Row& row) {
  auto stored = parse_value(row.text("profile"));
  auto voice = text_of(core::parse_object(row.text("data")), "voice_instructions");
  // Null only when there is neither a stored profile object nor voice instructions.
  if (!stored.is_object() && voice.empty()) return nullptr;
  json::object p{{"brand_name", ""}, {"industry", ""},      {"audience", ""},
                 {"tone", ""},       {"key_messages", json::array{}}, {"keywords", json::array{}}};
  if (stored.is_object()) {
    // Stored keys override the empty defaults and extra keys are kept; voice_instructions always
    // comes from data.
    for (const auto& [k, v] : stored.as_object()) p[k] = v;
  }
  p["voice_instructions"] = voice;
  return p;
}

json::object brand_detail(store::Db& db, std::int64_t workspace_id, std::int64_t id) {
  auto row = find_brand(db, workspace_id, id);
  if (!row) not_found("Brand not found.");
  // operator[] inserts default extras for a brand missing from the map, so a brand without
  // accounts or posts shows zero counts.
  auto all = brand_extras(db, workspace_id);
  auto counts = brand_post_counts(db, workspace_id);
  auto pillars = parse_value(row->text("pillars"));
  json::object detail;
  detail["brand"] = brand_json(*row, all[id]);
  auto scrape = parse_value(row->text("scrape"));
  detail["scrape"] = scrape.is_object() ? scrape : json::value(nullptr);
  detail["profile"] = profile_json(*row);
  detail["pillars"] = pillars.is_array() ? pillars : json::array{};
  // A brand with no counts from any source shows 0 for both, through the same default insertion.
  detail["stats"] = json::object{{"posts", counts[id].posts}, {"pending_approval", counts[id].pending_approval}};
  return detail;
}

json::object scrape_json(const integrations::SiteCrawl& site, const std::string& finished_at) {
  json::array pages;
  for (const auto& p : site.pages) {
    json::object o{{"url", p.url}, {"title", p.title}, {"is_home", p.is_home}, {"word_count", p.word_count}};
    // status_code and error appear only when the crawl recorded them.
    if (p.status_code) o["status_code"] = *p.status_code;
    if (!p.error.empty()) o["error"] = p.error;
    pages.push_back(std::move(o));
  }
  json::object social;
  for (const auto& [net, link] : site.social_links) social[net] = link;
  json::object s{{"pages", pages},
                 {"pages_crawled", static_cast<std::int64_t>(site.pages.size())},
                 {"max_pages", site.max_pages},
                 {"total_words", site.total_words},
                 {"site_title", site.site_title},
                 {"meta_description", site.meta_description},
                 {"source_url", site.source_url},
                 {"tech", strings(site.tech)},
                 {"duration_ms", site.duration_ms},
                 {"text_length", static_cast<std::int64_t>(core::utf8_length(site.text))},
                 {"og_image", site.og_image.empty() ? json::value(nullptr) : json::value(site.og_image)},
                 {"social_links", social},
                 {"emails", strings(site.emails)},
                 {"phones", strings(site.phones)},
                 {"keywords", strings(site.keywords)},
                 {"text_preview", site.text_preview}};
  // finished_at is left out when empty, as in empty_scrape.
  if (!finished_at.empty()) s["finished_at"] = finished_at;
  return s;
}

// A scrape record with no pages, keeping only the source URL and page limit.
json::object empty_scrape(const std::string& url, int max_pages) {
  integrations::SiteCrawl site;
  site.source_url = url;
  site.max_pages = max_pages;
  return scrape_json(site, "");
}

std::string domain_of(const std::string& url) {
  auto host = integrations::check_web_url(url);
  // The host from check_web_url, or an empty string when the URL is rejected.
  return host ? host.value() : std::string();
}

}  // namespace ztv::api::brands_detail
