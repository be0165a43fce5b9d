/*
 * Serves three routes for posts in bulk: a CSV import, a JSON list import and a CSV export. Both
 * imports build each post as JSON with draft_json, pass it through read_post for the same checks a
 * single post gets, and hand the results to insert_drafts, which inserts them in one transaction
 * under one plan-limit check. The CSV import collects a message for each bad row and still creates
 * the good ones, while the list import rejects the whole request at the first bad item. The export
 * writes times as workspace wall-clock text without seconds, the form read_time accepts, so
 * exported rows import again.
 */
#include "api/posts/import_export.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <map>

#include "api/posts/csv.h"
#include "api/posts/networks.h"
#include "api/posts/post_store.h"
#include "api/posts/slots.h"
#include "api/posts/zone.h"
#include "core/auth.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/json_body.h"
#include "core/limits.h"

namespace ztv::api::posts {
namespace {

namespace json = boost::json;
using http::Response;

// The most items the list import takes in one request; body.array is given this as its limit.
constexpr std::size_t kMaxBulkItems = 500;
// The first five columns of both the import template and the export, in this order.
const std::vector<std::string> kTemplateColumns = {"platforms", "caption", "hashtags", "scheduled_at", "status"};

// A network written the way people write it: any case, blanks and underscores ignored.
const NetworkRules* network_named(std::string_view text) {
  // Lowercases the text and drops blanks, underscores and tabs, so "Google Business",
  // "google_business" and "GOOGLEBUSINESS" all become "googlebusiness" and match the same network.
  auto squash = [](std::string_view s) {
    std::string out;
    for (char c : s) {
      if (c != ' ' && c != '_' && c != '\t') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
  };
  auto wanted = squash(text);
  for (const auto& n : post_networks()) {
    if (squash(n.id) == wanted) return &n;
  }
  return nullptr;
}

std::shared_ptr<const Zone> workspace_zone(store::Db& db, std::int64_t ws) {
  auto settings = workspace_settings(db, ws);
  auto* tz = settings.if_contains("timezone");
  // A missing, non-text or unknown timezone setting falls back to UTC.
  auto zone = Zone::find(tz && tz->is_string() ? std::string_view(tz->as_string()) : std::string_view());
  return zone ? zone : Zone::utc();
}

bool read_number(std::string_view text, std::size_t at, std::size_t len, int& out) {
  // The whole span must be digits: from_chars has to stop exactly at its end, so "9a" or a short
  // field fails.
  if (at + len > text.size()) return false;
  auto [p, ec] = std::from_chars(text.data() + at, text.data() + at + len, out);
  return ec == std::errc() && p == text.data() + at + len;
}

// "2026-09-01T09:00" (or with a space, seconds, `Z` or an offset) as UTC text; a time without a
// zone is the workspace's wall-clock time. Nullopt when it is no date and time.
std::optional<std::string> read_time(std::string text, const Zone& zone) {
  text = core::trim(text);
  // Traces: "2026-09-01 09:00" becomes "2026-09-01T09:00" here, and then "2026-09-01T09:00:00"
  // below. "2026-09-01T09:00Z" has no ':' at index 16, so it becomes "2026-09-01T09:00:00Z".
  if (text.size() >= 16 && text[10] == ' ') text[10] = 'T';
  if (text.size() >= 16 && (text.size() == 16 || text[16] != ':')) text.insert(16, ":00");
  // Anything longer than 19 characters after the fixes carries a zone (`Z` or an offset) and is
  // parsed as an absolute time.
  if (text.size() > 19) {
    auto t = core::parse_iso_time(text);
    return t ? std::optional(core::iso_time(*t)) : std::nullopt;
  }
  WallTime w;
  bool ok = text.size() == 19 && text[4] == '-' && text[7] == '-' && text[10] == 'T' && text[13] == ':' &&
            text[16] == ':' && read_number(text, 0, 4, w.year) && read_number(text, 5, 2, w.month) &&
            read_number(text, 8, 2, w.day) && read_number(text, 11, 2, w.hour) && read_number(text, 14, 2, w.minute) &&
            read_number(text, 17, 2, w.second) && w.month >= 1 && w.month <= 12 && w.day >= 1 && w.day <= 31 &&
            w.hour <= 23 && w.minute <= 59 && w.second <= 59;
  if (!ok) return std::nullopt;
  // Converting the date to days and back catches days a month lacks: 2026-02-30 comes back as
  // 2026-03-02, and the row is refused.
  auto back = civil_from_seconds(days_from_civil(w.year, w.month, w.day) * 86400);
  if (back.month != w.month || back.day != w.day) return std::nullopt;
  // The zone turns the wall-clock fields into UTC seconds, and iso_time gives them the stored text
  // form.
  return core::iso_time(core::TimePoint(std::chrono::seconds(zone.to_utc(w))));
}

std::string concept_of(const std::string& caption) {
  // The first 60 characters, as the composer titles a post; a cut never splits a character.
  std::size_t bytes = 0, chars = 0;
  while (bytes < caption.size() && chars < 60) {
    auto c = static_cast<unsigned char>(caption[bytes]);
    // The length of each character is taken from its lead byte. A string cut short in the middle
    // of a character is clamped below by the min().
    bytes += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++chars;
  }
  return core::trim(caption.substr(0, std::min(bytes, caption.size())));
}

// A draft as `read_post` takes it: one variant per network with the same caption and tags.
json::object draft_json(const std::string& caption, const std::vector<std::string>& platforms, const json::array& tags,
                        const std::optional<std::string>& scheduled_at, std::optional<std::int64_t> brand_id) {
  json::array variants;
  for (const auto& p : platforms) {
    variants.push_back(json::object{{"platform", p}, {"caption", caption}, {"hashtags", tags}});
  }
  // The status is always "draft" and the source always "csv", whatever the file says.
  json::object o{{"concept", concept_of(caption)}, {"source", "csv"}, {"status", "draft"}, {"variants", variants}};
  o["scheduled_at"] = scheduled_at ? json::value(*scheduled_at) : json::value(nullptr);
  o["brand_id"] = brand_id ? json::value(*brand_id) : json::value(nullptr);
  return o;
}

std::optional<std::int64_t> read_brand(store::Db& db, const core::Membership& m, const core::JsonBody& body) {
  auto brand = body.optional_integer("brand_id", {.min = 1});
  // The brand must exist in this workspace and be one the member may see; otherwise the request is
  // refused with a brand_id error.
  if (brand && (!brand_exists(db, m.workspace_id, *brand) || !core::can_see_brand(m, brand)))
    invalid("brand_id", "is not a brand of this workspace.");
  return brand;
}

std::int64_t insert_drafts(core::Services& svc, const core::Membership& m, std::vector<PostInput>& drafts) {
  // With nothing to insert, no transaction is opened and no plan limit is checked.
  if (drafts.empty()) return 0;
  return svc.store.in_transaction([&](store::Transaction& tx) {
    // The whole batch or nothing: a plan with room for some of it refuses it all.
    svc.limits.check(tx, "posts_per_month", m.workspace_id, m.user_id, static_cast<std::int64_t>(drafts.size()));
    auto now = svc.clock.now_text();
    // Each draft gets the same timestamp. Any exception, including one from the limit check, ends
    // the transaction, so no draft from the batch is kept.
    for (auto& d : drafts) (void)insert_post(tx, m.workspace_id, m.user_id, d, "draft", now);
    return static_cast<std::int64_t>(drafts.size());
  });
}

Response import_csv(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::contributor);
  auto body = core::JsonBody::parse(ctx);
  auto* raw = body.raw().if_contains("csv");
  if (!raw || raw->is_null()) invalid("csv", "is required: send the file's text.");
  if (!raw->is_string()) invalid("csv", "must be the file's text.");
  std::string_view text(raw->as_string());
  // The size and encoding are checked before any parsing; valid_utf8 covers the whole text, so
  // every cell is valid UTF-8 later.
  if (text.size() > kImportMaxBytes) invalid("csv", "is larger than 1 MB. Split it into smaller files.");
  if (!core::valid_utf8(text)) invalid("csv", "must be UTF-8 text. Save the file as \"CSV UTF-8\" and try again.");
  auto& svc = ctx.svc;
  auto brand = read_brand(svc.store, m, body);

  // One header row and up to the row cap below it.
  auto table = read_csv(text, kImportMaxRows + 1);
  if (table.broken) invalid("csv", "could not be read as CSV.");
  if (table.too_many) invalid("csv", "has more than 1,000 rows. Split it into smaller files.");
  if (table.rows.empty()) invalid("csv", "is empty: it needs the header row and one row per post.");

  std::map<std::string, std::size_t> column;
  for (std::size_t i = 0; i < table.rows[0].size(); ++i) {
    // Header names are trimmed and lowercased, so " Caption " matches. When two columns share a
    // name, the first one wins.
    auto name = core::lower(core::trim(table.rows[0][i]));
    if (name == "platform") name = "platforms";
    if (!column.contains(name)) column[name] = i;
  }
  // hashtags, scheduled_at and status are optional columns; a missing one reads as empty.
  if (!column.contains("platforms") || !column.contains("caption")) {
    invalid("csv", "must start with the header row: platforms,caption,hashtags,scheduled_at,status.");
  }
  auto cell = [&](const std::vector<std::string>& row, const std::string& name) -> std::string {
    auto it = column.find(name);
    // A row shorter than the header yields empty text for its missing columns instead of failing.
    return it != column.end() && it->second < row.size() ? row[it->second] : std::string();
  };

  auto zone = workspace_zone(svc.store, m.workspace_id);
  std::vector<PostInput> drafts;
  json::array errors;
  for (std::size_t r = 1; r < table.rows.size(); ++r) {
    const auto& row = table.rows[r];
    // Rows are counted as a spreadsheet shows them: the header is row 1.
    const std::string at = "Row " + std::to_string(r + 1) + ": ";
    auto fail_row = [&](const std::string& why) { errors.emplace_back(at + why); };

    auto caption = core::trim(cell(row, "caption"));
    if (caption.empty()) {
      fail_row("caption is empty.");
      continue;
    }
    if (core::utf8_length(caption) > 100000) {
      fail_row("caption is longer than 100,000 characters.");
      continue;
    }
    std::vector<std::string> platforms;
    std::string unknown;
    std::string list = cell(row, "platforms");
    // Platforms are split on commas or semicolons, blank pieces are skipped and repeats are kept
    // once, so "x; X, ,linkedin" gives x and linkedin. The loop stops at the first unknown name,
    // which is then reported.
    for (std::size_t start = 0; start <= list.size();) {
      auto end = list.find_first_of(",;", start);
      auto piece = core::trim(std::string_view(list).substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (!piece.empty()) {
        const auto* n = network_named(piece);
        if (!n) {
          unknown = piece;
          break;
        }
        if (std::find(platforms.begin(), platforms.end(), n->id) == platforms.end()) platforms.emplace_back(n->id);
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
    if (!unknown.empty()) {
      fail_row("\"" + unknown + "\" is not a network Zentrova can post to.");
      continue;
    }
    if (platforms.empty()) {
      fail_row("platforms is empty: name at least one network, like bluesky or \"x,linkedin\".");
      continue;
    }
    json::array tags;
    std::string tag_text = cell(row, "hashtags");
    // Tags are split on blanks, commas and semicolons, with leading '#' signs removed, so "#a,#b
    // c" gives a, b and c. Tags past the 60th are dropped without an error, which keeps read_post
    // from refusing the row for too many tags.
    for (std::size_t start = 0; start < tag_text.size();) {
      auto end = tag_text.find_first_of(" ,;\t\r\n", start);
      auto tag = tag_text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      while (!tag.empty() && tag.front() == '#') tag.erase(tag.begin());
      if (!tag.empty() && tags.size() < 60) tags.emplace_back(tag);
      if (end == std::string::npos) break;
      start = end + 1;
    }
    std::optional<std::string> when;
    if (auto t = core::trim(cell(row, "scheduled_at")); !t.empty()) {
      // A time without a zone is read as the workspace's wall-clock time, so "2026-09-01 09:00" in
      // a Berlin workspace is stored as 07:00 UTC in summer.
      when = read_time(t, *zone);
      if (!when) {
        fail_row("scheduled_at \"" + t + "\" is not a date and time like 2026-09-01T09:00.");
        continue;
      }
    }
    if (auto s = core::lower(core::trim(cell(row, "status"))); !s.empty() && !is_post_status(s)) {
      fail_row("status \"" + s + "\" is not a post status (draft, scheduled, pending_approval, …).");
      continue;
    }
    try {
      // read_post runs the same checks as a single post. Its errors are kept as this row's message
      // and do not stop the other rows.
      drafts.push_back(read_post(draft_json(caption, platforms, tags, when, brand), ""));
    } catch (const ApiError& e) {
      fail_row(e.detail());
    }
  }
  // Rows that failed never reach the database, but the plan limit may still refuse all the good
  // rows together.
  auto created = insert_drafts(svc, m, drafts);
  return Response::json(json::object{
      {"created", created}, {"error_count", static_cast<std::int64_t>(errors.size())}, {"errors", errors}});
}

Response bulk_create(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::contributor);
  auto body = core::JsonBody::parse(ctx);
  const auto& items = body.array("items", kMaxBulkItems);
  if (items.empty()) invalid("items", "must hold at least one post.");
  auto& svc = ctx.svc;
  auto brand = read_brand(svc.store, m, body);
  std::vector<PostInput> drafts;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Error fields name the item, as in "items[3].platform". The same prefix is given to
    // read_post, so its messages read "items[3].variants[0].caption".
    const std::string at = "items[" + std::to_string(i) + "]";
    if (!items[i].is_object()) invalid(at, "must be an object.");
    const auto& o = items[i].as_object();
    auto* c = o.if_contains("caption");
    if (!c || c->is_null()) invalid(at + ".caption", "is required.");
    auto caption = core::check_text(*c, at + ".caption", {.max = 100000, .min = 1});
    auto* p = o.if_contains("platform");
    if (!p || p->is_null()) invalid(at + ".platform", "is required.");
    auto platform = core::check_text(*p, at + ".platform", {.max = 40, .min = 1});
    const auto* n = network_named(platform);
    if (!n) invalid(at + ".platform", "\"" + platform + "\" is not a network Zentrova can post to.");
    std::optional<std::string> when;
    // A missing, null or empty scheduled_at leaves the draft unscheduled.
    if (auto* s = o.if_contains("scheduled_at"); s && !s->is_null() && !(s->is_string() && s->as_string().empty())) {
      // Unlike the CSV import, this time must carry its zone; parse_iso_time decides what it
      // accepts.
      auto t = s->is_string() ? core::parse_iso_time(s->as_string()) : std::nullopt;
      if (!t) invalid(at + ".scheduled_at", "must be a date and time in UTC, like 2025-01-31T09:00:00Z.");
      when = core::iso_time(*t);
    }
    // Each item makes a post with one variant and no hashtags.
    drafts.push_back(read_post(draft_json(caption, {n->id}, json::array(), when, brand), at + "."));
  }
  return Response::json(json::object{{"count", insert_drafts(svc, m, drafts)}}, 201);
}

std::string wall_clock(const Zone& zone, const std::string& utc) {
  auto t = core::parse_iso_time(utc);
  if (!t) return "";
  // The UTC time is turned into the zone's local calendar fields.
  auto w = zone.to_local(std::chrono::duration_cast<std::chrono::seconds>(t->time_since_epoch()).count());
  // 20 bytes hold the 16 characters of "YYYY-MM-DDTHH:MM" plus the terminating null.
  char buf[20];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d", w.year, w.month, w.day, w.hour, w.minute);
  return buf;
}

Response export_csv(Context& ctx) {
  // Any member of viewer rank or above can export; list_posts limits the rows to the brands the
  // member may see.
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::viewer);
  ListFilter f;
  f.brand_id = query_number(ctx, "brand_id", 1, INT64_MAX);
  auto& db = ctx.svc.store;
  auto zone = workspace_zone(db, m.workspace_id);
  const std::vector<bool> quoted = {false, true};  // the caption is always quoted, as in the template
  // A byte-order mark first, so spreadsheets read the file as UTF-8.
  std::string out = "\xEF\xBB\xBF";
  auto header = kTemplateColumns;
  // Extra columns go after the template's five, so the import, which finds columns by name,
  // ignores them.
  for (const char* extra : {"id", "concept", "brand", "created_at", "updated_at", "links"}) header.emplace_back(extra);
  out += csv_row(header);
  for (const auto& v : list_posts(db, m, f)) {
    const auto& p = v.as_object();
    const auto& variants = p.at("variants").as_array();
    std::string platforms, links, tags, caption;
    for (const auto& var : variants) {
      const auto& o = var.as_object();
      // Platform names are joined with commas, which makes csv_row quote the cell, and the import
      // splits it back into the same list.
      platforms += (platforms.empty() ? "" : ",") + std::string(o.at("platform").as_string());
      if (auto* u = o.if_contains("external_url"); u && u->is_string() && !u->as_string().empty())
        links += (links.empty() ? "" : " ") + std::string(u->as_string());
    }
    // Caption and hashtags come from the first variant only, even when the variants differ.
    if (!variants.empty()) {
      const auto& first = variants.front().as_object();
      caption = std::string(first.at("caption").as_string());
      for (const auto& t : first.at("hashtags").as_array())
        if (t.is_string()) tags += (tags.empty() ? "" : " ") + std::string(t.as_string());
    }
    auto text = [&](const char* key) {
      auto* x = p.if_contains(key);
      return x && x->is_string() ? std::string(x->as_string()) : std::string();
    };
    // The order here must follow `header`: the five template columns first, then the extras.
    out += csv_row({platforms, caption, tags, wall_clock(*zone, text("scheduled_at")), text("status"),
                    std::to_string(p.at("id").as_int64()), text("concept"), text("brand_name"), text("created_at"),
                    text("updated_at"), links},
                   quoted);
  }
  auto r = Response::text(std::move(out), "text/csv; charset=utf-8");
  r.set_header("Content-Disposition", "attachment; filename=\"posts-export.csv\"");
  return r;
}

}  // namespace

// `base` is the route prefix; each path below is appended to it.
void register_import_export_routes(http::Router& r, const std::string& base) {
  r.post(base + "/import", import_csv);
  r.post(base + "/bulk", bulk_create);
  r.get(base + "/export.csv", export_csv);
}

}  // namespace ztv::api::posts
