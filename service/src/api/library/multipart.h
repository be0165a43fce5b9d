// Reads a multipart/form-data body kept in a file (an upload streamed to disk) without loading
// it: small fields come back as text, each file part as a slice (offset, length) of that file.
//
//   auto form = read_multipart(req.body_file, req.header("content-type"));
//   if (!form) …400…;   auto* f = form->file("file");   form->field("title");
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ztv::library {

struct FilePart {
  std::string name, filename, content_type;
  std::uint64_t offset = 0, length = 0;
};

struct MultipartForm {
  std::map<std::string, std::string> fields;
  std::vector<FilePart> files;

  [[nodiscard]] const FilePart* file(std::string_view name) const;
  [[nodiscard]] std::optional<std::string> field(std::string_view name) const;
};

// nullopt when the content type has no boundary or the body is not well-formed multipart.
[[nodiscard]] std::optional<MultipartForm> read_multipart(const std::string& path, std::string_view content_type);

}  // namespace ztv::library
