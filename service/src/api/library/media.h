// Taking a file into the library: staging (a temporary file, hashed while it is written), the
// type told by content, the size and picture limits, a thumbnail, and the bytes put in storage
// once per content. Every refusal is an ApiError with a detail that says what is wrong.
//
//   auto staged = stage_slice(lib, body_file, part.offset, part.length);
//   auto media = ingest(lib, std::move(staged));   // 413 / 415 / 422, or stored
#pragma once

#include <cstdint>
#include <string>

#include "api/library/runtime.h"

namespace ztv::library {

// A temporary file in the library's staging folder; removed when the object goes out of scope
// unless it was handed to storage.
class Staged {
 public:
  Staged() = default;
  explicit Staged(std::string path) : path_(std::move(path)) {}
  ~Staged();
  Staged(Staged&& o) noexcept { *this = std::move(o); }
  Staged& operator=(Staged&& o) noexcept;
  Staged(const Staged&) = delete;

  [[nodiscard]] const std::string& path() const { return path_; }
  void release() { path_.clear(); }  // storage took the file

  std::string sha256;
  std::uint64_t size = 0;

 private:
  std::string path_;
};

// A fresh empty staging file (for downloads and generated files); hash it with `seal`.
[[nodiscard]] Staged new_staged(const Library& lib, const std::string& suffix = "");
// Hashes and measures a staging file that was written by someone else.
void seal(Staged& staged);
// Copies bytes [offset, offset + length) of `source` into a staging file, hashing as it goes.
[[nodiscard]] Staged stage_slice(const Library& lib, const std::string& source, std::uint64_t offset, std::uint64_t length);

struct Media {
  std::string sha256, mime, ext, kind;  // kind: "image" or "video"
  std::uint64_t size = 0;
  int width = 0, height = 0;
  bool thumb = false;
};

// A file that passed every check, with its thumbnail made, not yet in storage.
struct Checked {
  Media media;
  Staged file;
  Staged thumb;
};
// Checks the staged file and makes its thumbnail; throws ApiError on refusal, storing nothing.
[[nodiscard]] Checked check_media(Library& lib, Staged staged);
// Puts the checked file and its thumbnail in storage.
[[nodiscard]] Media store_checked(Library& lib, Checked checked);

// The type's extension and kind, or empty for types the library does not take.
struct TypeInfo {
  std::string ext, kind;
};
[[nodiscard]] TypeInfo accepted_type(const std::string& mime);

}  // namespace ztv::library
