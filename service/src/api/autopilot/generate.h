// Writing posts with the AI provider for the autopilot, its plans, feed imports and rule refreshes:
// the brand's voice (profile, pillars, voice instructions; or the workspace-wide voice for all
// brands), a focus prompt, content kinds counted out of the content mix, one version per network
// within its length, and an optional AI image. The model is asked for exactly the number of posts
// and versions wanted, through a JSON schema.
//
//   auto voice = load_voice(db, ws, brand);
//   auto posts = generate_posts(*ai, voice, {.platforms = {"mastodon"}, .posts = 2}, keep_image);
//   tx: write_posts(tx, ws, user, brand, posts.value(), targets, "autopilot", run_id, now);
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "integrations/ai_provider.h"
#include "store/store.h"

namespace ztv::api::autopilot {

inline constexpr const char* kKinds[] = {"educational", "promotional", "engagement", "curated"};

struct Voice {
  std::string name;     // the brand's name; empty for the workspace
  std::string profile;  // what the model reads about the brand, one fact a line
  std::vector<std::string> pillars;
};

// The brand's own voice; for all brands (nullopt) the workspace-wide voice trained on a website.
[[nodiscard]] Voice load_voice(store::Db& db, std::int64_t workspace_id, std::optional<std::int64_t> brand_id);

// A feed item a post is written from.
struct ItemRef {
  std::int64_t source_id = 0;
  std::string key, title, link, summary;
};

struct GenRequest {
  std::vector<std::string> platforms;  // network ids; each post gets one version per network
  int posts = 1;
  std::string guidance;
  std::vector<std::string> kinds;  // one per post ("" lets the model choose); may be empty
  std::vector<ItemRef> items;      // one per post when writing from a feed
  bool with_images = false;
};

struct GenVariant {
  std::string platform, caption;
  std::vector<std::string> hashtags;
};

struct GenPost {
  std::string topic, kind;  // topic: the post's `concept`
  std::vector<GenVariant> variants;
  std::string image_url;
  std::optional<ItemRef> item;
};

// Stores a generated PNG (base64) and answers its address; "" when it could not be kept.
using ImageSink = std::function<std::string(const std::string& png_base64)>;

[[nodiscard]] integrations::Result<std::vector<GenPost>> generate_posts(const integrations::AiProvider& ai,
                                                                       const Voice& voice, const GenRequest& request,
                                                                       const ImageSink& keep_image = {});

// A post from a feed item as it stands (title and link), with no model involved.
[[nodiscard]] GenPost raw_item_post(const ItemRef& item, const std::vector<std::string>& platforms);

// Content kinds for `n` posts from the mix's weights (largest remainder); all "" when no weight
// is set, so the model balances them.
[[nodiscard]] std::vector<std::string> kinds_for(const boost::json::object& content_mix, int n);

// A caption cut to fit a network's limit at a word boundary.
[[nodiscard]] std::string fit_caption(const std::string& caption, std::size_t max_chars);

struct WriteTarget {
  std::string status;  // draft, pending_approval, scheduled
  std::optional<std::string> scheduled_at;
};

// Writes the posts in `db` (the transaction that closes a run or an import). A post whose feed
// item this brand already used (another run, import or process got there first) is left out.
// Answers the ids written, in order.
[[nodiscard]] std::vector<std::int64_t> write_posts(store::Db& db, std::int64_t workspace_id, std::int64_t user_id,
                                                    std::optional<std::int64_t> brand_id,
                                                    const std::vector<GenPost>& posts,
                                                    const std::vector<WriteTarget>& targets, const std::string& source,
                                                    std::optional<std::int64_t> run_id, const std::string& now);

}  // namespace ztv::api::autopilot
