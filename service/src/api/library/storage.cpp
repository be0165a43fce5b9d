/*
 * Keeps media bytes under keys built from their SHA-256, either in a local folder or in an S3
 * bucket fronted by a local cache of copies. make_media_storage picks the kind from configuration.
 * Callers hand put a finished staging file, which is moved away or removed, so they must not use
 * it afterwards. The S3 store moves each upload and each download into its cache, counts the
 * cache's bytes under a mutex, and trims the least recently used copies once the configured bound
 * is passed.
 */
#include "api/library/storage.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <stdexcept>
#include <system_error>
#include <tuple>
#include <vector>

#include "core/config.h"
#include "core/log.h"
#include "core/services.h"
#include "integrations/http_client.h"

namespace ztv::library {
namespace fs = std::filesystem;
namespace {

class LocalStorage final : public MediaStorage {
 public:
  explicit LocalStorage(std::string root) : root_(std::move(root)) { fs::create_directories(root_); }

  void put(const std::string& key, const std::string& file, const std::string&) override {
    const fs::path target = fs::path(root_) / key;
    std::error_code ec;
    // Keys come from content, so an existing target already holds these bytes and the staging file
    // is simply dropped.
    if (fs::exists(target, ec)) {
      fs::remove(file, ec);
      return;
    }
    fs::create_directories(target.parent_path(), ec);
    // rename() is atomic: a reader sees the whole file or none, and two writers of the same
    // content leave one copy.
    fs::rename(file, target, ec);
    // On failure the staging file is removed before the error is thrown.
    if (ec) {
      fs::remove(file, ec);
      throw std::runtime_error("cannot store a media file: " + ec.message());
    }
  }

  std::optional<std::string> local_path(const std::string& key) override {
    fs::path p = fs::path(root_) / key;
    std::error_code ec;
    // Anything that isn't a regular file reads as missing.
    if (!fs::is_regular_file(p, ec)) return std::nullopt;
    return p.string();
  }

  void remove(const std::string& key) override {
    std::error_code ec;
    fs::remove(fs::path(root_) / key, ec);
  }

  std::string kind() const override { return "local"; }

 private:
  std::string root_;
};

class S3Storage final : public MediaStorage {
 public:
  S3Storage(S3Settings s, std::string cache, std::uint64_t cache_bytes, const std::string& allow)
      : s_(std::move(s)), cache_(std::move(cache)), cache_max_(cache_bytes), http_(options(allow)) {
    fs::create_directories(cache_);
    while (!s_.endpoint.empty() && s_.endpoint.back() == '/') s_.endpoint.pop_back();
    std::lock_guard lock(cache_mutex_);
    // The starting count comes from whatever copies are already in the cache folder.
    cached_bytes_ = scan_cache().second;
  }

  void put(const std::string& key, const std::string& file, const std::string& content_type) override {
    auto req = base("PUT", key);
    req.upload_file = file;
    req.headers.emplace_back("Content-Type", content_type.empty() ? "application/octet-stream" : content_type);
    req.timeout = std::chrono::seconds(300);
    auto r = http_.send(req);
    // Keep the upload as the cached copy: it is what the next read of this key would fetch.
    std::error_code ec;
    const fs::path cached = fs::path(cache_) / key;
    fs::create_directories(cached.parent_path(), ec);
    // The staging file moves into the cache before the outcome is checked; if that move fails, it
    // is deleted instead.
    fs::rename(file, cached, ec);
    if (ec) fs::remove(file, ec);
    if (!r || !r->success()) {
      // A refused upload must not leave a cached copy that local_path would serve as stored.
      fs::remove(cached, ec);
      throw std::runtime_error("the media store refused a file: " +
                               (r ? "HTTP " + std::to_string(r->status) : r.error().message));
    }
    // The copy is counted only when the move succeeded.
    if (!ec) cached_file(cached);
  }

  std::optional<std::string> local_path(const std::string& key) override {
    const fs::path cached = fs::path(cache_) / key;
    std::error_code ec;
    if (fs::is_regular_file(cached, ec)) {
      // The modification time marks the last use, so the least used copies leave the cache first.
      fs::last_write_time(cached, fs::file_time_type::clock::now(), ec);
      return cached.string();
    }
    fs::create_directories(cached.parent_path(), ec);
    // Each process and thread downloads to its own .part name, so two readers of one key never
    // write the same file. Each then renames its copy into place.
    const std::string part = cached.string() + ".part-" + std::to_string(::getpid()) + "-" +
                             std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    auto req = base("GET", key);
    req.download_file = part;
    req.max_response_bytes = 1ull << 31;
    req.timeout = std::chrono::seconds(300);
    auto r = http_.send(req);
    if (!r || !r->success()) {
      fs::remove(part, ec);
      // A 404 is an expected miss and isn't logged; other failures are.
      if (!r || r->status != 404) core::log_error("media store read failed for " + key);
      return std::nullopt;
    }
    if (!fs::exists(part, ec)) {  // an empty object leaves no download file behind
      if (std::FILE* f = std::fopen(part.c_str(), "wb")) std::fclose(f);
    }
    fs::rename(part, cached, ec);
    // A failed rename gives nullopt, the same as a miss.
    if (ec) return std::nullopt;
    cached_file(cached);
    return cached.string();
  }

  void remove(const std::string& key) override {
    std::error_code ec;
    // The cached copy goes first, then the bucket object. A 404 from the bucket counts as already
    // deleted.
    fs::remove(fs::path(cache_) / key, ec);
    auto r = http_.send(base("DELETE", key));
    if (!r || (!r->success() && r->status != 404)) core::log_error("media store delete failed for " + key);
  }

  std::string kind() const override { return "s3"; }

 private:
  static integrations::HttpClientOptions options(const std::string& allow) {
    integrations::HttpClientOptions o;
    (void)o.addresses.allow_list(allow);
    return o;
  }
  integrations::HttpRequest base(const char* method, const std::string& key) const {
    integrations::HttpRequest req;
    req.method = method;
    req.url = s_.endpoint + "/" + s_.bucket + "/" + key;
    req.aws_sigv4 = "aws:amz:" + s_.region + ":s3";
    req.aws_credentials = s_.access_key + ":" + s_.secret_key;
    // Bodies are streamed, so their hash is not signed; curl signs the value given here.
    req.headers.emplace_back("x-amz-content-sha256", "UNSIGNED-PAYLOAD");
    return req;
  }
  // Counts a copy just added to the cache; past the bound, the least recently used copies go
  // until the cache is down to three quarters of it (so the folder is rarely scanned). The copy
  // just added stays: its caller is about to read it.
  void cached_file(const fs::path& added) {
    std::error_code ec;
    // The size is read before the lock, and an unreadable size adds nothing.
    const auto size = fs::file_size(added, ec);
    std::lock_guard lock(cache_mutex_);
    if (!ec) cached_bytes_ += size;
    // A bound of 0 means the cache is never trimmed.
    if (cache_max_ == 0 || cached_bytes_ <= cache_max_) return;
    auto [files, total] = scan_cache();
    // Tuples sort by modification time first, so the least recently used copies come first.
    std::sort(files.begin(), files.end());
    // Example: with the 2 GiB default, the trim goes down to 1.5 GiB.
    const std::uint64_t goal = cache_max_ / 4 * 3;
    for (const auto& [when, path, bytes] : files) {
      if (total <= goal) break;
      if (path == added) continue;
      // Bytes are subtracted only for copies actually removed.
      if (fs::remove(path, ec)) total -= bytes;
    }
    // The rescanned total replaces the running count, correcting drift from failed or outside
    // changes.
    cached_bytes_ = total;
  }

  using CachedCopy = std::tuple<fs::file_time_type, fs::path, std::uint64_t>;
  // The cache's finished copies (not downloads in progress) and their total size.
  std::pair<std::vector<CachedCopy>, std::uint64_t> scan_cache() const {
    std::vector<CachedCopy> files;
    std::uint64_t total = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(cache_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      std::error_code fec;
      // Downloads in progress and files whose size can't be read are left out. An iteration error
      // ends the scan with what was found so far.
      if (!it->is_regular_file(fec) || it->path().filename().string().find(".part-") != std::string::npos) continue;
      const auto bytes = it->file_size(fec);
      if (fec) continue;
      files.emplace_back(it->last_write_time(fec), it->path(), bytes);
      total += bytes;
    }
    return {std::move(files), total};
  }

  S3Settings s_;
  std::string cache_;
  std::uint64_t cache_max_;
  std::mutex cache_mutex_;
  // Read and written only under cache_mutex_.
  std::uint64_t cached_bytes_ = 0;
  integrations::HttpClient http_;
};

}  // namespace

std::unique_ptr<MediaStorage> make_local_storage(const std::string& root) { return std::make_unique<LocalStorage>(root); }

std::unique_ptr<MediaStorage> make_s3_storage(const S3Settings& s3, const std::string& cache_dir, std::uint64_t cache_bytes,
                                              const std::string& allow_private_hosts) {
  return std::make_unique<S3Storage>(s3, cache_dir, cache_bytes, allow_private_hosts);
}

std::unique_ptr<MediaStorage> make_media_storage(const core::Services& svc) {
  const auto& c = svc.config;
  auto get = [&](const char* name, std::string fallback = {}) {
    auto v = c.setting(name);
    return v && !v->empty() ? *v : fallback;
  };
  S3Settings s3;
  s3.endpoint = get("media-s3-endpoint");
  // Without an endpoint, the local store under data_dir/media is used and the other S3 settings
  // are not read.
  if (s3.endpoint.empty()) return make_local_storage((fs::path(c.data_dir) / "media").string());
  s3.bucket = get("media-s3-bucket", "zentrova-media");
  s3.region = get("media-s3-region", "us-east-1");
  s3.access_key = get("media-s3-access-key");
  s3.secret_key = get("media-s3-secret-key");
  // The cache bound defaults to 2 GiB. An override must be plain digits, at most 15 of them.
  std::uint64_t cache_bytes = 2ull << 30;
  if (auto v = get("media-s3-cache-bytes"); !v.empty() && v.size() <= 15 && v.find_first_not_of("0123456789") == std::string::npos) {
    cache_bytes = std::stoull(v);
  }
  return make_s3_storage(s3, (fs::path(c.data_dir) / "media-cache").string(), cache_bytes, c.allow_private_hosts);
}

// The first two characters of the hash pick a subfolder, so ab12… is stored at objects/ab/ab12….
// Thumbnails use the same scheme with a .webp suffix.
std::string object_key(const std::string& sha256) { return "objects/" + sha256.substr(0, 2) + "/" + sha256; }
std::string thumb_key(const std::string& sha256) { return "thumbs/" + sha256.substr(0, 2) + "/" + sha256 + ".webp"; }

}  // namespace ztv::library
