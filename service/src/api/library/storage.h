// MediaStorage: where library files' bytes live, behind one interface. The default keeps them in
// the data folder, content-addressed (one copy per content, written to a temporary file and then
// renamed into place); the S3-compatible store serves several service processes at once.
//
//   auto store = make_media_storage(svc);             // S3 when media-s3-endpoint is set
//   store->put("objects/ab/ab12…", "/data/tmp/x");    // takes the file
//   auto path = store->local_path("objects/ab/ab12…"); // a local copy to serve or decode
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ztv::core {
struct Services;
}

namespace ztv::library {

class MediaStorage {
 public:
  virtual ~MediaStorage() = default;
  // Stores the local file `file` under `key` and gives it up (moved or removed). A key already
  // present keeps its content: keys name content, so both are the same. Throws on failure.
  virtual void put(const std::string& key, const std::string& file, const std::string& content_type) = 0;
  // A local file holding the object: the store's own file, or a cached copy; nullopt when missing.
  [[nodiscard]] virtual std::optional<std::string> local_path(const std::string& key) = 0;
  virtual void remove(const std::string& key) = 0;
  [[nodiscard]] virtual std::string kind() const = 0;  // "local" or "s3"
};

struct S3Settings {
  std::string endpoint;  // http(s)://host[:port]; path-style addressing
  std::string bucket;
  std::string region = "us-east-1";
  std::string access_key, secret_key;
};

// Local storage under `root`; `tmp` is where callers stage files (same file system, so put renames).
[[nodiscard]] std::unique_ptr<MediaStorage> make_local_storage(const std::string& root);
// S3-compatible storage; `cache_dir` keeps local copies of objects being served or decoded, the
// least recently used leaving once they pass `cache_bytes` (0: unbounded).
[[nodiscard]] std::unique_ptr<MediaStorage> make_s3_storage(const S3Settings& s3, const std::string& cache_dir,
                                                            std::uint64_t cache_bytes, const std::string& allow_private_hosts);
// Picks the storage from the service's settings (media-s3-endpoint, -bucket, -region,
// -access-key, -secret-key, -cache-bytes: 2 GiB by default).
[[nodiscard]] std::unique_ptr<MediaStorage> make_media_storage(const core::Services& svc);

// Storage keys of a content hash: the file itself and its thumbnail.
[[nodiscard]] std::string object_key(const std::string& sha256);
[[nodiscard]] std::string thumb_key(const std::string& sha256);

}  // namespace ztv::library
