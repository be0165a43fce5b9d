/*
 * Finds a multipart/form-data body's parts by scanning the file on disk for the boundary
 * delimiter, then reads only each part's header block and, for plain fields, its content. find_all
 * gives the delimiter offsets, read_multipart walks each pair of neighbouring offsets, and
 * header_value and header_param pull the disposition, name, filename and content type out of each
 * block. File parts come back as an offset and length into the same body file, and the file is
 * closed when read_multipart returns.
 */
#include "api/library/multipart.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace ztv::library {
namespace {

// n parts need n + 1 delimiters, counting the closing one, so the search is capped at 33 hits.
constexpr std::size_t kMaxParts = 32;
constexpr std::size_t kMaxFieldBytes = 64 * 1024;
// A part's headers must end within 16 KiB of its delimiter, or the body is refused.
constexpr std::size_t kMaxHeaderBytes = 16 * 1024;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Gives fewer than n bytes at end of file and an empty string when the seek fails, so callers
// compare or search the result rather than trust its length.
std::string read_at(std::FILE* f, std::uint64_t offset, std::size_t n) {
  std::string out(n, '\0');
  if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) return {};
  out.resize(std::fread(out.data(), 1, n, f));
  return out;
}

// Offsets of every occurrence of `needle`, scanning in chunks that overlap by its length.
std::vector<std::uint64_t> find_all(std::FILE* f, const std::string& needle, std::size_t cap) {
  std::vector<std::uint64_t> hits;
  std::vector<char> buf(1 << 20);
  std::uint64_t base = 0;
  // The chunk keeps its last needle-length-minus-one bytes for the next read. That is enough to
  // catch a match split across two reads, and too few to hold a whole earlier match, so none is
  // counted twice.
  std::size_t carry = 0;
  std::fseek(f, 0, SEEK_SET);
  for (;;) {
    const std::size_t got = std::fread(buf.data() + carry, 1, buf.size() - carry, f);
    const std::size_t have = carry + got;
    if (have < needle.size()) break;
    const char* begin = buf.data();
    const char* end = begin + have;
    for (const char* p = begin;;) {
      p = std::search(p, end, needle.begin(), needle.end());
      if (p == end) break;
      hits.push_back(base + static_cast<std::uint64_t>(p - begin));
      // Stops at one hit more than the cap, which is enough for the caller to see too many parts.
      if (hits.size() > cap) return hits;
      p += needle.size();
    }
    if (got == 0) break;
    carry = std::min(needle.size() - 1, have);
    std::memmove(buf.data(), end - carry, carry);
    base += have - carry;
  }
  return hits;
}

std::string header_param(std::string_view headers, std::string_view key) {
  // key="value" inside Content-Disposition (quotes optional)
  std::string lower(headers);
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string probe = std::string(key) + "=";
  std::size_t pos = 0;
  while ((pos = lower.find(probe, pos)) != std::string::npos) {
    // A match counts only at the start of a parameter. Looking for name therefore skips the name=
    // inside filename=, where the byte before it is e.
    if (pos == 0 || lower[pos - 1] == ' ' || lower[pos - 1] == ';') break;
    pos += probe.size();
  }
  if (pos == std::string::npos) return {};
  pos += probe.size();
  // The key is found in the lowered copy, but the value is cut from the original and keeps its
  // case. A quoted value with no closing quote runs to the end.
  if (pos < headers.size() && headers[pos] == '"') {
    auto end = headers.find('"', pos + 1);
    return std::string(headers.substr(pos + 1, end == std::string_view::npos ? end : end - pos - 1));
  }
  auto end = headers.find_first_of(";\r\n", pos);
  return std::string(headers.substr(pos, end == std::string_view::npos ? end : end - pos));
}

std::string header_value(std::string_view headers, std::string_view name) {
  std::string lower(headers);
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto pos = lower.find(std::string(name) + ":");
  if (pos == std::string::npos) return {};
  pos += name.size() + 1;
  while (pos < headers.size() && headers[pos] == ' ') ++pos;
  auto end = headers.find("\r\n", pos);
  return std::string(headers.substr(pos, end == std::string_view::npos ? end : end - pos));
}

}  // namespace

const FilePart* MultipartForm::file(std::string_view name) const {
  for (const auto& f : files) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

std::optional<std::string> MultipartForm::field(std::string_view name) const {
  auto it = fields.find(std::string(name));
  if (it == fields.end()) return std::nullopt;
  return it->second;
}

std::optional<MultipartForm> read_multipart(const std::string& path, std::string_view content_type) {
  std::string boundary = header_param(content_type, "boundary");
  if (boundary.empty() || boundary.size() > 200) return std::nullopt;
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return std::nullopt;
  const std::string delimiter = "\r\n--" + boundary;
  auto hits = find_all(f.get(), delimiter, kMaxParts + 1);
  // The first delimiter may open the body without a line break before it.
  const bool bare_first = read_at(f.get(), 0, delimiter.size() - 2) == delimiter.substr(2);
  // Example: with boundary XYZ the delimiter is seven bytes, and a body opening with --XYZ gets
  // the offset 0. Its part then starts at byte 5, two bytes earlier than after a full delimiter.
  if (bare_first) hits.insert(hits.begin(), 0);
  // The last hit is the closing delimiter and never opens a part, so anything after it is ignored.
  if (hits.size() < 2 || hits.size() > kMaxParts + 1) return std::nullopt;

  MultipartForm form;
  for (std::size_t i = 0; i + 1 < hits.size(); ++i) {
    // After the delimiter: CRLF, the part's headers, a blank line, the content up to the next one.
    const std::uint64_t start = hits[i] + (bare_first && i == 0 ? delimiter.size() - 2 : delimiter.size());
    const std::uint64_t stop = hits[i + 1];
    // The header read stops at the next delimiter, so one part's headers can't be taken from the
    // part after it.
    std::string head = read_at(f.get(), start, static_cast<std::size_t>(std::min<std::uint64_t>(kMaxHeaderBytes, stop - start)));
    if (!head.starts_with("\r\n")) return std::nullopt;
    auto blank = head.find("\r\n\r\n");
    if (blank == std::string::npos) return std::nullopt;
    std::string_view headers(head.data() + 2, blank - 2);
    const std::uint64_t content = start + blank + 4;
    if (content > stop) return std::nullopt;
    std::string disposition = header_value(headers, "content-disposition");
    std::string name = header_param(disposition, "name");
    // Any mention of filename in the disposition makes this a file part, even with an empty
    // filename.
    bool is_file = disposition.find("filename") != std::string::npos;
    if (is_file) {
      form.files.push_back(FilePart{name, header_param(disposition, "filename"), header_value(headers, "content-type"),
                                    content, stop - content});
    } else {
      if (stop - content > kMaxFieldBytes) return std::nullopt;
      // A repeated field name keeps its last value. Repeated file names are all kept, and file()
      // returns the first of them.
      form.fields[name] = read_at(f.get(), content, static_cast<std::size_t>(stop - content));
    }
  }
  return form;
}

}  // namespace ztv::library
