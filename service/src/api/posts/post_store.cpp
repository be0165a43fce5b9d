/*
 * Reads, checks, stores and loads posts and their per-network variants. read_post turns request
 * JSON into a PostInput; insert_post and replace_post write it to the posts and post_variants
 * tables; load_post, list_posts and find_post read it back. Each post row keeps flexible fields as
 * JSON text in `data` and each variant its content in its own `data`, while post_json and
 * variant_json merge that JSON with the row's columns into the API's shape. Times are stored as
 * one normalised UTC text form, which lets the expiry and schedule checks compare them as strings.
 */
#include "api/posts/post_store.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "api/posts/networks.h"
#include "api/posts/trash.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/json_body.h"
#include "core/json_util.h"

namespace ztv::api::posts {
namespace {

namespace json = boost::json;

constexpr std::size_t kMaxVariants = 20;
constexpr std::size_t kMaxImages = 10;

bool is_media_address(std::string_view s) {
  // Accepts http or https addresses and root-relative paths, but not "//host/...", which names
  // another host.
  return s.starts_with("https://") || s.starts_with("http://") || (s.starts_with("/") && !s.starts_with("//"));
}

std::string media_address(const json::value& v, const std::string& field) {
  // An empty string is allowed here, and callers drop it.
  auto s = core::check_text(v, field, {.max = 2048, .min = 0});
  if (!s.empty() && !is_media_address(s)) invalid(field, "must be a web address (http or https).");
  return s;
}

std::optional<std::string> optional_time(const json::object& o, const char* key, const std::string& field) {
  auto* v = o.if_contains(key);
  // A missing value, a null and an empty string all mean no time.
  if (!v || v->is_null() || (v->is_string() && v->as_string().empty())) return std::nullopt;
  if (!v->is_string()) invalid(field, "must be a date and time in UTC, like 2025-01-31T09:00:00Z.");
  auto t = core::parse_iso_time(v->as_string());
  if (!t) invalid(field, "must be a date and time in UTC, like 2025-01-31T09:00:00Z.");
  // Re-formatted with iso_time so every stored time has the same text shape and compares as text.
  return core::iso_time(*t);
}

std::optional<std::int64_t> optional_id(const json::object& o, const char* key, const std::string& field) {
  auto* v = o.if_contains(key);
  if (!v || v->is_null()) return std::nullopt;
  // Only whole JSON numbers are accepted; 3.0 or "3" is refused.
  if (!v->is_int64() && !v->is_uint64()) invalid(field, "must be a whole number.");
  auto n = v->to_number<std::int64_t>();
  if (n < 1) invalid(field, "must be a positive id.");
  return n;
}

json::object read_variant(const json::value& raw, const std::string& at) {
  if (!raw.is_object()) invalid(at, "must be an object.");
  const auto& o = raw.as_object();
  auto get = [&](const char* key) -> const json::value* {
    auto* v = o.if_contains(key);
    return v && !v->is_null() ? v : nullptr;
  };
  // `.min = 0` lets a key be present but empty, and `.trim = false` keeps the caption's leading
  // and trailing blanks and line breaks.
  auto text = [&](const char* key, std::size_t max) -> std::string {
    auto* v = get(key);
    return v ? core::check_text(*v, at + "." + key, {.max = max, .min = 0, .trim = false}) : std::string();
  };

  // The result always has the same keys, whichever ones the request sent, so later readers can
  // call at() on them.
  json::object c;
  std::string type = "feed";
  if (auto* v = get("post_type")) {
    type = core::check_text(*v, at + ".post_type", {.max = 10});
    if (type != "feed" && type != "story" && type != "reel") invalid(at + ".post_type", "must be one of: feed, story, reel.");
  }
  c["post_type"] = type;
  c["caption"] = text("caption", 100000);

  json::array tags;
  if (auto* v = get("hashtags")) {
    if (!v->is_array()) invalid(at + ".hashtags", "must be a list.");
    if (v->as_array().size() > 60) invalid(at + ".hashtags", "must hold at most 60 tags.");
    for (const auto& t : v->as_array()) {
      auto tag = core::check_text(t, at + ".hashtags", {.max = 100});
      while (!tag.empty() && tag.front() == '#') tag.erase(tag.begin());
      if (!tag.empty()) tags.emplace_back(tag);
    }
  }
  c["hashtags"] = tags;
  c["first_comment"] = text("first_comment", 2200);
  c["location"] = text("location", 200);

  json::array images;
  if (auto* v = get("images")) {
    if (!v->is_array()) invalid(at + ".images", "must be a list.");
    if (v->as_array().size() > kMaxImages) invalid(at + ".images", "must hold at most 10 images.");
    for (const auto& i : v->as_array()) {
      auto addr = media_address(i, at + ".images");
      if (!addr.empty()) images.emplace_back(addr);
    }
  }
  // The single `image_url` is read only when the `images` list is missing or gives no addresses.
  if (auto* v = get("image_url"); v && images.empty()) {
    auto addr = media_address(*v, at + ".image_url");
    if (!addr.empty()) images.emplace_back(addr);
  }
  std::string video;
  if (auto* v = get("video_url")) video = media_address(*v, at + ".video_url");
  if (!images.empty() && !video.empty()) {
    invalid(at + ".video_url", "can't be sent with images: a post carries images or one video, not both.");
  }
  // `image_url` mirrors the first image, or is empty when there is none.
  c["image_url"] = images.empty() ? json::string() : images.front().as_string();
  c["images"] = images;
  c["video_url"] = video;
  c["alt_text"] = text("alt_text", 1500);

  json::object options;
  if (auto* v = get("options")) {
    if (!v->is_object()) invalid(at + ".options", "must be an object.");
    for (const auto& [k, ov] : v->as_object()) {
      // Options must be a flat object of scalar values; nested objects and arrays are refused.
      if (!ov.is_string() && !ov.is_bool() && !ov.is_number() && !ov.is_null())
        invalid(at + ".options." + std::string(k), "must be text, a number or true/false.");
    }
    // The 4000 limit applies to the object's serialised JSON text.
    if (json::serialize(*v).size() > 4000) invalid(at + ".options", "is too large.");
    options = v->as_object();
  }
  c["options"] = options;
  return c;
}

json::object parse_data(const std::string& text) { return core::parse_object(text); }

bool has_table(store::Db& db, const std::string& name) {
  // The catalog query depends on the database: PostgreSQL's information_schema for the current
  // schema, or sqlite_master for SQLite.
  if (db.dialect() == store::Dialect::postgres) {
    return db.query_one("SELECT 1 FROM information_schema.tables WHERE table_schema = current_schema() AND table_name = ?",
                        {name})
        .has_value();
  }
  return db.query_one("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {name}).has_value();
}

json::object variant_json(const store::Row& r) {
  // Row columns are written after the stored JSON, so a key with the same name in `data` is
  // replaced by the column's value.
  json::object v = parse_data(r.text("data"));
  v["id"] = r.integer("id");
  v["platform"] = r.text("platform");
  v["external_url"] = r.text("external_url");
  v["publish_error"] = r.text("publish_error");
  v["state"] = r.text("state");
  if (auto t = r.opt_text("published_at")) v["published_at"] = *t;
  else v["published_at"] = nullptr;
  // What happened after the post went out: its first comment, notes, and a take-down.
  auto outcome = parse_data(r.text("outcome"));
  auto text_in = [](const json::object& o, const char* key) {
    auto* x = o.if_contains(key);
    return x && x->is_string() ? std::string(x->as_string()) : std::string();
  };
  // A missing or wrongly typed part of `outcome` gives empty text, an empty list or a null
  // `removed_at`.
  json::object comment = outcome.contains("comment") && outcome.at("comment").is_object() ? outcome.at("comment").as_object() : json::object();
  v["first_comment_status"] = text_in(comment, "status");
  v["first_comment_error"] = text_in(comment, "error");
  v["first_comment_url"] = text_in(comment, "url");
  v["publish_notes"] = outcome.contains("notes") && outcome.at("notes").is_array() ? outcome.at("notes") : json::array();
  json::object removal = outcome.contains("removal") && outcome.at("removal").is_object() ? outcome.at("removal").as_object() : json::object();
  v["removed_at"] = text_in(removal, "at").empty() ? json::value(nullptr) : json::value(text_in(removal, "at"));
  v["remove_error"] = text_in(removal, "error");
  return v;
}

// post_json reads the post columns listed here and variant_json the variant columns, so a column
// they read must be in these lists.
constexpr const char* kPostColumns =
    "id, workspace_id, brand_id, status, scheduled_at, deleted_at, published_at, data, created_at, updated_at";
constexpr const char* kVariantColumns =
    "id, post_id, platform, state, external_url, publish_error, published_at, data, outcome";

// `brands` is a cache shared by the rows of one listing. A brand that is not found is cached as
// nullopt too, so each brand id is looked up at most once.
json::object post_json(store::Db& db, const store::Row& r, std::map<std::int64_t, std::optional<BrandLabel>>& brands) {
  json::object p;
  auto data = parse_data(r.text("data"));
  p["id"] = r.integer("id");
  p["workspace_id"] = r.integer("workspace_id");
  p["status"] = r.text("status");
  for (const char* k : {"concept", "source"}) p[k] = data.contains(k) ? data.at(k) : json::value("");
  // A post saved without a source shows as "manual".
  if (!data.contains("source")) p["source"] = "manual";
  for (const char* k : {"pillar_id", "campaign_id", "expire_at", "change_request"})
    p[k] = data.contains(k) ? data.at(k) : json::value(nullptr);
  p["evergreen"] = data.contains("evergreen") ? data.at("evergreen") : json::value(false);
  // A recycled copy names the post it was made from and when.
  for (const char* k : {"recycled_from", "recycled_at"}) {
    if (data.contains(k)) p[k] = data.at(k);
  }
  auto brand = r.opt_integer("brand_id");
  p["brand_id"] = brand ? json::value(*brand) : json::value(nullptr);
  p["brand_name"] = nullptr;
  p["brand_color"] = nullptr;
  if (brand) {
    auto it = brands.find(*brand);
    // The lookup is by the post's own workspace, so a brand id from another workspace shows no
    // name.
    if (it == brands.end()) it = brands.emplace(*brand, brand_label(db, r.integer("workspace_id"), *brand)).first;
    if (it->second) {
      p["brand_name"] = it->second->name;
      p["brand_color"] = it->second->color;
    }
  }
  for (const char* k : {"scheduled_at", "deleted_at", "published_at"}) {
    auto t = r.opt_text(k);
    p[k] = t ? json::value(*t) : json::value(nullptr);
  }
  p["created_at"] = r.text("created_at");
  p["updated_at"] = r.text("updated_at");
  // Left empty here; attach_variants fills it.
  p["variants"] = json::array();
  return p;
}

void attach_variants(store::Db& db, std::vector<json::object*>& posts) {
  if (posts.empty()) return;
  std::map<std::int64_t, json::object*> by_id;
  std::string marks;
  store::Params params;
  // Builds one "?" per post and the matching parameter in the same order.
  for (auto* p : posts) {
    auto id = p->at("id").as_int64();
    by_id[id] = p;
    marks += marks.empty() ? "?" : ", ?";
    params.emplace_back(id);
  }
  // Ordered by position, so variants come back in the order they were saved.
  auto rows = db.query(std::string("SELECT ") + kVariantColumns + " FROM post_variants WHERE post_id IN (" + marks +
                           ") ORDER BY post_id, position, id",
                       params);
  // Every returned row belongs to one of the ids in the IN list, so at() finds it.
  for (const auto& r : rows) by_id.at(r.integer("post_id"))->at("variants").as_array().push_back(variant_json(r));
}

store::Value expire_of(const PostInput& post) {
  auto* v = post.fields.if_contains("expire_at");
  // Anything but text, including a null expiry, is stored as SQL NULL.
  if (v && v->is_string()) return std::string(v->as_string());
  return nullptr;
}

void insert_variant(store::Db& db, std::int64_t ws, std::int64_t post_id, int position, const VariantInput& v) {
  db.exec(
      "INSERT INTO post_variants (post_id, workspace_id, position, platform, state, external_url, external_id,"
      " publish_error, data) VALUES (?, ?, ?, ?, 'pending', '', '', '', ?)",
      {post_id, ws, position, v.platform, core::to_json(v.content)});
}

}  // namespace

store::MigrationSet post_tables() {
  // Version 2 adds the trash-sweep table and an index on `deleted_at` for listing trashed posts.
  return {"posts",
          {{1, R"(
CREATE TABLE posts (
  id {{id}},
  workspace_id BIGINT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  brand_id BIGINT,
  status TEXT NOT NULL,
  scheduled_at TEXT,
  deleted_at TEXT,
  published_at TEXT,
  claimed_by TEXT,
  claim_expires_at TEXT,
  created_by BIGINT,
  data TEXT NOT NULL DEFAULT '{}',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX posts_ws ON posts(workspace_id, id);
CREATE INDEX posts_due ON posts(status, scheduled_at);
CREATE TABLE post_variants (
  id {{id}},
  post_id BIGINT NOT NULL REFERENCES posts(id) ON DELETE CASCADE,
  workspace_id BIGINT NOT NULL,
  position BIGINT NOT NULL,
  platform TEXT NOT NULL,
  state TEXT NOT NULL DEFAULT 'pending',
  external_url TEXT NOT NULL DEFAULT '',
  external_id TEXT NOT NULL DEFAULT '',
  publish_error TEXT NOT NULL DEFAULT '',
  account_id BIGINT,
  attempted_at TEXT,
  published_at TEXT,
  data TEXT NOT NULL DEFAULT '{}'
);
CREATE INDEX post_variants_post ON post_variants(post_id, position);
)"},
           {2, trash_sweeps_table_sql() + "\nCREATE INDEX posts_trashed ON posts(deleted_at);"}}};
}

// The seven statuses a post can have; the order does not matter to any check here.
const std::vector<std::string>& post_statuses() {
  static const std::vector<std::string> list = {"draft",    "pending_approval", "approved", "rejected",
                                                "scheduled", "published",        "failed"};
  return list;
}

bool is_post_status(std::string_view status) {
  const auto& all = post_statuses();
  return std::find(all.begin(), all.end(), status) != all.end();
}

// For example, " draft, scheduled,," gives {draft, scheduled}. Blank pieces are skipped and any
// unknown name is refused.
std::vector<std::string> read_statuses(std::string_view text, const std::string& field) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto comma = text.find(',', start);
    auto piece = core::trim(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (!piece.empty()) {
      if (!is_post_status(piece)) invalid(field, "\"" + piece + "\" is not a post status.");
      out.push_back(piece);
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // Only a list with repeats can be longer than the number of statuses, so a long repeated list is
  // refused.
  if (out.size() > post_statuses().size()) invalid(field, "names too many statuses.");
  return out;
}

// `prefix` is put before every field name in error messages: "" for a single post, or "items[2]."
// in the bulk import.
PostInput read_post(const json::object& o, const std::string& prefix) {
  PostInput in;
  auto field = [&](const std::string& name) { return prefix + name; };
  if (auto* v = o.if_contains("status"); v && !v->is_null()) {
    auto s = core::check_text(*v, field("status"), {.max = 40});
    // Only these three can be asked for; when no status is sent, `in.status` keeps its default.
    if (s != "draft" && s != "pending_approval" && s != "scheduled")
      invalid(field("status"), "must be one of: draft, pending_approval, scheduled.");
    in.status = s;
  }
  json::object f;
  f["concept"] = o.contains("concept") && !o.at("concept").is_null()
                     ? core::check_text(o.at("concept"), field("concept"), {.max = 300, .min = 0, .trim = false})
                     : std::string();
  std::string source = "manual";
  if (auto* v = o.if_contains("source"); v && !v->is_null()) source = core::check_text(*v, field("source"), {.max = 40});
  // Sending an empty source is the same as sending none.
  f["source"] = source.empty() ? "manual" : source;
  for (const char* k : {"pillar_id", "campaign_id"}) {
    auto id = optional_id(o, k, field(k));
    f[k] = id ? json::value(*id) : json::value(nullptr);
  }
  bool evergreen = false;
  if (auto* v = o.if_contains("evergreen"); v && !v->is_null()) {
    if (!v->is_bool()) invalid(field("evergreen"), "must be true or false.");
    evergreen = v->as_bool();
  }
  f["evergreen"] = evergreen;
  auto expire = optional_time(o, "expire_at", field("expire_at"));
  f["expire_at"] = expire ? json::value(*expire) : json::value(nullptr);
  in.fields = std::move(f);
  in.brand_id = optional_id(o, "brand_id", field("brand_id"));
  in.scheduled_at = optional_time(o, "scheduled_at", field("scheduled_at"));
  // Both are normalised UTC text of one shape, so they compare as text.
  if (expire && in.scheduled_at && *expire <= *in.scheduled_at) {
    invalid(field("expire_at"), "must be after the time the post goes out (scheduled_at).");
  }

  auto* variants = o.if_contains("variants");
  if (!variants || variants->is_null()) invalid(field("variants"), "is required: name at least one network.");
  if (!variants->is_array()) invalid(field("variants"), "must be a list.");
  const auto& list = variants->as_array();
  if (list.empty()) invalid(field("variants"), "must name at least one network.");
  if (list.size() > kMaxVariants) invalid(field("variants"), "must hold at most 20 networks.");
  std::set<std::string> seen;
  for (std::size_t i = 0; i < list.size(); ++i) {
    std::string at = field("variants[" + std::to_string(i) + "]");
    if (!list[i].is_object()) invalid(at, "must be an object.");
    auto* p = list[i].as_object().if_contains("platform");
    if (!p || p->is_null()) invalid(at + ".platform", "is required.");
    // The platform is lowercased before lookup and before the repeat check, so "X" and "x" count
    // as the same network.
    auto platform = core::lower(core::check_text(*p, at + ".platform", {.max = 40, .min = 1}));
    if (!find_network(platform)) invalid(at + ".platform", "\"" + platform + "\" is not a network Zentrova can post to.");
    if (!seen.insert(platform).second) invalid(at + ".platform", "\"" + platform + "\" is listed twice in this post.");
    in.variants.push_back({platform, read_variant(list[i], at)});
  }
  return in;
}

// Checks the caption alone; publish_text later adds hashtags only while they fit.
void require_publishable_lengths(const PostInput& post, const std::string& prefix) {
  for (std::size_t i = 0; i < post.variants.size(); ++i) {
    const auto& v = post.variants[i];
    const auto* n = find_network(v.platform);
    // The length is measured per network, so an X caption counts links as 23.
    auto len = network_length(v.platform, v.content.at("caption").as_string());
    if (n && len > n->max_chars) {
      invalid(prefix + "variants[" + std::to_string(i) + "].caption",
              "is " + std::to_string(len) + " characters; " + n->label + " allows " + std::to_string(n->max_chars) + ".");
    }
  }
}

void require_valid_expiry(const PostInput& post, const std::string& now, const std::string& prefix,
                          const std::optional<std::string>& stored) {
  auto* v = post.fields.if_contains("expire_at");
  if (!v || !v->is_string()) return;
  const std::string expire(v->as_string());
  // Times are stored normalised (YYYY-MM-DDTHH:MM:SSZ), so they compare as text.
  if (post.scheduled_at && expire <= *post.scheduled_at) {
    invalid(prefix + "expire_at", "must be after the publication time (scheduled_at).");
  }
  // An expiry already in the past is allowed only when it equals the stored one, so saving an
  // older post unchanged does not fail.
  if (expire <= now && (!stored || *stored != expire)) invalid(prefix + "expire_at", "must be in the future.");
}

// Hashtags are added after a blank line. A tag already in the caption or already added is skipped,
// and the loop stops at the first tag that would go over `max_chars`, so later shorter tags are
// left out too.
std::string publish_text(const json::object& content, std::string_view platform, std::size_t max_chars) {
  std::string text(content.at("caption").as_string());
  std::string tags;
  if (auto* h = content.if_contains("hashtags"); h && h->is_array()) {
    for (const auto& t : h->as_array()) {
      if (!t.is_string()) continue;
      std::string tag = "#" + std::string(t.as_string());
      // The search is by substring, so "#go" counts as present when the caption holds "#golang".
      if (text.find(tag) != std::string::npos || tags.find(tag) != std::string::npos) continue;
      std::string next = tags.empty() ? tag : tags + " " + tag;
      std::string joined = text.empty() ? next : text + "\n\n" + next;
      if (network_length(platform, joined) > max_chars) break;
      tags = std::move(next);
    }
  }
  if (tags.empty()) return text;
  return text.empty() ? tags : text + "\n\n" + tags;
}

std::optional<BrandLabel> brand_label(store::Db& db, std::int64_t ws, std::int64_t brand_id) {
  // A database without a brands table has no brand names, and brand_exists below is false for
  // every id.
  if (!has_table(db, "brands")) return std::nullopt;
  auto row = db.query_one("SELECT name, data FROM brands WHERE workspace_id = ? AND id = ?", {ws, brand_id});
  if (!row) return std::nullopt;
  auto data = parse_data(row->text("data"));
  auto* color = data.if_contains("accent_color");
  // The colour is read from the brand's JSON `data` and is empty when not set.
  return BrandLabel{row->text("name"), color && color->is_string() ? std::string(color->as_string()) : std::string()};
}

bool brand_exists(store::Db& db, std::int64_t ws, std::int64_t brand_id) {
  if (!has_table(db, "brands")) return false;
  return db.query_one("SELECT id FROM brands WHERE workspace_id = ? AND id = ?", {ws, brand_id}).has_value();
}

void require_own_labels(store::Db& db, std::int64_t ws, const json::object& fields) {
  // Each label field is checked against its table, scoped to the workspace.
  static constexpr std::pair<const char*, const char*> kLabels[] = {{"pillar_id", "content_categories"},
                                                                    {"campaign_id", "campaigns"}};
  for (const auto& [field, table] : kLabels) {
    auto* v = fields.if_contains(field);
    // Only ids that are set are checked; a null label passes.
    if (!v || !v->is_int64()) continue;
    // When the table does not exist, any id set for it is refused.
    if (!has_table(db, table) ||
        !db.query_one(std::string("SELECT id FROM ") + table + " WHERE workspace_id = ? AND id = ?", {ws, v->as_int64()}))
      invalid(field, std::string("is not a ") + (table == std::string("campaigns") ? "campaign" : "category") +
                         " of this workspace.");
  }
}

std::int64_t insert_post(store::Db& db, std::int64_t ws, std::int64_t user_id, const PostInput& post,
                         const std::string& status, const std::string& now) {
  // Runs before the insert, so a foreign label leaves no row behind.
  require_own_labels(db, ws, post.fields);
  auto id = db.insert(
      "INSERT INTO posts (workspace_id, brand_id, status, scheduled_at, expire_at, created_by, data, created_at, updated_at)"
      " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {ws, post.brand_id, status, post.scheduled_at, expire_of(post), user_id, core::to_json(post.fields), now, now});
  int position = 0;
  // Positions run 0, 1, 2 in the order of the input's variants.
  for (const auto& v : post.variants) insert_variant(db, ws, id, position++, v);
  return id;
}

void replace_post(store::Db& db, std::int64_t ws, std::int64_t post_id, const PostInput& post,
                  const std::string& status, const std::string& now) {
  require_own_labels(db, ws, post.fields);
  auto row = db.query_one("SELECT data FROM posts WHERE workspace_id = ? AND id = ?", {ws, post_id});
  auto data = row ? parse_data(row->text("data")) : json::object();
  // Stored keys that the input does not carry, such as recycled_from, are kept.
  for (const auto& [k, v] : post.fields) data[k] = v;
  // A changed expiry is looked at again by the expiry sweep.
  db.exec("UPDATE posts SET brand_id = ?, status = ?, scheduled_at = ?, data = ?, updated_at = ?,"
          " expiry_state = CASE WHEN expire_at IS NOT NULL AND expire_at = ? THEN expiry_state ELSE '' END, expire_at = ?"
          " WHERE workspace_id = ? AND id = ?",
          {post.brand_id, status, post.scheduled_at, core::to_json(data), now, expire_of(post), expire_of(post), ws, post_id});

  std::map<std::string, std::int64_t> existing;
  for (const auto& r : db.query("SELECT id, platform FROM post_variants WHERE post_id = ?", {post_id}))
    existing[r.text("platform")] = r.integer("id");
  int position = 0;
  // Variants are matched by platform. A matched one keeps its id, state and external fields and
  // gets new content and a new position, a new platform is inserted, and the positions follow the
  // input's order.
  for (const auto& v : post.variants) {
    auto it = existing.find(v.platform);
    if (it == existing.end()) {
      insert_variant(db, ws, post_id, position++, v);
      continue;
    }
    db.exec("UPDATE post_variants SET position = ?, data = ? WHERE id = ?",
            {position++, core::to_json(v.content), it->second});
    existing.erase(it);
  }
  // Platforms no longer in the input lose their variants.
  for (const auto& [platform, id] : existing) db.exec("DELETE FROM post_variants WHERE id = ?", {id});
}

std::optional<PostRow> find_post(store::Db& db, std::int64_t ws, std::int64_t post_id, bool for_update) {
  std::string sql =
      "SELECT id, status, expire_at, scheduled_at, deleted_at, claimed_by, claim_expires_at, brand_id FROM posts"
      " WHERE workspace_id = ? AND id = ?";
  // The row lock is only asked for on PostgreSQL.
  if (for_update && db.dialect() == store::Dialect::postgres) sql += " FOR UPDATE";
  auto r = db.query_one(sql, {ws, post_id});
  if (!r) return std::nullopt;
  return PostRow{r->integer("id"),          r->text("status"),          r->opt_text("expire_at"),
                 r->opt_text("scheduled_at"), r->opt_text("deleted_at"), r->opt_text("claimed_by"),
                 r->opt_text("claim_expires_at"), r->opt_integer("brand_id")};
}

std::optional<json::object> load_post(store::Db& db, std::int64_t ws, std::int64_t post_id) {
  // Scoped to the workspace, so an id from another workspace gives nullopt.
  auto r = db.query_one(std::string("SELECT ") + kPostColumns + " FROM posts WHERE workspace_id = ? AND id = ?",
                        {ws, post_id});
  if (!r) return std::nullopt;
  std::map<std::int64_t, std::optional<BrandLabel>> brands;
  auto p = post_json(db, *r, brands);
  std::vector<json::object*> one{&p};
  attach_variants(db, one);
  return p;
}

std::optional<std::int64_t> query_number(const Context& ctx, const char* name, std::int64_t lo, std::int64_t hi) {
  auto q = ctx.req.query_value(name);
  if (!q) return std::nullopt;
  std::int64_t n = 0;
  auto [p, ec] = std::from_chars(q->data(), q->data() + q->size(), n);
  // The whole value must be a number within [lo, hi], both ends included; "12x" or an empty value
  // is refused. A missing parameter gives nullopt instead.
  if (ec != std::errc() || p != q->data() + q->size() || n < lo || n > hi)
    invalid(name, "must be a number from " + std::to_string(lo) + " to " + std::to_string(hi) + ".");
  return n;
}

void scope_posts(std::string& sql, store::Params& params, const core::Membership& member, const ListFilter& f,
                 const std::string& alias) {
  // Qualified even without an alias: the subqueries below have an `id` of their own.
  const std::string a = (alias.empty() ? std::string("posts") : alias) + ".";
  // The caller's SQL already ends in "WHERE". Each "?" is pushed to `params` in the same order it
  // is added.
  sql += " " + a + "workspace_id = ?";
  params.emplace_back(member.workspace_id);
  sql += f.trashed ? " AND " + a + "deleted_at IS NOT NULL" : " AND " + a + "deleted_at IS NULL";
  if (f.brand_id) {
    sql += " AND " + a + "brand_id = ?";
    params.emplace_back(*f.brand_id);
  }
  if (!f.statuses.empty()) {
    sql += " AND " + a + "status IN (";
    for (std::size_t i = 0; i < f.statuses.size(); ++i) {
      sql += i ? ", ?" : "?";
      params.emplace_back(f.statuses[i]);
    }
    sql += ")";
  }
  if (f.failed_only) {
    // `failed_only` keeps posts with at least one variant that has a publish error.
    sql += " AND EXISTS (SELECT 1 FROM post_variants fv WHERE fv.post_id = " + a + "id AND fv.publish_error <> '')";
  }
  // `before_id` pages backwards, which goes with list_posts' descending id order.
  if (f.before_id) {
    sql += " AND " + a + "id < ?";
    params.emplace_back(*f.before_id);
  }
  // Restricts the rows to the brands the member may see.
  auto allowed = core::brand_filter(member, a + "brand_id");
  sql += allowed.sql;
  params.insert(params.end(), allowed.params.begin(), allowed.params.end());
}

json::array list_posts(store::Db& db, const core::Membership& member, const ListFilter& f) {
  std::string sql = std::string("SELECT ") + kPostColumns + " FROM posts WHERE";
  store::Params params;
  scope_posts(sql, params, member, f);
  sql += " ORDER BY id DESC";
  // Without a limit every matching post is returned.
  if (f.limit) {
    sql += " LIMIT ?";
    params.emplace_back(static_cast<long long>(*f.limit));
  }
  std::map<std::int64_t, std::optional<BrandLabel>> brands;
  std::vector<json::object> posts;
  for (const auto& r : db.query(sql, params)) posts.push_back(post_json(db, r, brands));
  // Variants are read in chunks so one statement never carries thousands of parameters.
  for (std::size_t i = 0; i < posts.size(); i += 200) {
    std::vector<json::object*> chunk;
    for (std::size_t k = i; k < std::min(posts.size(), i + 200); ++k) chunk.push_back(&posts[k]);
    attach_variants(db, chunk);
  }
  json::array out;
  for (auto& p : posts) out.push_back(std::move(p));
  return out;
}

}  // namespace ztv::api::posts
