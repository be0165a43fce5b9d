// The brand scan as a background job: crawl the site (progress written to the brand as each page
// arrives, so polling shows it), then the AI analysis, moving the brand through "scraping",
// "analyzing" and "ready" or "error" with a `status_detail` in words. Each scan carries the
// brand's crawl generation; a newer scan or a deleted brand makes an older job stop quietly.
//
//   define_crawl_job(svc, outside);                               // at registration
//   start_crawl(tx, svc, workspace_id, brand_id, url, max_pages); // in the request's transaction
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "api/accounts/outside.h"
#include "core/services.h"
#include "store/store.h"

namespace ztv::api::brands_detail {

inline constexpr const char* kCrawlJob = "brand_crawl";

void define_crawl_job(core::Services& svc, std::shared_ptr<const Outside> outside);

// Marks the brand "scraping" with an empty scrape, bumps its crawl generation and queues the job
// (which runs once the transaction commits).
void start_crawl(store::Db& db, core::Services& svc, std::int64_t workspace_id, std::int64_t brand_id,
                 const std::string& url, int max_pages);

// The words a brand keeps when it became ready without a model.
[[nodiscard]] std::string no_ai_detail();

}  // namespace ztv::api::brands_detail
