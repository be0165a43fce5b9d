/*
 * Holds the answer cache's lookup and eviction, and builds the Library from configuration in
 * order: storage, the staging folder, limit overrides, the outgoing client, then the AI pool.
 */
#include "api/library/runtime.h"

#include <filesystem>

#include "core/config.h"
#include "core/services.h"

namespace ztv::library {

std::optional<boost::json::value> AnswerCache::get(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  // Expired entries are dropped by the read that finds them; the others stay until evicted.
  if (std::chrono::steady_clock::now() - it->second.at > ttl_) {
    entries_.erase(it);
    return std::nullopt;
  }
  return it->second.value;
}

void AnswerCache::put(const std::string& key, boost::json::value value) {
  std::lock_guard lock(mutex_);
  // Only a new key at the bound evicts, and a full scan finds the entry with the oldest store
  // time. Overwriting a key refreshes its time.
  if (entries_.size() >= max_ && !entries_.contains(key)) {
    auto oldest = entries_.begin();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->second.at < oldest->second.at) oldest = it;
    }
    entries_.erase(oldest);
  }
  entries_[key] = Entry{std::move(value), std::chrono::steady_clock::now()};
}

namespace {

std::uint64_t number(const Library& lib, const char* name, std::uint64_t fallback) {
  auto v = lib.setting(name);
  // At most 15 digits, so stoull can't overflow. Empty, signed or non-digit values keep the
  // default.
  if (v.empty() || v.size() > 15 || v.find_first_not_of("0123456789") != std::string::npos) return fallback;
  return std::stoull(v);
}

}  // namespace

Library::Library(core::Services& s) : svc(s) {
  storage = make_media_storage(svc);
  tmp_dir = (std::filesystem::path(svc.config.data_dir) / "tmp").string();
  std::filesystem::create_directories(tmp_dir);
  limits.image_bytes = number(*this, "media-image-max-bytes", limits.image_bytes);
  limits.video_bytes = number(*this, "media-video-max-bytes", limits.video_bytes);
  limits.max_pixels = number(*this, "media-max-pixels", limits.max_pixels);
  settings = integrations::read_integration_settings([&](const std::string& n) { return svc.config.setting(n); },
                                                     svc.config.allow_private_hosts);
  // settings must be read first, because the client is built from its http part.
  http = std::make_unique<integrations::HttpClient>(settings.http);
  ai_pool = std::make_unique<WorkPool>(static_cast<int>(number(*this, "ai-pool-threads", 4)),
                                       number(*this, "ai-pool-queue", 32));
}

std::string Library::setting(const char* name, const std::string& fallback) const {
  auto v = svc.config.setting(name);
  // An empty setting counts as unset.
  return v && !v->empty() ? *v : fallback;
}

}  // namespace ztv::library
