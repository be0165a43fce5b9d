/*
 * Serves a workspace's brand routes. Each handler first checks the caller's membership rank
 * through core::require_workspace, validates its JSON body, then reads or writes the brands table,
 * mostly inside one store transaction, and answers with the detail built by brand_detail. Creating
 * and rescanning a brand pass the site to start_crawl inside that same transaction, so the crawl
 * job is queued together with the row change. The AI routes build a provider per request from the
 * shared Outside settings and fail through unavailable when none is configured or the call fails.
 * The file also holds the table migrations and the review-link token lookup.
 */
#include "api/brands/brands.h"

#include <algorithm>
#include <set>

#include <boost/json/parse.hpp>

#include "api/accounts/outside.h"
#include "api/brands/brand_content.h"
#include "api/brands/brand_record.h"
#include "api/brands/crawl_job.h"
#include "api/brands/reports.h"
#include "core/activity.h"
#include "core/auth.h"
#include "core/brand_access.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/crypto.h"
#include "core/errors.h"
#include "core/json_body.h"
#include "core/json_util.h"
#include "core/limits.h"
#include "integrations/ai_provider.h"
#include "integrations/brand_analysis.h"

namespace ztv::api {
namespace {

namespace json = boost::json;
using core::JsonBody;
using core::Rank;
using http::Response;
using namespace brands_detail;

using OutsidePtr = std::shared_ptr<const Outside>;

// Returns the string under key, or an empty string when the key is missing or holds a non-string,
// so callers cannot tell an absent value from a blank one.
std::string text_of(const json::object& o, const char* key) {
  auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// Keeps only the string elements of the array under key; numbers or objects inside it are dropped,
// and a missing or non-array value gives an empty list.
std::vector<std::string> list_of(const json::object& o, const char* key) {
  std::vector<std::string> out;
  if (auto* v = o.if_contains(key); v && v->is_array()) {
    for (const auto& e : v->as_array()) {
      if (e.is_string()) out.emplace_back(e.as_string());
    }
  }
  return out;
}

// An absent max_pages gives the caller's default (8 on create, 30 on rescan); a present one must
// be an integer from 0 to 200.
int read_max_pages(const JsonBody& body, int fallback) {
  if (!body.has("max_pages")) return fallback;
  return static_cast<int>(body.integer("max_pages", {.min = 0, .max = 200}));
}

// The site address of a new brand. Addresses that cannot be crawled at all (other schemes, or a
// private or loopback address written as a number) are refused here; host names that lead to
// such addresses are refused by the crawler's own guard, and the brand then says so.
std::string read_site_url(const JsonBody& body, const Outside& out) {
  auto input = body.text("url", {.max = 2048, .min = 1});
  auto url = integrations::normalize_site_url(input);
  if (!url) invalid("url", "must be a website address (" + url.error().message + ")");
  // check_web_url yields the host of the normalised address, which the numeric-address test below
  // works on.
  auto host = integrations::check_web_url(url.value());
  if (!host) invalid("url", "must be a website address (" + host.error().message + ")");
  // IpRange::parse only succeeds on a numeric host, so a host name skips this test;
  // permits_literal lets through the numeric addresses the HTTP settings allow.
  if (integrations::IpRange::parse(host.value()) && !out.settings.http.addresses.permits_literal(host.value())) {
    invalid("url", "points to a private or local network address, which can't be crawled.");
  }
  return url.value();
}

// Shared ending of the routes that change one brand: it reloads the full BrandDetail, so the
// answer shows what was just written; the status defaults to 200.
Response detail_answer(Context& ctx, std::int64_t ws, std::int64_t id, int status = 200) {
  return Response::json(brand_detail(ctx.svc.store, ws, id), status);
}

Response list_brands(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::viewer);
  auto& db = ctx.svc.store;
  // Extras for every brand come from one call before the loop, so the list takes a fixed number of
  // queries however many brands there are.
  auto extras = brand_extras(db, m.workspace_id);
  json::array out;
  // brand_filter gives extra SQL and parameters that limit rows to the brands this member may see;
  // its parameters go after workspace_id because its SQL is appended after that placeholder.
  auto access = core::brand_filter(m, "id");
  store::Params params{m.workspace_id};
  params.insert(params.end(), access.params.begin(), access.params.end());
  for (const auto& row : db.query(std::string("SELECT ") + kColumns + " FROM brands WHERE workspace_id = ?" + access.sql +
                                      " ORDER BY sort_order, id DESC",
                                  params)) {
    // operator[] inserts an empty BrandExtras for a brand with no posts or accounts, which gives
    // zero counts and no channels.
    out.push_back(brand_json(row, extras[row.integer("id")]));
  }
  return Response::json(out);
}

// The URL and max_pages are validated before the transaction opens, so a bad body never reaches
// the store; the limit check, insert, crawl start and activity record then commit together or not
// at all.
Response create_brand(Context& ctx, const OutsidePtr& out) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::manager);
  auto& svc = ctx.svc;
  auto body = JsonBody::parse(ctx);
  auto url = read_site_url(body, *out);
  auto max_pages = read_max_pages(body, 8);
  auto id = svc.store.in_transaction([&](store::Transaction& tx) {
    svc.limits.check(tx, "brands", m.workspace_id, m.user_id);
    const auto now = svc.clock.now_text();
    const auto domain = domain_of(url);
    // New brands go first in the workspace's order.
    auto first = tx.scalar("SELECT COALESCE(MIN(sort_order), 0) FROM brands WHERE workspace_id = ?", {m.workspace_id});
    // The name starts as the domain until the crawl replaces it. Example: if the smallest
    // sort_order is 0, the new brand gets -1; in an empty workspace COALESCE gives 0, so it also
    // gets -1.
    auto id = tx.insert(
        "INSERT INTO brands (workspace_id, name, domain, primary_url, status, status_detail, is_favorite, sort_order,"
        " crawl_gen, analyzed, data, scrape, profile, pillars, site_text, created_at, updated_at)"
        " VALUES (?, ?, ?, ?, 'new', '', 0, ?, 0, 0, '{}', '', '', '[]', '', ?, ?)",
        {m.workspace_id, domain, domain, url, first - 1, now, now});
    // start_crawl raises crawl_gen from 0 to 1 and queues the job with that generation.
    start_crawl(tx, svc, m.workspace_id, id, url, max_pages);
    core::record_activity(tx, svc, m.workspace_id, m.user_id, "brand.add", domain);
    return id;
  });
  // The 201 answer wraps only the brand part of the detail.
  auto detail = brand_detail(svc.store, m.workspace_id, id);
  return Response::json(json::object{{"brand", detail.at("brand")}}, 201);
}

Response get_brand(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::viewer);
  // A member limited to other brands gets the same not-found message that a missing brand gets.
  core::require_brand_access(m, ctx.id_param("brandId"), "Brand not found.");
  return detail_answer(ctx, m.workspace_id, ctx.id_param("brandId"));
}

// Accepts exactly '#' followed by six hex digits of either case, such as '#1A2b3C'; a short form
// like '#abc' fails the size test.
bool is_hex_colour(const std::string& s) {
  return s.size() == 7 && s[0] == '#' &&
         std::all_of(s.begin() + 1, s.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// Starts from the full default template, so fields the body leaves out are reset rather than kept:
// sending {on: true} alone clears source, medium and campaign. Any unknown key fails the whole
// request.
json::object read_utm(const json::value& v) {
  if (!v.is_object()) invalid("utm", "must be an object with on, source, medium and campaign.");
  json::object utm{{"on", false}, {"source", ""}, {"medium", ""}, {"campaign", ""}};
  for (const auto& [k, value] : v.as_object()) {
    const std::string field = "utm." + std::string(k);
    if (k == "on") {
      if (!value.is_bool()) invalid(field, "must be true or false.");
      utm["on"] = value.as_bool();
    } else if (k == "source" || k == "medium" || k == "campaign") {
      // null clears a field to empty; any other value must be text of at most 150 characters.
      utm[k] = value.is_null() ? std::string() : core::check_text(value, field, {.max = 150, .min = 0});
    } else {
      invalid(field, "is not part of a UTM template.");
    }
  }
  return utm;
}

// Every sent field is validated before the transaction; only those fields are then merged into the
// brand's data JSON, so other keys, such as the description and icons the crawl wrote, stay as
// they are.
Response patch_brand(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::manager);
  auto& svc = ctx.svc;
  auto id = ctx.id_param("brandId");
  auto body = JsonBody::parse(ctx);
  // An empty object is refused, and a key outside the three settings fails with its own name as
  // the field.
  if (body.raw().empty()) fail(422, "Send one of accent_color, utm or voice_instructions.");
  for (const auto& [k, v] : body.raw()) {
    if (k != "accent_color" && k != "utm" && k != "voice_instructions") invalid(std::string(k), "is not a brand setting.");
  }
  std::optional<std::string> accent;
  if (body.raw().contains("accent_color")) {
    // null or an empty string clears the colour; the value is then lowercased, so '#AABBCC' is
    // stored as '#aabbcc'.
    accent = body.optional_text("accent_color", {.max = 7, .min = 0}).value_or("");
    if (!accent->empty() && !is_hex_colour(*accent)) invalid("accent_color", "must be # and six hexadecimal digits.");
    *accent = core::lower(*accent);
  }
  std::optional<json::object> utm;
  if (auto* v = body.raw().if_contains("utm")) utm = read_utm(*v);
  std::optional<std::string> voice;
  if (body.raw().contains("voice_instructions")) voice = body.optional_text("voice_instructions", {.max = 2000, .min = 0}).value_or("");

  svc.store.in_transaction([&](store::Transaction& tx) {
    // The brand is looked up inside the transaction, so a brand deleted since the request began
    // gives 404.
    auto row = find_brand(tx, m.workspace_id, id);
    if (!row) not_found("Brand not found.");
    auto data = core::parse_object(row->text("data"));
    if (accent) {
      data["accent_color"] = *accent;
      // Any accent_color sent drops accent_from_site. An empty one leaves no colour, so the next
      // crawl's save_crawl fills in the site's theme colour again.
      data.erase("accent_from_site");
    }
    if (utm) data["utm"] = *utm;
    if (voice) data["voice_instructions"] = *voice;
    tx.exec("UPDATE brands SET data = ?, updated_at = ? WHERE id = ?", {core::to_json(data), svc.clock.now_text(), id});
  });
  return detail_answer(ctx, m.workspace_id, id);
}

Response delete_brand(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::manager);
  auto id = ctx.id_param("brandId");
  ctx.svc.store.in_transaction([&](store::Transaction& tx) {
    auto row = find_brand(tx, m.workspace_id, id);
    if (!row) not_found("Brand not found.");
    // The notification and the activity record run in the same transaction before the delete,
    // while the row and its name still exist.
    notify_brand_deleted(tx, m.workspace_id, id);
    core::record_activity(tx, ctx.svc, m.workspace_id, m.user_id, "brand.remove", row->text("name"));
    // Accounts stay in the workspace, unassigned; schedules and review links go with the brand.
    tx.exec("DELETE FROM brands WHERE id = ? AND workspace_id = ?", {id, m.workspace_id});
  });
  return Response::no_content();
}

Response toggle_favorite(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::contributor);
  auto& svc = ctx.svc;
  auto id = ctx.id_param("brandId");
  core::require_brand_access(m, id, "Brand not found.");
  // 1 - is_favorite flips 0 and 1 in a single statement, so two quick toggles end where they
  // began; zero changed rows means the brand is not in this workspace.
  auto changed = svc.store.exec(
      "UPDATE brands SET is_favorite = 1 - is_favorite, updated_at = ? WHERE id = ? AND workspace_id = ?",
      {svc.clock.now_text(), id, m.workspace_id});
  if (changed == 0) not_found("Brand not found.");
  // The new value is read back from the row rather than worked out in the handler.
  return Response::json(json::object{
      {"is_favorite", svc.store.scalar("SELECT is_favorite FROM brands WHERE id = ?", {id}) != 0}});
}

// Rewrites sort_order as 0, 1, 2 and so on over every brand of the workspace. Example: with A, B
// and C in that order and ids [C, A], the result is C=0, A=1, B=2.
Response reorder_brands(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::manager);
  auto& svc = ctx.svc;
  auto body = JsonBody::parse(ctx);
  auto ids = body.id_list("ids", 5000);
  // Repeats are caught by comparing the set's size with the list's: [3, 3, 5] gives a set of 2
  // against a list of 3.
  if (std::set<std::int64_t>(ids.begin(), ids.end()).size() != ids.size()) invalid("ids", "must not repeat a brand.");
  svc.store.in_transaction([&](store::Transaction& tx) {
    std::vector<std::int64_t> all;
    for (const auto& r : tx.query("SELECT id FROM brands WHERE workspace_id = ? ORDER BY sort_order, id DESC",
                                  {m.workspace_id})) {
      all.push_back(r.integer("id"));
    }
    for (auto id : ids) {
      // Membership is checked inside the transaction, so ids of other workspaces or of brands
      // deleted meanwhile are refused before any order changes.
      if (std::find(all.begin(), all.end(), id) == all.end()) invalid("ids", "must list only this workspace's brands.");
    }
    // Brands the list left out (made meanwhile) keep their relative order after the listed ones.
    std::vector<std::int64_t> order = ids;
    for (auto id : all) {
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) order.push_back(id);
    }
    for (std::size_t i = 0; i < order.size(); ++i) {
      // The UPDATE filters by id only; the check above has already limited every id in order to
      // this workspace.
      tx.exec("UPDATE brands SET sort_order = ? WHERE id = ?", {static_cast<std::int64_t>(i), order[i]});
    }
  });
  return Response::no_content();
}

Response rescan_brand(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::manager);
  auto& svc = ctx.svc;
  auto id = ctx.id_param("brandId");
  auto body = JsonBody::parse(ctx);
  // Rescans the stored primary_url, 30 pages by default; start_crawl's generation bump makes any
  // scan still running for this brand stop at its next check.
  auto max_pages = read_max_pages(body, 30);
  svc.store.in_transaction([&](store::Transaction& tx) {
    auto row = find_brand(tx, m.workspace_id, id);
    if (!row) not_found("Brand not found.");
    start_crawl(tx, svc, m.workspace_id, id, row->text("primary_url"), max_pages);
  });
  return detail_answer(ctx, m.workspace_id, id);
}

// Builds the analysis input from the profile answer. With no profile yet, only brand_name is set,
// from the row's name; a blank brand_name inside the profile also falls back to it.
integrations::BrandProfileData stored_profile(const store::Row& row) {
  integrations::BrandProfileData p;
  auto v = profile_json(row);
  if (!v.is_object()) {
    p.brand_name = row.text("name");
    return p;
  }
  const auto& o = v.as_object();
  p.brand_name = text_of(o, "brand_name").empty() ? row.text("name") : text_of(o, "brand_name");
  p.industry = text_of(o, "industry");
  p.audience = text_of(o, "audience");
  p.tone = text_of(o, "tone");
  p.key_messages = list_of(o, "key_messages");
  p.keywords = list_of(o, "keywords");
  return p;
}

// When make_ai_provider gives no provider, the route fails through unavailable with the shared
// not-configured message.
std::unique_ptr<integrations::AiProvider> require_ai(const Outside& out) {
  auto ai = integrations::make_ai_provider(out.settings.ai, out.http());
  if (!ai) unavailable(integrations::ai_not_configured().message);
  return ai;
}

// Turns any AI error into an unavailable failure that carries the provider's message.
[[noreturn]] void fail_ai(const integrations::Error& e) { unavailable(e.message); }

Response generate_pillars(Context& ctx, const OutsidePtr& out) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::manager);
  auto& svc = ctx.svc;
  auto id = ctx.id_param("brandId");
  // The model runs outside any transaction; the later UPDATE checks the workspace again in its
  // WHERE and replaces the whole pillars array.
  auto row = find_brand(svc.store, m.workspace_id, id);
  if (!row) not_found("Brand not found.");
  auto ai = require_ai(*out);
  // site_text is not among kColumns, so it is fetched on its own; a missing row gives the model an
  // empty text.
  auto text = svc.store.query_one("SELECT site_text FROM brands WHERE id = ?", {id});
  auto pillars = integrations::generate_pillars(*ai, stored_profile(*row), text ? text->text("site_text") : "");
  if (!pillars) fail_ai(pillars.error());
  json::array list;
  for (const auto& p : pillars.value()) list.push_back(json::object{{"name", p.name}, {"description", p.description}});
  svc.store.exec("UPDATE brands SET pillars = ?, updated_at = ? WHERE id = ? AND workspace_id = ?",
                 {core::to_json(list), svc.clock.now_text(), id, m.workspace_id});
  return detail_answer(ctx, m.workspace_id, id);
}

Response analyze_voice(Context& ctx, const OutsidePtr& out) {
  auto body = JsonBody::parse(ctx);
  // The workspace and brand come from the body rather than the path, so the rank check can only
  // run after the body is parsed.
  auto ws = body.integer("workspace_id", {.min = 1});
  auto m = core::require_workspace(ctx, ws, Rank::contributor);
  auto& svc = ctx.svc;
  auto id = body.integer("brand_id", {.min = 1});
  core::require_brand_access(m, id, "Brand not found.");
  auto row = find_brand(svc.store, m.workspace_id, id);
  if (!row) not_found("Brand not found.");
  auto ai = require_ai(*out);
  // Up to 40 published texts are appended after the profile lines, each cut to its first 1200
  // bytes and separated by ---.
  auto posts = brand_published_texts(svc.store, m.workspace_id, id, 40);
  auto profile = stored_profile(*row);
  std::string user = "Brand: " + profile.brand_name + "\nIndustry: " + profile.industry + "\nAudience: " +
                     profile.audience + "\nTone: " + profile.tone + "\n";
  if (posts.empty()) user += "\nThe brand has published no posts yet; base the instructions on the profile.\n";
  for (const auto& p : posts) user += "\n---\n" + p.substr(0, 1200);
  auto answer = ai->complete(
      {{"system",
        "You coach brands on their social media voice. From the brand profile and its published posts, write "
        "instructions for a writer on how this brand should sound: tone, personality, words to use and what to avoid. "
        "Plain text, at most 1500 characters, addressed to the writer."},
       {"user", user}});
  if (!answer) fail_ai(answer.error());
  // The trimmed answer is shortened to 2000 characters and stripped of any trailing UTF-8
  // continuation bytes. It is returned, not stored, together with the number of posts read.
  std::string suggestion = core::trim(answer.value());
  while (core::utf8_length(suggestion) > 2000) suggestion.pop_back();
  while (!suggestion.empty() && (static_cast<unsigned char>(suggestion.back()) & 0xC0) == 0x80) suggestion.pop_back();
  return Response::json(json::object{{"suggestion", suggestion}, {"analyzed", static_cast<std::int64_t>(posts.size())}});
}

// A no-login link for a client to review the brand's pending posts. The same link is answered
// until the brand goes; the token is kept sealed (to answer it again) and hashed (to find it).
Response approval_link(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::manager);
  auto& svc = ctx.svc;
  auto id = ctx.id_param("brandId");
  auto token = svc.store.in_transaction([&](store::Transaction& tx) -> std::string {
    if (!find_brand(tx, m.workspace_id, id)) not_found("Brand not found.");
    // The brand's newest link is reused when its sealed token still opens; if it cannot be opened,
    // a new link is added and the old row stays.
    if (auto existing = tx.query_one("SELECT token_sealed FROM brand_review_links WHERE brand_id = ? ORDER BY id DESC",
                                     {id})) {
      if (auto t = svc.secrets.open(existing->text("token_sealed"))) return *t;
    }
    // The new token is stored twice: as sha256_hex, which find_review_link searches, and as a
    // sealed copy. The plain token leaves only inside the answer URL.
    auto t = core::random_token(24);
    tx.exec("INSERT INTO brand_review_links (workspace_id, brand_id, token_hash, token_sealed, created_at)"
            " VALUES (?, ?, ?, ?, ?)",
            {m.workspace_id, id, core::sha256_hex(t), svc.secrets.seal(t), svc.clock.now_text()});
    return t;
  });
  return Response::json(json::object{{"url", svc.config.origin() + "/approve/" + token}});
}

}  // namespace

// A single version-1 migration creates the brands table, the report schedules keyed by brand and
// the review links; their ON DELETE CASCADE references tie schedules and links to their brand.
store::MigrationSet brands_migrations() {
  return {"brands",
          {{1, R"(
CREATE TABLE brands (
  id {{id}},
  workspace_id BIGINT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  domain TEXT NOT NULL DEFAULT '',
  primary_url TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL,
  status_detail TEXT NOT NULL DEFAULT '',
  is_favorite BIGINT NOT NULL DEFAULT 0,
  sort_order BIGINT NOT NULL DEFAULT 0,
  crawl_gen BIGINT NOT NULL DEFAULT 0,
  analyzed BIGINT NOT NULL DEFAULT 0,
  data TEXT NOT NULL DEFAULT '{}',
  scrape TEXT NOT NULL DEFAULT '',
  profile TEXT NOT NULL DEFAULT '',
  pillars TEXT NOT NULL DEFAULT '[]',
  site_text TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX brands_ws ON brands(workspace_id, sort_order, id);
CREATE TABLE brand_report_schedules (
  brand_id BIGINT PRIMARY KEY REFERENCES brands(id) ON DELETE CASCADE,
  workspace_id BIGINT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  enabled BIGINT NOT NULL DEFAULT 0,
  frequency TEXT NOT NULL DEFAULT 'weekly',
  recipients TEXT NOT NULL DEFAULT '[]',
  next_send_at TEXT NOT NULL DEFAULT '',
  last_sent_at TEXT NOT NULL DEFAULT '',
  last_error TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL
);
CREATE INDEX brand_report_due ON brand_report_schedules(enabled, next_send_at);
CREATE TABLE brand_review_links (
  id {{id}},
  workspace_id BIGINT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  brand_id BIGINT NOT NULL REFERENCES brands(id) ON DELETE CASCADE,
  token_hash TEXT NOT NULL UNIQUE,
  token_sealed TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX brand_review_links_brand ON brand_review_links(brand_id);
)"}}};
}

std::optional<ReviewLinkTarget> find_review_link(store::Db& db, std::string_view token) {
  // Empty tokens and tokens over 200 characters are refused before hashing; token_hash is UNIQUE,
  // so at most one row can match the hash.
  if (token.empty() || token.size() > 200) return std::nullopt;
  auto row = db.query_one("SELECT workspace_id, brand_id FROM brand_review_links WHERE token_hash = ?",
                          {core::sha256_hex(token)});
  if (!row) return std::nullopt;
  return ReviewLinkTarget{row->integer("workspace_id"), row->integer("brand_id")};
}

void register_brands_routes(http::Router& r, core::Services& svc) {
  // One Outside built from the config is captured by the create, pillar and voice routes and by
  // the crawl job. The brands counter counts a workspace's rows for the limit that create_brand
  // checks.
  auto out = Outside::make(svc.config);
  svc.limits.define_counter("brands", [](store::Db& db, std::int64_t ws, std::int64_t) {
    return db.scalar("SELECT COUNT(*) FROM brands WHERE workspace_id = ?", {ws});
  });
  define_crawl_job(svc, out);
  const std::string base = "/api/workspaces/{workspaceId}/brands";
  r.get(base, list_brands);
  r.post(base, [out](Context& ctx) { return create_brand(ctx, out); });
  r.put(base + "/reorder", reorder_brands);
  r.get(base + "/{brandId}", get_brand);
  r.patch(base + "/{brandId}", patch_brand);
  r.del(base + "/{brandId}", delete_brand);
  r.post(base + "/{brandId}/favorite", toggle_favorite);
  r.post(base + "/{brandId}/rescan", rescan_brand);
  r.post(base + "/{brandId}/pillars/generate", [out](Context& ctx) { return generate_pillars(ctx, out); });
  r.post(base + "/{brandId}/approval-link", approval_link);
  r.post("/api/ai/analyze-voice", [out](Context& ctx) { return analyze_voice(ctx, out); });
  register_brand_report_routes(r, svc);
}

}  // namespace ztv::api
