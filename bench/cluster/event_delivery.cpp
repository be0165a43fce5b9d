// Event delivery across processes: this program is one more process on the cluster's store. It
// opens the user's event stream on each given address (the service processes, directly and through
// nginx), then raises events for that user with the service's own event hub, one every few
// milliseconds, and times each from the call that raises it to its arrival on every stream.
// Raising and receiving happen here, on one clock.
//
//   event_delivery --db postgres://… --user 7 --token T --events 400 --gap-ms 10 \
//     --stream https://127.0.0.1:18730/api/events --ca cert.pem --stream http://127.0.0.1:18732/api/events
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/bus.h"
#include "core/event_hub.h"
#include "store/store.h"

using namespace std::chrono;
using Clock = steady_clock;

namespace {

struct Stream {
  std::string url;
  std::string buffer;
  std::mutex mutex;
  std::map<int, Clock::time_point> arrived;  // event number → arrival
  std::atomic<bool> open{false}, stop{false};
  std::thread thread;
};

std::size_t on_data(char* p, std::size_t size, std::size_t n, void* ud) {
  auto* s = static_cast<Stream*>(ud);
  const auto now = Clock::now();
  std::lock_guard lock(s->mutex);
  s->open = true;
  s->buffer.append(p, size * n);
  std::size_t at;
  while ((at = s->buffer.find("\n\n")) != std::string::npos) {
    auto block = s->buffer.substr(0, at);
    s->buffer.erase(0, at + 2);
    auto key = block.find("data: {\"i\":");
    if (block.find("event: bench") == std::string::npos || key == std::string::npos) continue;
    s->arrived.emplace(std::stoi(block.substr(key + 11)), now);
  }
  return size * n;
}

int on_progress(void* ud, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Stream*>(ud)->stop.load() ? 1 : 0;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
  std::string db, token, ca;
  std::int64_t user = 0;
  int events = 400, gap_ms = 10;
  std::vector<std::string> urls;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i], v = argv[i + 1];
    if (k == "--db") db = v;
    else if (k == "--user") user = std::stoll(v);
    else if (k == "--token") token = v;
    else if (k == "--ca") ca = v;
    else if (k == "--events") events = std::stoi(v);
    else if (k == "--gap-ms") gap_ms = std::stoi(v);
    else if (k == "--stream") urls.push_back(v);
  }
  if (db.empty() || !user || token.empty() || urls.empty()) {
    std::fprintf(stderr, "usage: event_delivery --db URL --user ID --token T --stream URL… [--ca FILE]\n");
    return 2;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::vector<std::unique_ptr<Stream>> streams;
  for (const auto& u : urls) {
    auto s = std::make_unique<Stream>();
    s->url = u + "?token=" + token;
    s->thread = std::thread([s = s.get(), ca] {
      CURL* c = curl_easy_init();
      curl_easy_setopt(c, CURLOPT_URL, s->url.c_str());
      if (!ca.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
      curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
      curl_easy_setopt(c, CURLOPT_WRITEDATA, s);
      curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
      curl_easy_setopt(c, CURLOPT_XFERINFODATA, s);
      curl_easy_setopt(c, CURLOPT_TCP_NODELAY, 1L);
      curl_easy_perform(c);
      curl_easy_cleanup(c);
    });
    streams.push_back(std::move(s));
  }
  for (auto& s : streams) {
    for (int i = 0; i < 500 && !s->open; ++i) std::this_thread::sleep_for(10ms);
    if (!s->open) {
      std::fprintf(stderr, "event_delivery: no stream at %s\n", s->url.substr(0, s->url.find('?')).c_str());
      return 1;
    }
  }

  auto store = ztv::store::Store::open(db, 2);
  ztv::core::Bus bus(*store, db, "bench");
  ztv::core::EventHub hub(*store, &bus);
  std::vector<Clock::time_point> raised(static_cast<std::size_t>(events));
  for (int i = 0; i < events; ++i) {
    raised[static_cast<std::size_t>(i)] = Clock::now();
    hub.publish_to_user(user, "bench", "{\"i\":" + std::to_string(i) + "}");
    std::this_thread::sleep_for(milliseconds(gap_ms));
  }
  // Whatever has not arrived a second after the last one was raised counts as lost.
  std::this_thread::sleep_for(1s);

  int status = 0;
  for (auto& s : streams) {
    s->stop = true;
    s->thread.join();
    std::vector<double> ms;
    int lost = 0;
    for (int i = 0; i < events; ++i) {
      auto it = s->arrived.find(i);
      if (it == s->arrived.end()) {
        ++lost;
        continue;
      }
      ms.push_back(duration<double, std::milli>(it->second - raised[static_cast<std::size_t>(i)]).count());
    }
    std::printf("event delivery to %-44s p50 %6.2f ms  p99 %6.2f ms  max %6.2f ms  lost %d of %d\n",
                s->url.substr(0, s->url.find('?')).c_str(), percentile(ms, 0.5), percentile(ms, 0.99),
                ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()), lost, events);
    if (lost) status = 1;
  }
  curl_global_cleanup();
  return status;
}
