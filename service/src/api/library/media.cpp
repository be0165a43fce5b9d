/*
 * Brings a file into the library in three steps: stage it, check it, store it. new_staged,
 * stage_slice and seal make staging files in the library's temp directory and fill in their
 * SHA-256 and size. A Staged unlinks its file when destroyed unless its path has been cleared.
 * check_media sniffs the type, applies the size and pixel limits and builds the thumbnail, and
 * store_checked puts the file and thumbnail into storage under keys derived from the hash.
 */
#include "api/library/media.h"

#include <sodium.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "api/library/images.h"
#include "api/library/video.h"
#include "core/errors.h"
#include "core/log.h"
#include "api/library/storage.h"

namespace ztv::library {
namespace fs = std::filesystem;
namespace {

// Lower-case hex, two digits per byte, high nibble first.
std::string hex(const unsigned char* bytes, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

std::string megabytes(std::uint64_t bytes) {
  // Whole mebibytes print as MB (52428800 gives "50 MB"); anything else prints as exact bytes.
  if (bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + " MB";
  return std::to_string(bytes) + " bytes";
}

const char* kUnsupported =
    "file must be a PNG, JPEG, GIF or WebP image, or an MP4, MOV or WebM video; this file is something else.";

}  // namespace

Staged::~Staged() {
  // Any Staged still holding a path removes its file, so a thrown refusal cleans up after itself.
  if (!path_.empty()) ::unlink(path_.c_str());
}

Staged& Staged::operator=(Staged&& o) noexcept {
  if (this != &o) {
    // Drops this object's own file first, then clears the source's path so only one object ever
    // unlinks the taken file.
    if (!path_.empty()) ::unlink(path_.c_str());
    path_ = std::move(o.path_);
    o.path_.clear();
    sha256 = std::move(o.sha256);
    size = o.size;
  }
  return *this;
}

Staged new_staged(const Library& lib, const std::string& suffix) {
  std::string path = lib.tmp_dir + "/stage-XXXXXX" + suffix;
  // mkstemps fills in the six X's before the suffix and creates the file; the descriptor is closed
  // at once since callers reopen by path.
  int fd = ::mkstemps(path.data(), static_cast<int>(suffix.size()));
  if (fd < 0) throw std::runtime_error("cannot make a staging file in " + lib.tmp_dir);
  ::close(fd);
  return Staged(path);
}

void seal(Staged& staged) {
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  std::FILE* f = std::fopen(staged.path().c_str(), "rb");
  if (!f) throw std::runtime_error("cannot read a staging file");
  std::vector<unsigned char> buf(1 << 20);
  std::uint64_t total = 0;
  // Reads in 1 MiB blocks; hash and size cover the whole file as it stands now.
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), f)) > 0;) {
    crypto_hash_sha256_update(&st, buf.data(), n);
    total += n;
  }
  std::fclose(f);
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&st, digest);
  staged.sha256 = hex(digest, sizeof digest);
  staged.size = total;
}

Staged stage_slice(const Library& lib, const std::string& source, std::uint64_t offset, std::uint64_t length) {
  Staged out = new_staged(lib);
  std::FILE* in = std::fopen(source.c_str(), "rb");
  std::FILE* to = std::fopen(out.path().c_str(), "wb");
  // A failed open or seek is folded into ok, so the copy is skipped and one exception is thrown
  // after both files are closed.
  bool ok = in && to && fseeko(in, static_cast<off_t>(offset), SEEK_SET) == 0;
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  std::vector<unsigned char> buf(1 << 20);
  std::uint64_t left = length;
  while (ok && left > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buf.size()));
    const std::size_t n = std::fread(buf.data(), 1, want, in);
    // A source shorter than offset + length reads 0 bytes early and fails, rather than storing a
    // truncated file.
    if (n == 0 || std::fwrite(buf.data(), 1, n, to) != n) ok = false;
    crypto_hash_sha256_update(&st, buf.data(), n);
    left -= n;
  }
  if (in) std::fclose(in);
  if (to && std::fclose(to) != 0) ok = false;
  if (!ok) throw std::runtime_error("cannot stage an upload");
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&st, digest);
  out.sha256 = hex(digest, sizeof digest);
  // The requested length equals the bytes copied whenever no exception was thrown.
  out.size = length;
  return out;
}

TypeInfo accepted_type(const std::string& mime) {
  if (mime == "image/png") return {"png", "image"};
  if (mime == "image/jpeg") return {"jpg", "image"};
  if (mime == "image/gif") return {"gif", "image"};
  if (mime == "image/webp") return {"webp", "image"};
  if (mime == "video/mp4" || mime == "video/x-m4v") return {"mp4", "video"};
  if (mime == "video/quicktime") return {"mov", "video"};
  if (mime == "video/webm") return {"webm", "video"};
  return {};
}

Checked check_media(Library& lib, Staged staged) {
  if (staged.size == 0) invalid("file", "is empty.");
  Media m;
  m.sha256 = staged.sha256;
  m.size = staged.size;
  m.mime = images::sniff(staged.path());
  // x-m4v is folded into mp4 so the stored type matches the extension.
  if (m.mime == "video/x-m4v") m.mime = "video/mp4";
  auto type = accepted_type(m.mime);
  // An empty extension means the type is not accepted; fail throws, so the staged file is
  // unlinked.
  if (type.ext.empty()) fail(415, kUnsupported);
  m.ext = type.ext;
  m.kind = type.kind;
  Staged thumb;
  if (m.kind == "video") {
    if (m.size > lib.limits.video_bytes) fail(413, "Videos can be up to " + megabytes(lib.limits.video_bytes) + ".");
    auto info = video::probe(staged.path(), m.mime);
    if (!info) invalid("file", "is a damaged or incomplete video, so it can't be used.");
    m.width = info->width;
    m.height = info->height;
  } else {
    if (m.size > lib.limits.image_bytes) fail(413, "Images can be up to " + megabytes(lib.limits.image_bytes) + ".");
    auto head = images::read_header(staged.path());
    if (!head) invalid("file", "is a damaged or incomplete image, so it can't be used.");
    // Judged on the header, before anything is decoded: a small file can claim a huge picture.
    if (std::uint64_t(head->width) * std::uint64_t(head->height) > lib.limits.max_pixels) {
      fail(413, "Images can be up to " + std::to_string(lib.limits.max_pixels / 1'000'000) + " megapixels.");
    }
    m.width = head->width;
    m.height = head->height;
    // This second staging file is unlinked too if make_thumbnail fails.
    thumb = new_staged(lib, ".webp");
    std::string why;
    if (!images::make_thumbnail(staged.path(), thumb.path(), 480, why)) {
      invalid("file", "is a damaged or incomplete image, so it can't be used.");
    }
    m.thumb = true;
  }
  return Checked{std::move(m), std::move(staged), std::move(thumb)};
}

Media store_checked(Library& lib, Checked c) {
  if (c.media.thumb) {
    // The thumbnail is stored before the original, and each Staged is released only after its put
    // has returned.
    lib.storage->put(thumb_key(c.media.sha256), c.thumb.path(), "image/webp");
    c.thumb.release();
  }
  lib.storage->put(object_key(c.media.sha256), c.file.path(), c.media.mime);
  c.file.release();
  return c.media;
}

}  // namespace ztv::library
