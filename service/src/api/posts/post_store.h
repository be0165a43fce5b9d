// Posts and their per-network variants in the store: reading a post from a request (every problem
// a 422 naming the field), the status rules, and the rows behind `Post` and `PostVariant`.
//
//   auto in = read_post(body.raw(), "");                     // validates
//   auto id = insert_post(tx, ws, user, in, "scheduled", now);
//   auto post = load_post(db, ws, id);                      // the `Post` JSON the client reads
//
// Tables: `posts` (queried columns plus a JSON `data` for the rest) and `post_variants`, whose
// `state` (pending, sending, published, failed) is what the publishing engine works from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "store/migrations.h"
#include "store/store.h"

namespace ztv::api::posts {

[[nodiscard]] store::MigrationSet post_tables();

struct VariantInput {
  std::string platform;
  boost::json::object content;  // post_type, caption, hashtags, first_comment, location, images, …
};

struct PostInput {
  std::optional<std::string> status;        // as sent; the service decides when absent
  std::optional<std::int64_t> brand_id;
  std::optional<std::string> scheduled_at;  // normalised UTC text
  boost::json::object fields;               // concept, source, pillar_id, campaign_id, evergreen, expire_at
  std::vector<VariantInput> variants;
};

// Reads a `Post` from a JSON object; error details name the field with `prefix` before it
// ("posts[1].variants[0].caption …").
[[nodiscard]] PostInput read_post(const boost::json::object& body, const std::string& prefix);

// Problems that would make a post fail on its networks: captions over the limit. 422 when found.
void require_publishable_lengths(const PostInput& post, const std::string& prefix);

// The text a network receives: the caption, then the hashtags that fit within `max_chars`.
[[nodiscard]] std::string publish_text(const boost::json::object& content, std::size_t max_chars);

// Brand name and colour per brand id, for the read-only fields of a post.
struct BrandLabel {
  std::string name, color;
};
[[nodiscard]] std::optional<BrandLabel> brand_label(store::Db& db, std::int64_t workspace_id, std::int64_t brand_id);
[[nodiscard]] bool brand_exists(store::Db& db, std::int64_t workspace_id, std::int64_t brand_id);

[[nodiscard]] std::int64_t insert_post(store::Db& db, std::int64_t workspace_id, std::int64_t user_id,
                                       const PostInput& post, const std::string& status, const std::string& now);
// Replaces the post's fields and variants. A variant for a network the post already had keeps its
// id and its publishing result, so a network that already has the post never gets it again.
void replace_post(store::Db& db, std::int64_t workspace_id, std::int64_t post_id, const PostInput& post,
                  const std::string& status, const std::string& now);

struct PostRow {
  std::int64_t id = 0;
  std::string status;
  std::optional<std::string> scheduled_at;
  std::optional<std::string> deleted_at;
  std::optional<std::string> claimed_by;
  std::optional<std::string> claim_expires_at;
};
[[nodiscard]] std::optional<PostRow> find_post(store::Db& db, std::int64_t workspace_id, std::int64_t post_id,
                                               bool for_update = false);

[[nodiscard]] std::optional<boost::json::object> load_post(store::Db& db, std::int64_t workspace_id,
                                                           std::int64_t post_id);

struct ListFilter {
  std::optional<std::int64_t> brand_id;
  std::optional<std::string> status;
  bool trashed = false;
  std::int64_t limit = 500;
  std::int64_t offset = 0;  // newest posts skipped (the public API pages this way)
};
[[nodiscard]] boost::json::array list_posts(store::Db& db, std::int64_t workspace_id, const ListFilter& filter);

}  // namespace ztv::api::posts
