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
#include <string_view>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "core/brand_access.h"
#include "core/auth.h"
#include "store/migrations.h"
#include "store/store.h"

namespace ztv::api::posts {

[[nodiscard]] store::MigrationSet post_tables();

// Every post status, in the order people meet them.
[[nodiscard]] const std::vector<std::string>& post_statuses();
[[nodiscard]] bool is_post_status(std::string_view status);
// "draft,approved" as a list of statuses; 422 naming `field` for one that is no status.
[[nodiscard]] std::vector<std::string> read_statuses(std::string_view text, const std::string& field);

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

// `expire_at` must lie after the publication time: after `scheduled_at` when there is one, and in
// the future when it is new or changed (`stored`: the value the post had). 422 otherwise.
void require_valid_expiry(const PostInput& post, const std::string& now, const std::string& prefix,
                          const std::optional<std::string>& stored = std::nullopt);

// The text a network receives: the caption, then the hashtags that fit within `max_chars` as the
// network counts them.
[[nodiscard]] std::string publish_text(const boost::json::object& content, std::string_view platform, std::size_t max_chars);

// Brand name and colour per brand id, for the read-only fields of a post.
struct BrandLabel {
  std::string name, color;
};
[[nodiscard]] std::optional<BrandLabel> brand_label(store::Db& db, std::int64_t workspace_id, std::int64_t brand_id);
[[nodiscard]] bool brand_exists(store::Db& db, std::int64_t workspace_id, std::int64_t brand_id);

// A post may carry only this workspace's category (`pillar_id`) and campaign (`campaign_id`):
// 422 naming the field otherwise. insert_post and replace_post check it.
void require_own_labels(store::Db& db, std::int64_t workspace_id, const boost::json::object& fields);

[[nodiscard]] std::int64_t insert_post(store::Db& db, std::int64_t workspace_id, std::int64_t user_id,
                                       const PostInput& post, const std::string& status, const std::string& now);
// Replaces the post's fields and variants. A variant for a network the post already had keeps its
// id and its publishing result, so a network that already has the post never gets it again.
void replace_post(store::Db& db, std::int64_t workspace_id, std::int64_t post_id, const PostInput& post,
                  const std::string& status, const std::string& now);

struct PostRow {
  std::int64_t id = 0;
  std::string status;
  std::optional<std::string> expire_at;
  std::optional<std::string> scheduled_at;
  std::optional<std::string> deleted_at;
  std::optional<std::string> claimed_by;
  std::optional<std::string> claim_expires_at;
  std::optional<std::int64_t> brand_id;
};
[[nodiscard]] std::optional<PostRow> find_post(store::Db& db, std::int64_t workspace_id, std::int64_t post_id,
                                               bool for_update = false);

[[nodiscard]] std::optional<boost::json::object> load_post(store::Db& db, std::int64_t workspace_id,
                                                           std::int64_t post_id);

struct ListFilter {
  std::optional<std::int64_t> brand_id;
  std::vector<std::string> statuses;       // empty: every status
  bool trashed = false;
  bool failed_only = false;                // posts with a network that has a publishing error
  std::optional<std::int64_t> limit;       // none: every post that matches
  std::optional<std::int64_t> before_id;   // paging: only posts with a smaller id (newest first)
};

// A whole number from the query (`brand_id`, `limit`, …): nullopt when absent, 422 naming it when it
// is not a number from `lo` to `hi`.
[[nodiscard]] std::optional<std::int64_t> query_number(const Context& ctx, const char* name, std::int64_t lo,
                                                       std::int64_t hi);

// The one place that says which posts of a workspace a list may show: the workspace, the Trash or
// not, and the filter's brand and statuses. Every list, projection and bulk query of posts adds
// its WHERE through here (`alias` is the posts table's alias in the query, "" for none), so a rule
// about what a member may see is added once.
void scope_posts(std::string& sql, store::Params& params, const core::Membership& member, const ListFilter& filter,
                 const std::string& alias = "");

// Posts newest first, with their variants.
[[nodiscard]] boost::json::array list_posts(store::Db& db, const core::Membership& member, const ListFilter& filter);

}  // namespace ztv::api::posts
