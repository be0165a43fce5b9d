// Feed polling benchmark: the service's auto-import pass (real store, the guarded HTTP client,
// the feed parser) over N sources on a loopback feed server, cold (every feed answers 200 and its
// items are stored) and warm (every feed answers 304), against `curl --parallel` fetching the same
// addresses with the same conditional headers and concurrency, in the same run.
//
//   feed_bench --db sqlite:/tmp/f.db --site http://127.0.0.1:PORT --sources 1000 --concurrency 8 --work DIR
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "api/accounts/outside.h"
#include "api/sources/source_store.h"
#include "app.h"
#include "core/clock.h"
#include "core/config.h"
#include "store/store.h"

using namespace std::chrono;
using namespace ztv;

namespace {

// Scans the arguments in flag/value pairs and returns the value after the first exact match of the
// name. A flag given as the very last argument has no value after it, so it is ignored and the
// fallback comes back.
std::string arg(int argc, char** argv, const std::string& name, const std::string& fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (argv[i] == name) return argv[i + 1];
  }
  return fallback;
}

// Sorts a copy and takes the element at size/2, so an even count gives the upper of the two middle
// values: {1, 2, 3, 4} gives 3. An empty list gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// A curl config naming every source once, with the validators the service holds for it.
void write_curl_config(store::Store& store, const std::string& path, bool conditional) {
  // Entries are separated by "next" lines so each URL keeps its own output and headers. Output
  // goes to /dev/null, so only the transfer time counts.
  std::ofstream out(path);
  bool first = true;
  for (const auto& r : store.query("SELECT url, etag, last_modified FROM content_sources ORDER BY id")) {
    if (!first) out << "next\n";
    first = false;
    out << "url = \"" << r.text("url") << "\"\noutput = \"/dev/null\"\nsilent\n";
    // A validator header is written only when the service has a non-empty value for it. With
    // conditional false (the cold config), curl sends plain GETs.
    if (conditional && !r.text("etag").empty()) out << "header = \"If-None-Match: " << r.text("etag") << "\"\n";
    if (conditional && !r.text("last_modified").empty()) out << "header = \"If-Modified-Since: " << r.text("last_modified") << "\"\n";
  }
}

// Measures wall time of the whole curl process, spawn included. --parallel-immediate opens
// connections at once instead of waiting to multiplex. A nonzero exit is reported but its time is
// still returned.
double time_curl(const std::string& config, int concurrency) {
  const std::string cmd = "curl --parallel --parallel-immediate --parallel-max " + std::to_string(concurrency) + " -K '" +
                          config + "' >/dev/null 2>&1";
  auto t0 = steady_clock::now();
  int rc = std::system(cmd.c_str());
  auto t = duration<double>(steady_clock::now() - t0).count();
  if (rc != 0) std::fprintf(stderr, "feed_bench: curl exited with %d\n", rc);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string db = arg(argc, argv, "--db", "");
  const std::string site = arg(argc, argv, "--site", "");
  const int sources = std::stoi(arg(argc, argv, "--sources", "1000"));
  const int concurrency = std::stoi(arg(argc, argv, "--concurrency", "8"));
  // At least one round, so the warm medians always have a value.
  const int rounds = std::max(1, std::stoi(arg(argc, argv, "--rounds", "3")));
  const std::string work = arg(argc, argv, "--work", std::filesystem::temp_directory_path().string());
  if (db.empty() || site.empty()) {
    std::fprintf(stderr, "usage: feed_bench --db URL --site URL [--sources N] [--concurrency N] [--rounds N] [--work DIR]\n");
    return 2;
  }
  // A per-process directory keeps concurrent runs apart, and it is removed at the end.
  const auto dir = std::filesystem::path(work) / ("feed-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);

  core::Config c;
  c.listen_port = 0;
  c.plain_http = true;
  c.data_dir = (dir / "data").string();
  c.db = db;
  c.log_requests = false;
  // Lets the guarded client reach the loopback feed server.
  c.allow_private_hosts = "127.0.0.0/8";
  c.plan_limits["content_sources"] = -1;
  c.extra["feed-poll-concurrency"] = std::to_string(concurrency);
  c.extra["automation-check-seconds"] = "86400";  // the benchmark runs the passes itself
  App app(c);
  app.start();
  auto& svc = app.services();
  auto& store = svc.store;
  auto out = api::Outside::make(c);

  auto now = svc.clock.now_text();
  auto user = store.insert("INSERT INTO users (email, name, created_at, updated_at) VALUES (?, 'Bench', ?, ?)",
                           {"feeds-" + std::to_string(::getpid()) + "@example.com", now, now});
  auto ws = store.insert(
      "INSERT INTO workspaces (name, owner_id, settings, data, created_at, updated_at) VALUES ('Bench', ?, '{}', '{}', ?, ?)",
      {user, now, now});
  // All sources go in one transaction. Each gets an empty next_poll_at, the same value due_again
  // writes to make a source due.
  store.in_transaction([&](store::Transaction& tx) {
    for (int i = 0; i < sources; ++i) {
      tx.exec("INSERT INTO content_sources (workspace_id, name, url, kind, auto_import, auto_import_since, next_poll_at,"
              " created_at, updated_at) VALUES (?, ?, ?, 'rss', 1, ?, '', ?, ?)",
              {ws, "Feed " + std::to_string(i), site + "/feeds/" + std::to_string(i) + ".xml", now, now, now});
    }
  });
  // Clearing both next_poll_at and fresh_until makes every source due again. Each warm round
  // therefore sends a real conditional request instead of skipping fresh feeds.
  auto due_again = [&] { store.exec("UPDATE content_sources SET next_poll_at = '', fresh_until = ''"); };

  const auto cold_cfg = (dir / "cold.curl").string(), warm_cfg = (dir / "warm.curl").string();
  // curl's cold run comes before the service's first pass, while no validators are stored yet. The
  // warm config is written only after that pass has stored them.
  write_curl_config(store, cold_cfg, false);
  const double curl_cold = time_curl(cold_cfg, concurrency);

  auto t0 = steady_clock::now();
  auto cold = api::sources::poll_due_sources(svc, *out);
  const double service_cold = duration<double>(steady_clock::now() - t0).count();
  // Counted right after the cold pass; the exit check expects exactly 20 items per source.
  const auto stored = store.scalar("SELECT COUNT(*) FROM source_items");

  write_curl_config(store, warm_cfg, true);
  std::vector<double> service_warm, curl_warm;
  int not_modified = 0, warm_failed = 0;
  // Each round runs curl first and then the service. not_modified keeps only the last round's
  // count, while failures add up across rounds.
  for (int r = 0; r < rounds; ++r) {
    curl_warm.push_back(time_curl(warm_cfg, concurrency));
    due_again();
    auto t1 = steady_clock::now();
    auto warm = api::sources::poll_due_sources(svc, *out);
    service_warm.push_back(duration<double>(steady_clock::now() - t1).count());
    not_modified = warm.not_modified;
    warm_failed += warm.failed;
  }
  // Counts (source_id, item_key) pairs stored more than once. A warm pass answered with 304 must
  // add nothing.
  const auto twice = store.scalar("SELECT COUNT(*) FROM (SELECT source_id, item_key FROM source_items"
                                  " GROUP BY source_id, item_key HAVING COUNT(*) > 1) AS d");
  const double sw = median(service_warm), cw = median(curl_warm);
  std::printf("feed polling  sources=%d concurrency=%d store=%s\n", sources, concurrency,
              db.starts_with("postgres") ? "PostgreSQL" : "SQLite");
  std::printf("  pass 1 cold: service %.3f s (read %d, failed %d, items stored %lld)   curl --parallel %.3f s   ratio %.2fx\n",
              service_cold, cold.polled, cold.failed, static_cast<long long>(stored), curl_cold, service_cold / curl_cold);
  std::printf("  pass 2 warm: service %.3f s (304 %d of %d, failed %d)   curl --parallel %.3f s   ratio %.2fx   (median of %d)\n",
              sw, not_modified, sources, warm_failed, cw, sw / cw, rounds);
  std::printf("  items stored twice: %lld\n", static_cast<long long>(twice));
  std::fflush(stdout);
  app.stop();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  // Succeeds only with no duplicates, exactly 20 items per source (1000 sources give 20000), and
  // every source answered 304 in the last warm round.
  return twice == 0 && stored == static_cast<long long>(sources) * 20 && not_modified == sources ? 0 : 1;
}
