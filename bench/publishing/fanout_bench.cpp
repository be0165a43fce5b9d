// Publishing fan-out: the real service (in-process, SQLite) publishes through every network adapter
// to the loopback fakes, which answer each request after a fixed delay. One post goes to each
// network alone, then one post to all of them at once ("publish now", timed over HTTP, median of
// several rounds). Sending to all should take about as long as the slowest network alone.
//
//   fanout_bench --fakes '{"x":40211,...}' --rounds 5 --delay-ms 30
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "app.h"
#include "bench_workspace.h"
#include "core/config.h"
#include "fakes/fake_settings.h"

namespace json = boost::json;
using namespace std::chrono;
using namespace ztv;

namespace {

using bench::arg;

// Same rule as elsewhere: the upper middle of an even count, 0 when empty. A failed round's -1 is
// among the values sorted.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// A client for the in-process service: its base URL, the owner's bearer token and the workspace id
// that ws_path puts into paths.
struct Service {
  std::string base;
  std::string token;
  std::int64_t ws = 0;

  // Every request carries the bearer token and a JSON content type, and a body only when one is
  // given. One attempt means a timed request is never resent; the 120 s timeout covers slow
  // fan-outs.
  integrations::HttpResult call(const std::string& method, const std::string& path, const json::value& body = nullptr) const {
    integrations::HttpRequest r;
    r.method = method;
    r.url = base + path;
    r.headers = {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}};
    if (!body.is_null()) r.body = json::serialize(body);
    r.timeout = seconds(120);
    r.max_attempts = 1;
    return bench::loopback().send(r);
  }
  std::string ws_path(const std::string& rest) const { return "/api/workspaces/" + std::to_string(ws) + rest; }
};

// The network's account, through its form or the fake provider's sign-in.
bool connect(const Service& s, const std::map<std::string, int>& ports, const std::string& platform) {
  // ports.at throws when the fakes JSON names no such network.
  auto url = [&](const char* n) { return "http://127.0.0.1:" + std::to_string(ports.at(n)); };
  // Maps a network to the provider name in its oauth-url path, for example x to twitter and
  // facebook to meta. Networks not listed here connect through the accounts form below.
  static const std::map<std::string, std::string> providers = {
      {"x", "twitter"}, {"linkedin", "linkedin"}, {"youtube", "youtube"}, {"pinterest", "pinterest"},
      {"google_business", "google_business"}, {"threads", "threads"}, {"facebook", "meta"}};
  // Sign-in: ask the service for the provider URL, fetch it from the fake, which must redirect
  // (302). Then call the service with the /api/oauth/ part of that redirect, which must itself
  // answer with a 302.
  if (auto p = providers.find(platform); p != providers.end()) {
    auto r = s.call("GET", s.ws_path("/accounts/" + p->second + "/oauth-url"));
    if (!r || !r->success()) return false;
    auto page = bench::loopback().get(std::string(json::parse(r->body).at("url").as_string()));
    if (!page || page->status != 302) return false;
    auto location = page->header("location").value_or("");
    auto back = bench::loopback().get(s.base + location.substr(location.find("/api/oauth/")));
    return back && back->status == 302;
  }
  // The body starts with just the platform. Listed networks replace it whole with credentials the
  // fakes accept. nostr keeps the bare body and goes to its own generate endpoint.
  json::object body{{"platform", platform}};
  if (platform == "mastodon") body = {{"platform", platform}, {"instance", url("mastodon")}, {"access_token", "good-token"}};
  if (platform == "bluesky") body = {{"platform", platform}, {"handle", "lumen"}, {"app_password", "abcd-efgh-ijkl-mnop"}};
  if (platform == "discord") body = {{"platform", platform}, {"access_token", url("discord") + "/api/webhooks/112233445566778899/good-webhook-token"}};
  if (platform == "devto") body = {{"platform", platform}, {"access_token", "good-key"}};
  if (platform == "reddit") {
    body = {{"platform", platform}, {"handle", "lumen"}, {"app_password", "good-password"}, {"instance", "good-secret"}, {"access_token", "good-client"}};
  }
  auto r = s.call("POST", s.ws_path(platform == "nostr" ? "/accounts/nostr/generate" : "/accounts"), body);
  return r && r->success();
}

// Publishes a new draft to these networks now; seconds until the answer, or -1 when a network failed.
double publish(const Service& s, const std::vector<std::string>& platforms, const std::string& image, const std::string& video, int n) {
  // One variant per platform with a caption made unique by n. Instagram and Pinterest get the
  // image, and YouTube the video URL.
  json::array variants;
  for (const auto& p : platforms) {
    json::object v{{"platform", p}, {"caption", "Fan-out " + std::to_string(n) + " " + p}, {"hashtags", json::array()}};
    if (p == "instagram" || p == "pinterest") v["images"] = json::array{image};
    if (p == "youtube") v["video_url"] = video;
    variants.push_back(std::move(v));
  }
  auto made = s.call("POST", s.ws_path("/posts"), json::object{{"status", "draft"}, {"concept", "Fan-out"}, {"variants", variants}});
  // The draft must be created with 201; its id names the publish call.
  if (!made || made->status != 201) return -1;
  const auto id = json::parse(made->body).at("id").as_int64();
  // Only the publish call is timed, not the draft's creation.
  const auto t0 = steady_clock::now();
  auto r = s.call("POST", s.ws_path("/posts/" + std::to_string(id) + "/publish"), json::object{});
  const double took = duration<double>(steady_clock::now() - t0).count();
  if (!r || !r->success()) return -1;
  // The service reports per-network failures inside a successful answer. Any nonzero count prints
  // the body and turns the round into -1.
  auto failed = json::parse(r->body).at("result").at("failed").as_int64();
  if (failed != 0) std::fprintf(stderr, "fanout_bench: %s\n", r->body.c_str());
  return failed == 0 ? took : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string fakes = arg(argc, argv, "--fakes", "");
  const int rounds = std::stoi(arg(argc, argv, "--rounds", "5"));
  const int delay = std::stoi(arg(argc, argv, "--delay-ms", "30"));
  if (fakes.empty()) {
    std::fprintf(stderr, "usage: fanout_bench --fakes JSON [--rounds N] [--delay-ms MS]\n");
    return 2;
  }
  std::map<std::string, int> ports;
  const auto parsed = json::parse(fakes);  // kept: a range-for over a temporary's member would outlive it
  for (const auto& [k, v] : parsed.as_object()) ports[std::string(k)] = static_cast<int>(v.as_int64());
  auto url = [&](const std::string& n) { return "http://127.0.0.1:" + std::to_string(ports.at(n)); };

  auto dir = std::filesystem::temp_directory_path() / ("ztv-fanout-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  core::Config c;
  c.listen_port = 0;
  c.plain_http = true;
  c.data_dir = (dir / "data").string();
  c.db = "sqlite:" + (dir / "bench.db").string();
  c.log_requests = false;
  c.plan_limits["posts_per_month"] = -1;
  c.plan_limits["channels"] = -1;
  integrations::testing::use_fake_addresses(c, url, {.oauth = true});
  App app(c);
  app.start();
  auto w = bench::make_workspace(app.services());
  // The app listens on port 0, so its actual port comes from app.port().
  Service s{"http://127.0.0.1:" + std::to_string(app.port()), w.token, w.id};

  const std::vector<std::string> networks = {"mastodon", "bluesky", "nostr", "x", "linkedin", "facebook", "instagram", "threads",
                                             "discord", "devto", "reddit", "youtube", "pinterest", "google_business"};
  for (const auto& p : networks) {
    if (p != "instagram" && !connect(s, ports, p)) {  // facebook's sign-in brings the Instagram account
      std::fprintf(stderr, "fanout_bench: could not connect %s\n", p.c_str());
      return 1;
    }
  }
  // From here on every fake answers after the same delay (the relay too).
  for (const auto& [name, port] : ports) {
    // site, oauth and ai are left without the delay.
    if (name == "site" || name == "oauth" || name == "ai") continue;
    integrations::HttpRequest r;
    r.method = "POST";
    r.url = url(name) + "/__fake/config";
    r.headers = {{"Content-Type", "application/json"}};
    r.body = json::serialize(json::object{{"delay_ms", delay}});
    (void)bench::loopback().send(r);
  }
  const std::string image = url("site") + "/media/mug.jpg", video = url("site") + "/media/clip.mp4";

  int n = 0, status = 0;
  double slowest = 0;
  std::string slowest_name;
  for (const auto& p : networks) {
    std::vector<double> times;
    // Each network is published alone once per round; ++n keeps every caption distinct across all
    // publishes.
    for (int i = 0; i < rounds; ++i) times.push_back(publish(s, {p}, image, video, ++n));
    if (std::any_of(times.begin(), times.end(), [](double t) { return t < 0; })) {
      std::fprintf(stderr, "fanout_bench: publishing to %s failed\n", p.c_str());
      status = 1;
    }
    const double m = median(times);
    std::printf("fan-out %-16s alone  %.3f s\n", p.c_str(), m);
    // Keeps the network with the greatest median; the comma expression sets both the time and the
    // name.
    if (m > slowest) slowest = m, slowest_name = p;
  }
  std::vector<double> all;
  // Each round publishes one post to all networks at once.
  for (int i = 0; i < rounds; ++i) all.push_back(publish(s, networks, image, video, ++n));
  if (std::any_of(all.begin(), all.end(), [](double t) { return t < 0; })) status = 1;
  const double together = median(all);
  // Example: slowest alone 0.040 s, together 0.050 s gives 1.25. A zero slowest time leaves the
  // ratio at 0.
  const double ratio = slowest > 0 ? together / slowest : 0;
  std::printf("fan-out all %zu networks  %.3f s   slowest alone %s %.3f s   ratio %.2f (aim <= 1.30)   delay %d ms, %d rounds\n",
              networks.size(), together, slowest_name.c_str(), slowest, ratio, delay, rounds);
  std::fflush(stdout);
  app.stop();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  // Exit 1 when any publish failed or the ratio is above 1.3, otherwise 0.
  return status != 0 || ratio > 1.3 ? 1 : status;
}
