// Categories and hashtag sets: plain per-workspace records. Deleting a category takes its label
// off the posts in the same transaction; hashtag sets keep their tags in one spelling.
#include "api/organise/organise.h"

#include <boost/json.hpp>

#include "core/errors.h"
#include "core/json_body.h"
#include "core/json_util.h"
#include "core/limits.h"
#include "core/records.h"

namespace ztv::api::organise {

namespace json = boost::json;
using core::FieldType;

// The cap applies to the tags left after normalising. The raw array's `max_length` is four times
// this.
constexpr std::size_t kMaxTags = 200;

// Splits at commas, spaces, tabs and line breaks. "tea, #tea cake" gives ["#tea", "#cake"].
// Matching is case-sensitive, and a lone "#" is dropped.
std::vector<std::string> parse_hashtags(const std::string& text) {
  std::vector<std::string> out;
  std::string piece;
  auto flush = [&] {
    auto t = core::trim(piece);
    piece.clear();
    if (t.empty()) return;
    if (t.front() != '#') t.insert(t.begin(), '#');
    if (t != "#" && std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
  };
  for (char c : text) {
    if (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r') flush();
    else piece += c;
  }
  flush();
  return out;
}

// Posts in the trash are not filtered out, so they are unlinked too. Each match has its whole
// `data` rewritten.
void unlink_posts(store::Db& db, std::int64_t ws, const std::string& field, std::int64_t id) {
  // The JSON is written compactly, so the text search narrows the rows; the parse decides.
  for (const auto& r : db.query("SELECT id, data FROM posts WHERE workspace_id = ? AND data LIKE ?",
                                {ws, "%\"" + field + "\":" + std::to_string(id) + "%"})) {
    auto data = core::parse_object(r.text("data"));
    auto* v = data.if_contains(field);
    if (!v || !v->is_int64() || v->as_int64() != id) continue;
    data[field] = nullptr;
    db.exec("UPDATE posts SET data = ? WHERE id = ?", {core::to_json(data), r.integer("id")});
  }
}

namespace {

// One item may hold several tags, and repeats across items are dropped. Length is measured in
// UTF-8 characters. The cap is checked after duplicates are removed, so 250 entries that reduce to
// 150 tags pass.
json::value normalise_tags(const json::value& v) {
  json::array out;
  std::vector<std::string> seen;
  for (const auto& item : v.as_array()) {
    if (!item.is_string()) invalid("tags", "must be a list of texts.");
    for (auto& t : parse_hashtags(std::string(item.as_string()))) {
      if (core::utf8_length(t) > 100) invalid("tags", "holds a tag longer than 100 characters.");
      if (std::find(seen.begin(), seen.end(), t) != seen.end()) continue;
      seen.push_back(t);
      out.emplace_back(t);
    }
  }
  if (out.size() > kMaxTags) invalid("tags", "may hold at most " + std::to_string(kMaxTags) + " tags.");
  return out;
}

// Returns early for a missing or null `brand_id`, which leaves the set shared across all brands.
void require_brand_of(store::Db& db, std::int64_t ws, const json::object& record) {
  auto* b = record.if_contains("brand_id");
  if (!b || !b->is_int64()) return;
  if (!db.query_one("SELECT id FROM brands WHERE workspace_id = ? AND id = ?", {ws, b->as_int64()}))
    invalid("brand_id", "is not a brand of this workspace.");
}

// `limit_key` ties the number of categories to the "content_categories" counter defined in
// register_label_routes. Deleting needs publisher rank.
const core::RecordSet& categories() {
  static const core::RecordSet set({.table = "content_categories",
                                    .fields = {{.name = "name", .required = true, .max_length = 80},
                                               {.name = "description", .max_length = 500, .default_value = json::value("")}},
                                    .write_rank = core::Rank::contributor,
                                    .delete_rank = core::Rank::publisher,
                                    .order_by = "id",
                                    .limit_key = "content_categories",
                                    .noun = "Category",
                                    .on_remove = [](store::Db& db, std::int64_t ws, std::int64_t id) {
                                      // Clears `pillar_id` on the workspace's posts that named
                                      // this category.
                                      unlink_posts(db, ws, "pillar_id", id);
                                    }});
  return set;
}

// Unlike categories, hashtag sets have no limit key, and contributors may delete them.
const core::RecordSet& hashtag_sets() {
  static const core::RecordSet set({.table = "hashtag_sets",
                                    .fields = {{.name = "name", .required = true, .max_length = 120},
                                               {.name = "tags",
                                                .type = FieldType::array,
                                                .max_length = kMaxTags * 4,
                                                .default_value = json::array(),
                                                .normalize = normalise_tags},
                                               {.name = "brand_id", .type = FieldType::integer, .column = true}},
                                    .write_rank = core::Rank::contributor,
                                    .delete_rank = core::Rank::contributor,
                                    .noun = "Hashtag set",
                                    .validate = require_brand_of});
  return set;
}

}  // namespace

void register_label_routes(http::Router& r, core::Services& svc) {
  // Counts the workspace's categories; the third argument is not used.
  svc.limits.define_counter("content_categories", [](store::Db& db, std::int64_t ws, std::int64_t) {
    return db.scalar("SELECT COUNT(*) FROM content_categories WHERE workspace_id = ?", {ws});
  });
  categories().register_routes(r, "/api/workspaces/{workspaceId}/categories");
  hashtag_sets().register_routes(r, "/api/workspaces/{workspaceId}/hashtags");
}

}  // namespace ztv::api::organise

namespace ztv::api {

// All three tables are created in a single step, version 1, from the record sets' own definitions.
store::MigrationSet organise_migrations() {
  return {"organise",
          {{1, organise::categories().create_table_sql() + "\n" + organise::hashtag_sets().create_table_sql() + "\n" +
                   organise::campaign_records().create_table_sql()}}};
}

void register_organise_routes(http::Router& r, core::Services& svc) {
  organise::register_label_routes(r, svc);
  organise::register_campaign_routes(r);
  organise::register_duplicate_routes(r);
}

}  // namespace ztv::api
