// Publishing engine benchmark: 10,000 posts due in the same minute, published by the real service
// (in-process, real store) to the fake Mastodon on loopback. Two runs per store:
//   burst   every post due at the same second: time until all are out;
//   spread  posts due evenly across one minute: publish lag per post (network receipt − due time).
// Lag is read from the fake network's own receipt times, and a post the network received twice is
// counted as a duplicate.
//
//   publish_bench --db sqlite:/tmp/x.db --mastodon http://127.0.0.1:PORT --posts 10000 --mode burst
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>


#include <boost/json.hpp>

#include "api/posts/post_store.h"
#include "api/publishing/engine.h"
#include "app.h"
#include "bench_workspace.h"
#include "core/auth.h"
#include "core/clock.h"
#include "core/config.h"
#include "integrations/http_client.h"
#include "store/store.h"

namespace json = boost::json;
using namespace std::chrono;
using namespace ztv;

namespace {

using bench::arg;

double parse_ms(const std::string& iso) {  // 2025-01-01T00:00:00.123Z → ms since epoch, fraction kept
  auto t = core::parse_iso_time(iso.substr(0, 19) + "Z");
  if (!t) return 0;
  double ms = duration<double, std::milli>(t->time_since_epoch()).count();
  if (iso.size() > 20 && iso[19] == '.') ms += std::stod("0" + iso.substr(19, iso.find('Z') - 19)) * 1000.0;
  return ms;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string db = arg(argc, argv, "--db", "");
  const std::string mastodon = arg(argc, argv, "--mastodon", "");
  const int count = std::stoi(arg(argc, argv, "--posts", "10000"));
  const std::string mode = arg(argc, argv, "--mode", "burst");
  const std::string label = arg(argc, argv, "--label", db.starts_with("postgres") ? "PostgreSQL" : "SQLite");
  if (db.empty() || mastodon.empty()) {
    std::fprintf(stderr, "usage: publish_bench --db URL --mastodon URL [--posts N] [--mode burst|spread]\n");
    return 2;
  }
  auto dir = std::filesystem::temp_directory_path() / ("ztv-publish-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);

  core::Config c;
  c.listen_port = 0;
  c.plain_http = true;
  c.data_dir = (dir / "data").string();
  c.db = db;
  c.log_requests = false;
  c.allow_private_hosts = "127.0.0.0/8";
  c.plan_limits["posts_per_month"] = -1;
  c.extra["publish-concurrency"] = arg(argc, argv, "--concurrency", "32");
  c.extra["publish-per-host"] = arg(argc, argv, "--concurrency", "32");
  App app(c);
  app.start();
  auto& svc = app.services();
  auto& store = svc.store;

  // An owner, a workspace and a Mastodon account connected through the accounts API.
  auto bw = bench::make_workspace(svc);
  auto ws = bw.id;
  auto user = bw.user;
  auto token = bw.token;
  integrations::HttpRequest connect;
  connect.method = "POST";
  connect.url = "http://127.0.0.1:" + std::to_string(app.port()) + "/api/workspaces/" + std::to_string(ws) + "/accounts";
  connect.headers = {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}};
  connect.body = json::serialize(json::object{{"platform", "mastodon"}, {"instance", mastodon}, {"access_token", "good-token"}});
  auto connected = bench::loopback().send(connect);
  if (!connected || !connected->success()) {
    std::fprintf(stderr, "publish_bench: could not connect the Mastodon account: %s\n",
                 connected ? connected->body.c_str() : connected.error().message.c_str());
    return 1;
  }
  integrations::HttpRequest clear;
  clear.method = "DELETE";
  clear.url = mastodon + "/__fake/requests";
  (void)bench::loopback().send(clear);

  // The posts, due once they are all written: at one second (burst) or across one minute (spread).
  const auto due0 = time_point_cast<seconds>(system_clock::now()) + seconds(std::stoi(arg(argc, argv, "--lead", "20")));
  std::vector<system_clock::time_point> due(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    due[static_cast<std::size_t>(i)] = mode == "spread" ? due0 + milliseconds(60000LL * i / count) : due0;
  }
  for (int start = 0; start < count; start += 1000) {
    store.in_transaction([&](store::Transaction& tx) {
      for (int i = start; i < std::min(count, start + 1000); ++i) {
        api::posts::PostInput in;
        in.fields = {{"concept", "Bench " + std::to_string(i)}, {"source", "manual"}};
        // Stored times are whole seconds; a spread post is due at the start of its second.
        in.scheduled_at = core::iso_time(due[static_cast<std::size_t>(i)]);
        in.variants.push_back({"mastodon", json::object{{"caption", "bench post " + std::to_string(i)},
                                                         {"hashtags", json::array()},
                                                         {"images", json::array()},
                                                         {"video_url", ""}}});
        (void)api::posts::insert_post(tx, ws, user, in, "scheduled", svc.clock.now_text());
      }
    });
  }
  if (system_clock::now() > due0) std::fprintf(stderr, "publish_bench: posts were written after their time\n");
  api::publishing::PublishEngine::of(svc)->wake();

  const auto deadline = steady_clock::now() + minutes(3);
  std::int64_t published = 0;
  while (steady_clock::now() < deadline) {
    published = store.scalar("SELECT COUNT(*) FROM posts WHERE status = 'published'");
    if (published + store.scalar("SELECT COUNT(*) FROM posts WHERE status = 'failed'") >= count) break;
    std::this_thread::sleep_for(milliseconds(50));
  }
  auto failed = store.scalar("SELECT COUNT(*) FROM posts WHERE status = 'failed'");

  // What the network received, and when.
  auto got = bench::loopback().get(mastodon + "/__fake/requests");
  std::map<std::string, int> times_seen;
  std::vector<double> lags;
  double last = 0;
  if (got && got->success()) {
    auto received = json::parse(got->body);
    for (const auto& r : received.as_array()) {
      if (r.at("path").as_string() != "/api/v1/statuses") continue;
      std::string text(r.at("body").at("status").as_string());
      auto n = std::stoi(text.substr(text.rfind(' ') + 1));
      auto at = parse_ms(std::string(r.at("at").as_string()));
      if (++times_seen[text] == 1) {
        double scheduled = duration<double, std::milli>(time_point_cast<seconds>(due[static_cast<std::size_t>(n)]).time_since_epoch()).count();
        lags.push_back((at - scheduled) / 1000.0);
        last = std::max(last, at);
      }
    }
  }
  int duplicates = 0;
  for (const auto& [text, n] : times_seen) duplicates += n - 1;
  const double first_due = duration<double, std::milli>(due0.time_since_epoch()).count();
  std::printf("publishing %-6s store=%-10s posts=%d published=%lld failed=%lld received=%zu duplicates=%d", mode.c_str(),
              label.c_str(), count, static_cast<long long>(published), static_cast<long long>(failed), times_seen.size(),
              duplicates);
  if (mode == "burst") std::printf("  all out %.2f s after they were due", (last - first_due) / 1000.0);
  std::printf("  lag p50 %.3f s p99 %.3f s\n", percentile(lags, 0.5), percentile(lags, 0.99));
  std::fflush(stdout);
  app.stop();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return duplicates == 0 && published == count ? 0 : 1;
}
