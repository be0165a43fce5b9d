// The library family's running parts, built once at registration and shared by its handlers:
// the media storage, the limits, the guarded outgoing client, the AI pool and the per-query
// caches of the stock and GIF answers.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/json/value.hpp>

#include "api/library/storage.h"
#include "api/library/work_pool.h"
#include "integrations/http_client.h"
#include "integrations/settings.h"

namespace ztv::core {
struct Services;
}

namespace ztv::library {

struct MediaLimits {
  std::uint64_t image_bytes = 25ull << 20;
  std::uint64_t video_bytes = 100ull << 20;
  std::uint64_t max_pixels = 100'000'000;
};

// A small per-process answer cache: outside APIs with tight hourly quotas are asked once per
// query for a while. Bounded; the oldest entry goes first.
class AnswerCache {
 public:
  AnswerCache(std::chrono::seconds ttl, std::size_t max_entries) : ttl_(ttl), max_(max_entries) {}
  [[nodiscard]] std::optional<boost::json::value> get(const std::string& key);
  void put(const std::string& key, boost::json::value value);

 private:
  struct Entry {
    boost::json::value value;
    std::chrono::steady_clock::time_point at;
  };
  std::chrono::seconds ttl_;
  std::size_t max_;
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

struct Library {
  explicit Library(core::Services& svc);
  core::Services& svc;
  std::unique_ptr<MediaStorage> storage;
  MediaLimits limits;
  std::string tmp_dir;  // staged files, on the storage's file system
  integrations::IntegrationSettings settings;
  std::unique_ptr<integrations::HttpClient> http;  // the guarded client for every outside fetch
  std::unique_ptr<WorkPool> ai_pool;
  AnswerCache stock_cache{std::chrono::minutes(30), 200};
  AnswerCache gif_cache{std::chrono::minutes(30), 200};

  [[nodiscard]] std::string setting(const char* name, const std::string& fallback = {}) const;
};

}  // namespace ztv::library
