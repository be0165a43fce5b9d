/*
 * HTTP handlers for the workspace link-in-bio page. get_page returns the stored page, or, when
 * none exists, a free slug suggested from the workspace name with empty fields. put_page checks
 * the body with read_avatar, read_links and the theme list, then writes the serialized data to
 * bio_pages in a transaction and asks the collector for the page's key. public_page serves a page
 * by lower-case slug with its active analytics key. page_json gives all three one response shape,
 * and the migration's unique columns back the one-page-per-workspace and one-slug-per-service
 * rules.
 */
#include "api/bio/bio.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "api/collector/keys.h"
#include "core/auth.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/json_body.h"
#include "core/web_address.h"
#include "store/store.h"

namespace ztv::api {
namespace {

namespace json = boost::json;
using core::Rank;
using http::Response;

// The only non-empty themes put_page accepts.
const std::vector<std::string> kThemes = {"paper", "sunset", "ocean", "forest", "lilac",
                                          "indigo", "citrus", "deep", "dark"};
// Most links a page may hold; optional_array enforces it.
constexpr std::size_t kMaxLinks = 50;
const std::string kTaken = "That handle is taken. Try another one.";

// Only 3 to 40 of a–z, 0–9 and "-"; upper case fails, so callers lower-case first.
bool valid_slug(std::string_view s) {
  return s.size() >= 3 && s.size() <= 40 &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

std::string text_of(const json::object& o, const char* key) {
  auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// The page as the editor and the public page read it. `public_view` leaves out links without a
// title, which the page never shows.
json::object page_json(std::string_view slug, const json::object& data, bool public_view) {
  // Non-object entries are skipped, and missing title or url become empty strings.
  json::array links;
  if (auto* l = data.if_contains("links"); l && l->is_array()) {
    for (const auto& item : l->as_array()) {
      if (!item.is_object()) continue;
      auto title = text_of(item.as_object(), "title");
      if (public_view && title.empty()) continue;
      links.push_back(json::object{{"title", title}, {"url", text_of(item.as_object(), "url")}});
    }
  }
  return {{"slug", slug},
          {"title", text_of(data, "title")},
          {"bio", text_of(data, "bio")},
          {"avatar", text_of(data, "avatar")},
          {"theme", text_of(data, "theme")},
          {"links", std::move(links)}};
}

json::object parse_data(const std::string& text) {
  boost::system::error_code ec;
  auto v = json::parse(text, ec);
  // Unparsable or non-object data gives an empty object, so the page shows empty fields rather
  // than failing.
  return !ec && v.is_object() ? v.as_object() : json::object{};
}

// A picture on the web, or a file of the workspace's media library (a path on this service).
std::string read_avatar(const core::JsonBody& body) {
  auto avatar = body.optional_text("avatar", {.max = 2048}).value_or("");
  if (avatar.empty()) return avatar;
  // A media path is kept as sent, but only without ".." and with letters, digits and /-_.~ alone;
  // it never goes through the web address check.
  if (avatar.starts_with("/media/")) {
    bool plain = avatar.find("..") == std::string::npos &&
                 std::all_of(avatar.begin(), avatar.end(), [](char c) {
                   return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("/-_.~").find(c) != std::string_view::npos;
                 });
    if (!plain) invalid("avatar", "must be a web address or a file of your media library.");
    return avatar;
  }
  // Anything else must be a web address, and the normalized form from the check is stored.
  auto checked = core::check_web_address(avatar, {});
  if (!checked.ok()) invalid("avatar", checked.problem);
  return checked.value;
}

json::array read_links(const core::JsonBody& body) {
  json::array out;
  const auto* links = body.optional_array("links", kMaxLinks);
  if (!links) return out;
  // mailto: and tel: are allowed for links only, not for the avatar.
  core::WebAddressRules rules{.mail_and_phone = true};
  for (std::size_t i = 0; i < links->size(); ++i) {
    const auto& item = (*links)[i];
    // Index in the field name, e.g. "links[2].url", tells the caller which link failed.
    const std::string field = "links[" + std::to_string(i) + "]";
    if (!item.is_object()) invalid(field, "must be a link with a title and a url.");
    const auto& o = item.as_object();
    // A missing or null title or url becomes empty; the link is still kept.
    auto title = o.contains("title") && !o.at("title").is_null() ? core::check_text(o.at("title"), field + ".title", {.max = 100})
                                                                 : std::string();
    auto url = o.contains("url") && !o.at("url").is_null() ? core::check_text(o.at("url"), field + ".url", {.max = 4096})
                                                           : std::string();
    // Without a scheme the page would treat "example.com" as a path of its own; an address gets
    // the same rules as a short link's target (plus mailto: and tel:), or stays empty.
    if (!url.empty()) {
      auto checked = core::check_web_address(url, rules);
      if (!checked.ok()) invalid(field + ".url", checked.problem);
      url = checked.value;
    }
    out.push_back(json::object{{"title", title}, {"url", url}});
  }
  return out;
}

// Example "Café Bar!": c, a, f, then é's two non-ASCII bytes give one "-", the space adds nothing
// after it, then "bar" and "!" gives a trailing "-", trimmed to "caf-bar". Runs of other
// characters collapse to one dash and no leading dash is written.
std::string slugify(std::string_view name) {
  std::string out;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) && u < 0x80) {
      out += static_cast<char>(std::tolower(u));
    } else if (!out.empty() && out.back() != '-') {
      out += '-';
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  if (out.size() > 32) out.resize(32);
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

// A free handle made from the workspace's name, for a workspace that has no page yet.
std::string suggest_slug(store::Db& db, std::int64_t workspace_id) {
  auto name = db.query_one("SELECT name FROM workspaces WHERE id = ?", {workspace_id});
  auto base = slugify(name ? name->text(0) : "");
  // Names giving fewer than 3 characters fall back to "page-" plus the workspace id.
  if (base.size() < 3) base = "page-" + std::to_string(workspace_id);
  // Tries base, base-2 … base-20, then falls back to base plus the workspace id.
  for (int n = 1; n <= 20; ++n) {
    auto candidate = n == 1 ? base : base + "-" + std::to_string(n);
    if (db.scalar("SELECT COUNT(*) FROM bio_pages WHERE slug = ?", {candidate}) == 0) return candidate;
  }
  return base + "-" + std::to_string(workspace_id);
}

Response get_page(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::viewer);
  auto& store = ctx.svc.store;
  auto row = store.query_one("SELECT slug, data FROM bio_pages WHERE workspace_id = ?", {m.workspace_id});
  // Nothing is written for a workspace without a page; it only sees the suggestion.
  if (!row) return Response::json(page_json(suggest_slug(store, m.workspace_id), {}, false));
  return Response::json(page_json(row->text(0), parse_data(row->text(1)), false));
}

Response put_page(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::contributor);
  auto body = core::JsonBody::parse(ctx);
  // Lower-cased before checking, so "MyPage" is stored as "mypage".
  auto slug = core::lower(body.text("slug", {.max = 200, .min = 1}));
  if (!valid_slug(slug)) invalid("slug", "must be 3 to 40 lower-case letters, digits or \"-\".");
  json::object data{{"title", body.optional_text("title", {.max = 100}).value_or("")},
                    {"bio", body.optional_text("bio", {.max = 500}).value_or("")},
                    {"avatar", read_avatar(body)},
                    {"theme", ""},
                    {"links", read_links(body)}};
  auto theme = body.optional_text("theme", {.max = 40}).value_or("");
  // An empty theme stays ""; any other value must be one of kThemes.
  if (!theme.empty()) data["theme"] = body.choice("theme", kThemes);

  const auto now = ctx.svc.clock.now_text();
  const auto text = json::serialize(data);
  // Two first saves of one workspace at once: the loser's insert meets the winner's row, and a
  // second pass updates it.
  for (int attempt = 0;; ++attempt) {
    try {
      ctx.svc.store.in_transaction([&](store::Db& tx) {
        auto holder = tx.query_one("SELECT workspace_id FROM bio_pages WHERE slug = ?", {slug});
        // A slug held by another workspace is refused before any write.
        if (holder && holder->integer(0) != m.workspace_id) conflict(kTaken);
        auto own = tx.query_one("SELECT id FROM bio_pages WHERE workspace_id = ?", {m.workspace_id});
        std::int64_t id = 0;
        // workspace_id is unique in bio_pages, so a workspace has at most one row to update.
        if (own) {
          id = own->integer(0);
          tx.exec("UPDATE bio_pages SET slug = ?, data = ?, updated_at = ? WHERE id = ?", {slug, text, now, id});
        } else {
          id = tx.insert("INSERT INTO bio_pages (workspace_id, slug, data, created_at, updated_at) VALUES (?, ?, ?, ?, ?)",
                         {m.workspace_id, slug, text, now, now});
        }
        (void)collector::key_for(tx, m.workspace_id, "bio", id, now);
      });
      break;
    } catch (const store::StoreError& e) {
      // Only unique-constraint errors are retried, and only once; a second one is reported as a
      // taken handle.
      if (e.kind() != store::StoreError::Kind::unique) throw;
      if (attempt >= 1) conflict(kTaken);
    }
  }
  return Response::json(page_json(slug, data, false));
}

Response public_page(Context& ctx) {
  // Lower-casing lets mixed-case addresses reach the same page; an invalid slug is a 404 without a
  // query.
  auto slug = core::lower(ctx.req.param("slug"));
  if (!valid_slug(slug)) not_found("This page doesn't exist.");
  auto& store = ctx.svc.store;
  auto row = store.query_one("SELECT id, data FROM bio_pages WHERE slug = ?", {slug});
  if (!row) not_found("This page doesn't exist.");
  auto page = page_json(slug, parse_data(row->text(1)), true);
  auto key = collector::active_key(store, "bio", row->integer(0));
  page["analytics_key"] = key ? json::value(*key) : json::value(nullptr);
  // No Google Analytics measurement id is stored for a workspace yet; the page loads no tag.
  page["ga4_id"] = nullptr;
  return Response::json(page);
}

}  // namespace

// The unique workspace_id and slug columns raise the unique errors put_page retries on, and ON
// DELETE CASCADE removes a page with its workspace.
store::MigrationSet bio_migrations() {
  return {"bio",
          {{1, R"(
CREATE TABLE bio_pages (
  id {{id}},
  workspace_id BIGINT NOT NULL UNIQUE REFERENCES workspaces(id) ON DELETE CASCADE,
  slug TEXT NOT NULL UNIQUE,
  data TEXT NOT NULL DEFAULT '{}',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
)"}}};
}

void register_bio_routes(http::Router& r, core::Services&) {
  r.get("/api/workspaces/{workspaceId}/bio", get_page, {.quick = true});
  r.put("/api/workspaces/{workspaceId}/bio", put_page);
  r.get("/api/public/bio/{slug}", public_page, {.quick = true});
}

}  // namespace ztv::api
