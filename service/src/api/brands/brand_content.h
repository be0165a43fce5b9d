// What other families keep per brand (posts, approvals), read by the brands family for its counts,
// the PDF report and the voice analysis, and told when a brand is deleted, without the brands
// family knowing their tables. The posts family registers a source when its routes are
// registered; with none registered the counts are zero and the report lists no posts.
//
//   register_brand_content_source({
//       .name = "posts",
//       .counts = [](store::Db& db, std::int64_t ws) { … one BrandPostCounts per brand id … },
//       .brand_deleted = [](store::Db& db, std::int64_t ws, std::int64_t brand) { … }});
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "store/store.h"

namespace ztv::api {

struct BrandPostCounts {
  std::int64_t posts = 0;
  std::int64_t pending_approval = 0;
};

struct BrandReportPost {
  std::string date;      // ISO-8601 UTC
  std::string platform;  // network id
  std::string status;    // post status
  std::string text;
};

struct BrandReportFigures {
  std::map<std::string, std::int64_t> by_status;    // post status → posts in the period
  std::map<std::string, std::int64_t> by_platform;  // network id → post versions in the period
  std::vector<BrandReportPost> recent;              // newest first, at most `limit`
};

struct BrandContentSource {
  std::string name;  // one source per name; registering the same name again replaces it
  // Per brand id of the workspace (brands without posts may be left out).
  std::function<std::map<std::int64_t, BrandPostCounts>(store::Db&, std::int64_t workspace_id)> counts;
  // Posts of one brand created between two ISO-8601 UTC times.
  std::function<BrandReportFigures(store::Db&, std::int64_t workspace_id, std::int64_t brand_id, const std::string& from,
                                   const std::string& to, std::size_t limit)>
      report;
  // Texts of the brand's published posts, newest first.
  std::function<std::vector<std::string>(store::Db&, std::int64_t workspace_id, std::int64_t brand_id, std::size_t limit)>
      published_texts;
  // Runs in the transaction that deletes the brand.
  std::function<void(store::Db&, std::int64_t workspace_id, std::int64_t brand_id)> brand_deleted;
};

void register_brand_content_source(BrandContentSource source);

[[nodiscard]] std::map<std::int64_t, BrandPostCounts> brand_post_counts(store::Db& db, std::int64_t workspace_id);
[[nodiscard]] BrandReportFigures brand_report_figures(store::Db& db, std::int64_t workspace_id, std::int64_t brand_id,
                                                      const std::string& from, const std::string& to, std::size_t limit);
[[nodiscard]] std::vector<std::string> brand_published_texts(store::Db& db, std::int64_t workspace_id,
                                                             std::int64_t brand_id, std::size_t limit);
void notify_brand_deleted(store::Db& db, std::int64_t workspace_id, std::int64_t brand_id);

}  // namespace ztv::api
