// The brands table and the answers built from it: `Brand` (list cards and the `brand` member),
// `BrandDetail` (brand, scrape, profile, pillars, stats) and the `SiteScrape` written while a
// crawl runs. Shared by the routes, the crawl job and the report.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "integrations/crawler.h"
#include "store/store.h"

namespace ztv::api::brands_detail {

inline constexpr const char* kColumns =
    "id, workspace_id, name, domain, primary_url, status, status_detail, is_favorite, sort_order, crawl_gen, analyzed,"
    " data, scrape, profile, pillars, created_at, updated_at";

[[nodiscard]] std::optional<store::Row> find_brand(store::Db& db, std::int64_t workspace_id, std::int64_t id);

// The `Brand` of a row. `accounts` are the workspace's account rows (brand_id, platform, status,
// data) and `post_count` the brand's posts; both come from one query per list, not per brand.
struct BrandExtras {
  std::int64_t post_count = 0;
  std::int64_t account_count = 0;
  boost::json::array channels;  // {platform, handle} of connected accounts
};
[[nodiscard]] boost::json::object brand_json(const store::Row& row, const BrandExtras& extras);
// Extras of every brand of a workspace, by brand id.
[[nodiscard]] std::map<std::int64_t, BrandExtras> brand_extras(store::Db& db, std::int64_t workspace_id);

// `BrandDetail` of one brand (404 ApiError when it is not in the workspace).
[[nodiscard]] boost::json::object brand_detail(store::Db& db, std::int64_t workspace_id, std::int64_t id);

// The profile answer: the stored analysis with the user's voice instructions on top; null before
// either exists.
[[nodiscard]] boost::json::value profile_json(const store::Row& row);

// A `SiteScrape` of a crawl so far (or finished, with `finished_at`).
[[nodiscard]] boost::json::object scrape_json(const integrations::SiteCrawl& site, const std::string& finished_at);
// The scrape a new crawl starts from: no pages yet.
[[nodiscard]] boost::json::object empty_scrape(const std::string& url, int max_pages);

// "example.org" from a normalised site address.
[[nodiscard]] std::string domain_of(const std::string& url);

}  // namespace ztv::api::brands_detail
