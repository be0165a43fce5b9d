/*
 * Runs a brand scan as a background job. start_crawl, inside the caller's transaction, raises the
 * brand's crawl_gen and queues a job carrying that generation; the job handler builds a Scan from
 * the payload and runs it. Scan::run crawls the site, writing each partial result to the scrape
 * column, then saves the finished crawl onto the brand and asks the AI for a profile and pillars,
 * or stores a basic profile when there is no provider. Each of Scan's UPDATEs filters on
 * crawl_gen, and current() is checked between steps, so a newer scan or a deleted brand leaves an
 * older job's writes with no effect.
 */
#include "api/brands/crawl_job.h"

#include <boost/json/serialize.hpp>

#include "api/brands/brand_record.h"
#include "core/clock.h"
#include "core/jobs.h"
#include "core/json_util.h"
#include "core/log.h"
#include "integrations/ai_provider.h"
#include "integrations/brand_analysis.h"
#include "integrations/crawler.h"

namespace ztv::api::brands_detail {
namespace {

namespace json = boost::json;
using integrations::SiteCrawl;

json::array strings(const std::vector<std::string>& list) {
  json::array a;
  for (const auto& s : list) a.emplace_back(s);
  return a;
}

json::object profile_object(const integrations::BrandProfileData& p) {
  return json::object{{"brand_name", p.brand_name}, {"industry", p.industry},
                      {"audience", p.audience},     {"tone", p.tone},
                      {"key_messages", strings(p.key_messages)}, {"keywords", strings(p.keywords)}};
}

json::array pillars_array(const std::vector<integrations::ContentPillarData>& list) {
  json::array a;
  for (const auto& p : list) a.push_back(json::object{{"name", p.name}, {"description", p.description}});
  return a;
}

// Cuts at max bytes, stepping back over UTF-8 continuation bytes so no character is split.
// Example: for 'café' (5 bytes) and max 4, byte 4 is a continuation byte, so n moves to 3 and
// 'caf' is returned.
std::string cut(const std::string& s, std::size_t max) {
  if (s.size() <= max) return s;
  std::size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

class Scan {
 public:
  Scan(core::JobContext& job, const Outside& out) : job_(job), svc_(job.svc), out_(out) {
    // Missing payload keys give 0, an empty URL and 8 pages; brand 0 matches no row, so current()
    // makes such a job skip.
    brand_ = job.payload.contains("brand_id") ? job.payload.at("brand_id").as_int64() : 0;
    gen_ = job.payload.contains("gen") ? job.payload.at("gen").as_int64() : 0;
    url_ = job.payload.contains("url") ? std::string(job.payload.at("url").as_string()) : "";
    max_pages_ = job.payload.contains("max_pages") ? static_cast<int>(job.payload.at("max_pages").as_int64()) : 8;
  }

  json::value run() {
    if (!current()) return json::object{{"skipped", true}};
    set_status("scraping", "Crawling " + domain_of(url_) + "…");
    auto options = out_.settings.crawl;
    options.max_pages = max_pages_;
    // The callback returns false once the job is stopping or superseded, and from then on no more
    // progress is written.
    auto result = integrations::crawl_site(out_.http(), url_, options, [this](const SiteCrawl& site) {
      if (job_.stopping() || !current()) return false;
      write_progress(site);
      return true;
    });
    // A stop or a newer scan takes priority over the crawl's outcome, so neither an error nor a
    // finished crawl is written.
    if (job_.stopping() || !current()) return json::object{{"stopped", true}};
    if (!result) {
      set_status("error", result.error().message);
      return json::object{{"error", result.error().code}};
    }
    const SiteCrawl& site = result.value();
    // The crawl is saved before the analysis, so the brand keeps its name, icons and site text
    // even if the AI step fails.
    save_crawl(site);
    set_status("analyzing", "Reading " + std::to_string(site.total_words) + " words across " +
                                std::to_string(site.pages.size()) + " pages…");
    analyse(site);
    return json::object{{"pages", static_cast<std::int64_t>(site.pages.size())}};
  }

  // Leaves the brand in "error" when something unexpected ended the scan.
  void fail_quietly() {
    try {
      if (current()) set_status("error", "The scan stopped because of a problem on our side. Try again.");
    } catch (const std::exception&) {
    }
  }

 private:
  // Still the brand's latest scan, and the brand still exists.
  bool current() {
    // Example: a job queued with gen 2 sees false once a rescan has moved crawl_gen to 3, or once
    // the row is gone.
    auto row = svc_.store.query_one("SELECT crawl_gen FROM brands WHERE id = ? AND workspace_id = ?",
                                    {brand_, job_.workspace_id});
    return row && row->integer("crawl_gen") == gen_;
  }

  void set_status(const std::string& status, const std::string& detail) {
    // The crawl_gen filter makes a superseded job's status change match no row.
    svc_.store.exec("UPDATE brands SET status = ?, status_detail = ?, updated_at = ? WHERE id = ? AND crawl_gen = ?",
                    {status, detail, svc_.clock.now_text(), brand_, gen_});
  }

  void write_progress(const SiteCrawl& site) {
    svc_.store.exec("UPDATE brands SET scrape = ?, updated_at = ? WHERE id = ? AND crawl_gen = ?",
                    {core::to_json(scrape_json(site, "")), svc_.clock.now_text(), brand_, gen_});
  }

  // What the crawl found goes on the brand itself: description, icons, name and (unless the user
  // chose one) the site's own colour.
  void save_crawl(const SiteCrawl& site) {
    auto row = svc_.store.query_one("SELECT data, domain FROM brands WHERE id = ?", {brand_});
    if (!row) return;
    auto data = core::parse_object(row->text("data"));
    data["description"] = cut(site.meta_description, 300);
    data["favicon_url"] = site.favicon_url;
    data["logo_url"] = site.logo_url;
    auto* accent = data.if_contains("accent_color");
    // A site colour is taken only when the user has none and it is exactly 7 characters;
    // accent_from_site marks it as the site's, and patch_brand removes that mark.
    if ((!accent || !accent->is_string() || accent->as_string().empty()) && site.theme_color.size() == 7) {
      data["accent_color"] = site.theme_color;
      data["accent_from_site"] = true;
    }
    // Without a site name the brand is named after its domain; otherwise the name is cut to 120
    // bytes.
    const std::string name = site.site_name.empty() ? row->text("domain") : cut(site.site_name, 120);
    svc_.store.exec(
        "UPDATE brands SET name = ?, data = ?, scrape = ?, site_text = ?, updated_at = ? WHERE id = ? AND crawl_gen = ?",
        {name, core::to_json(data), core::to_json(scrape_json(site, svc_.clock.now_text())), site.text,
         svc_.clock.now_text(), brand_, gen_});
  }

  void analyse(const SiteCrawl& site) {
    auto ai = integrations::make_ai_provider(out_.settings.ai, out_.http());
    auto row = svc_.store.query_one("SELECT analyzed, profile FROM brands WHERE id = ?", {brand_});
    if (!row) return;
    // analyzed records that an AI profile exists from an earlier scan; it decides whether the
    // fallback profile below may overwrite it.
    const bool had_analysis = row->boolean("analyzed");
    if (!ai) {
      // Without a model the brand is still usable: its name and keywords come from its pages. A
      // profile the AI wrote earlier is kept rather than replaced by less.
      if (!had_analysis) {
        svc_.store.exec("UPDATE brands SET profile = ? WHERE id = ? AND crawl_gen = ?",
                        {core::to_json(profile_object(integrations::basic_profile(site))), brand_, gen_});
      }
      set_status("ready", no_ai_detail());
      return;
    }
    auto analysis = integrations::analyze_brand(*ai, site);
    // The generation is checked again after the model call, before anything is written.
    if (job_.stopping() || !current()) return;
    if (!analysis) {
      if (!had_analysis) {
        svc_.store.exec("UPDATE brands SET profile = ? WHERE id = ? AND crawl_gen = ?",
                        {core::to_json(profile_object(integrations::basic_profile(site))), brand_, gen_});
      }
      set_status("error", "The AI analysis failed: " + analysis.error().message);
      return;
    }
    const auto& a = analysis.value();
    // An empty AI name falls back to the site name; if that is empty too, the CASE keeps the
    // current name.
    std::string name = a.profile.brand_name.empty() ? site.site_name : cut(a.profile.brand_name, 120);
    svc_.store.exec(
        "UPDATE brands SET profile = ?, pillars = ?, analyzed = 1, name = CASE WHEN ? = '' THEN name ELSE ? END"
        " WHERE id = ? AND crawl_gen = ?",
        {core::to_json(profile_object(a.profile)), core::to_json(pillars_array(a.pillars)), name, name, brand_, gen_});
    set_status("ready", "Brand profile ready.");
  }

  core::JobContext& job_;
  core::Services& svc_;
  const Outside& out_;
  std::int64_t brand_ = 0;
  std::int64_t gen_ = 0;
  std::string url_;
  int max_pages_ = 8;
};

}  // namespace

std::string no_ai_detail() {
  return "Ready without the AI analysis: the AI provider is not configured on this server, so the profile holds only "
         "what the website says.";
}

void define_crawl_job(core::Services& svc, std::shared_ptr<const Outside> outside) {
  // Any exception is logged and turned into an error status by fail_quietly, which swallows its
  // own failures, so the handler always returns a result object.
  svc.jobs.define(kCrawlJob, [outside](core::JobContext& job) -> json::value {
    Scan scan(job, *outside);
    try {
      return scan.run();
    } catch (const std::exception& e) {
      core::log_error(std::string("brand scan failed: ") + e.what());
      scan.fail_quietly();
      return json::object{{"error", "internal"}};
    }
  });
}

void start_crawl(store::Db& db, core::Services& svc, std::int64_t workspace_id, std::int64_t brand_id,
                 const std::string& url, int max_pages) {
  db.exec(
      "UPDATE brands SET crawl_gen = crawl_gen + 1, status = 'scraping', status_detail = ?, scrape = ?, updated_at = ?"
      " WHERE id = ? AND workspace_id = ?",
      {"Starting the scan…", core::to_json(empty_scrape(url, max_pages)), svc.clock.now_text(), brand_id,
       workspace_id});
  // The generation is read back inside the same transaction, so the job carries exactly the value
  // this update set, and every job queued earlier for the brand becomes stale.
  auto gen = db.scalar("SELECT crawl_gen FROM brands WHERE id = ?", {brand_id});
  (void)svc.jobs.enqueue(db, kCrawlJob, workspace_id,
                         json::object{{"brand_id", brand_id}, {"gen", gen}, {"url", url}, {"max_pages", max_pages}});
}

}  // namespace ztv::api::brands_detail
