/*
 * Keeps a process-wide list of BrandContentSource callbacks that other families register, and
 * merges their answers for the brands family. Each reader copies the list under a mutex and then
 * calls the callbacks without holding it. Counts and report figures are summed per key, recent
 * posts are merged newest first and cut to the limit, and published texts are filled source by
 * source up to the limit.
 */
#include "api/brands/brand_content.h"

#include <algorithm>
#include <mutex>

namespace ztv::api {
namespace {

// A function-local static is built on first use, so registration during start-up finds it ready.
std::mutex& sources_mutex() {
  static std::mutex m;
  return m;
}

std::vector<BrandContentSource>& sources() {
  static std::vector<BrandContentSource> list;
  return list;
}

// Callbacks run on this copy, so a registration during a call neither blocks on nor changes the
// running loop.
std::vector<BrandContentSource> snapshot() {
  std::lock_guard lock(sources_mutex());
  return sources();
}

}  // namespace

void register_brand_content_source(BrandContentSource source) {
  std::lock_guard lock(sources_mutex());
  for (auto& s : sources()) {
    // A known name is replaced in place, keeping its position in the list.
    if (s.name == source.name) {
      s = std::move(source);
      return;
    }
  }
  sources().push_back(std::move(source));
}

std::map<std::int64_t, BrandPostCounts> brand_post_counts(store::Db& db, std::int64_t workspace_id) {
  std::map<std::int64_t, BrandPostCounts> total;
  for (const auto& s : snapshot()) {
    // Sources may leave any callback empty; those are skipped.
    if (!s.counts) continue;
    for (const auto& [brand, c] : s.counts(db, workspace_id)) {
      total[brand].posts += c.posts;
      total[brand].pending_approval += c.pending_approval;
    }
  }
  return total;
}

BrandReportFigures brand_report_figures(store::Db& db, std::int64_t workspace_id, std::int64_t brand_id,
                                        const std::string& from, const std::string& to, std::size_t limit) {
  BrandReportFigures total;
  for (const auto& s : snapshot()) {
    if (!s.report) continue;
    auto f = s.report(db, workspace_id, brand_id, from, to, limit);
    for (const auto& [k, n] : f.by_status) total.by_status[k] += n;
    for (const auto& [k, n] : f.by_platform) total.by_platform[k] += n;
    total.recent.insert(total.recent.end(), f.recent.begin(), f.recent.end());
  }
  // ISO-8601 UTC texts of one format sort like times; stable_sort keeps source order for equal
  // dates.
  std::stable_sort(total.recent.begin(), total.recent.end(),
                   [](const BrandReportPost& a, const BrandReportPost& b) { return a.date > b.date; });
  // Each source returns up to limit, so two sources of 10 with limit 10 are cut back to the 10
  // newest.
  if (total.recent.size() > limit) total.recent.resize(limit);
  return total;
}

std::vector<std::string> brand_published_texts(store::Db& db, std::int64_t workspace_id, std::int64_t brand_id,
                                               std::size_t limit) {
  std::vector<std::string> out;
  for (const auto& s : snapshot()) {
    // Each source is asked only for what is still missing, and sources after the limit is reached
    // are skipped.
    if (!s.published_texts || out.size() >= limit) continue;
    for (auto& t : s.published_texts(db, workspace_id, brand_id, limit - out.size())) out.push_back(std::move(t));
  }
  return out;
}

void notify_brand_deleted(store::Db& db, std::int64_t workspace_id, std::int64_t brand_id) {
  for (const auto& s : snapshot()) {
    if (s.brand_deleted) s.brand_deleted(db, workspace_id, brand_id);
  }
}

}  // namespace ztv::api
