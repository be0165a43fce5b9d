// bundle_gen: build-time generator of the shell's embedded data.
//
//   bundle_gen bundle <input-dir> <function> <out.cpp> <out.bin> [--windows-resource <out.rc>]
//     Brotli-compresses every file under <input-dir> into <out.bin> and writes <out.cpp>, which
//     embeds the blob (assembler .incbin) and defines `const ztv::BundleTable& ztv::<function>()`:
//     a perfect-hash table (hash and displace: a first-level bucket per key, one displacement per
//     bucket chosen so that no two keys share a slot) plus the script hash list. With
//     --windows-resource the blob is a resource of the executable instead (<out.rc> names it) and
//     the table finds it at run time.
//   bundle_gen bytes <function> <input-file | -> <out.cpp>
//     Defines `std::span<const unsigned char> ztv::<function>()` holding the file's bytes, or no
//     bytes for "-" or a missing file (used for the window icon and the trusted certificate).
//
// Outputs are rewritten only when their content changes, so an unchanged input rebuilds nothing.
#include "bundle/bundle_hash.h"

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct File {
  std::string key;  // "/assets/x.js"
  std::string content;
  std::string compressed;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_if_changed(const fs::path& path, const std::string& content) {
  std::error_code ec;
  if (fs::exists(path, ec)) {
    if (read_file(path) == content) return;
  }
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string brotli(const std::string& input) {
  std::string out(BrotliEncoderMaxCompressedSize(input.size()) + 16, '\0');
  size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC,
                             input.size(), reinterpret_cast<const uint8_t*>(input.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string base64(const unsigned char* data, std::size_t size) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < size; i += 3) {
    const unsigned v = (data[i] << 16) | (i + 1 < size ? data[i + 1] << 8 : 0) |
                       (i + 2 < size ? data[i + 2] : 0);
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(i + 1 < size ? alphabet[(v >> 6) & 63] : '=');
    out.push_back(i + 2 < size ? alphabet[v & 63] : '=');
  }
  return out;
}

// The source expression of a script for a content-security policy: SHA-256 over the text with
// CR LF made LF.
std::string script_hash(const std::string& text) {
  std::string normalized;
  normalized.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    normalized.push_back(text[i]);
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!EVP_Digest(normalized.data(), normalized.size(), digest, &length, EVP_sha256(), nullptr)) {
    throw std::runtime_error("sha256 failed");
  }
  return "'sha256-" + base64(digest, length) + "'";
}

std::string c_string(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

struct PerfectHash {
  std::vector<std::uint32_t> displacements;
  std::vector<int> slot_file;  // file index per slot, -1 when free
};

bool try_build(const std::vector<File>& files, std::size_t slot_count, PerfectHash& out) {
  const std::size_t n = files.size();
  const std::size_t bucket_count = std::max<std::size_t>(1, (n + 3) / 4);
  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < n; ++i) buckets[ztv::bundle_hash(files[i].key, 0) % bucket_count].push_back(i);
  std::vector<std::size_t> order(bucket_count);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](auto a, auto b) { return buckets[a].size() > buckets[b].size(); });

  out.displacements.assign(bucket_count, 0);
  out.slot_file.assign(slot_count, -1);
  for (std::size_t b : order) {
    if (buckets[b].empty()) break;
    bool placed = false;
    for (std::uint32_t d = 1; d < 1'000'000 && !placed; ++d) {
      std::vector<std::size_t> slots;
      bool clash = false;
      for (std::size_t file : buckets[b]) {
        const std::size_t slot = ztv::bundle_hash(files[file].key, d) % slot_count;
        if (out.slot_file[slot] != -1 || std::find(slots.begin(), slots.end(), slot) != slots.end()) {
          clash = true;
          break;
        }
        slots.push_back(slot);
      }
      if (clash) continue;
      for (std::size_t k = 0; k < slots.size(); ++k) out.slot_file[slots[k]] = static_cast<int>(buckets[b][k]);
      out.displacements[b] = d;
      placed = true;
    }
    if (!placed) return false;
  }
  return true;
}

PerfectHash build_perfect_hash(const std::vector<File>& files) {
  PerfectHash hash;
  std::size_t slot_count = std::max<std::size_t>(1, files.size() + files.size() / 4);
  while (!try_build(files, slot_count, hash)) slot_count += slot_count / 4 + 1;
  return hash;
}

// A quoted path for a resource script: forward slashes, quotes and backslashes escaped.
std::string rc_string(const fs::path& path) {
  std::string out = "\"";
  for (char c : fs::absolute(path).generic_string()) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string resource_name(const std::string& function) {
  std::string name = "ZTV_";
  for (char c : function) name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return name;
}

int generate_bundle(const fs::path& input, const std::string& function, const fs::path& out_cpp,
                    const fs::path& out_bin, const fs::path& out_rc) {
  std::vector<File> files;
  for (const auto& item : fs::recursive_directory_iterator(input)) {
    if (!item.is_regular_file()) continue;
    File file;
    // Appended in place: GCC 12 misreports "/" + string as an overlapping copy.
    file.key = "/";
    file.key += fs::relative(item.path(), input).generic_string();
    file.content = read_file(item.path());
    files.push_back(std::move(file));
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });

  // Maximum-quality Brotli is slow; spread the files over the available cores.
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  const unsigned thread_count = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
  std::exception_ptr failure;
  std::mutex failure_mutex;
  for (unsigned t = 0; t < thread_count; ++t) {
    workers.emplace_back([&] {
      try {
        for (std::size_t i; (i = next++) < files.size();) files[i].compressed = brotli(files[i].content);
      } catch (...) {
        std::lock_guard lock(failure_mutex);
        failure = std::current_exception();
      }
    });
  }
  for (auto& w : workers) w.join();
  if (failure) std::rethrow_exception(failure);

  std::string blob;
  std::vector<std::uint32_t> offsets;
  for (const File& f : files) {
    offsets.push_back(static_cast<std::uint32_t>(blob.size()));
    blob += f.compressed;
  }
  if (blob.empty()) blob.push_back('\0');  // .incbin of an empty file gives no symbol address

  const PerfectHash hash = build_perfect_hash(files);
  const std::string blob_symbol = "ztv_blob_" + function;

  const bool as_resource = !out_rc.empty();
  std::ostringstream cpp;
  cpp << "// Generated by bundle_gen from " << fs::absolute(input).generic_string()
      << "; do not edit.\n"
      << "#include \"bundle/bundle.h\"\n\n";
  if (as_resource) {
    // The linker keeps resources whole; the blob is found by name when the table is first used.
    cpp << "#include <windows.h>\n\n"
        << "namespace {\n"
        << "const unsigned char* " << blob_symbol << "() {\n"
        << "  HRSRC found = FindResourceW(nullptr, L\"" << resource_name(function)
        << "\", MAKEINTRESOURCEW(10));\n"
        << "  HGLOBAL loaded = found != nullptr ? LoadResource(nullptr, found) : nullptr;\n"
        << "  return loaded != nullptr ? static_cast<const unsigned char*>(LockResource(loaded)) : nullptr;\n"
        << "}\n}  // namespace\n\n";
  } else {
    cpp << "__asm__(\".section .rodata\\n.balign 16\\n.global " << blob_symbol << "\\n.hidden "
        << blob_symbol << "\\n" << blob_symbol << ":\\n.incbin \\\""
        << fs::absolute(out_bin).generic_string() << "\\\"\\n.previous\\n\");\n"
        << "extern \"C\" const unsigned char " << blob_symbol << "[];\n\n";
  }
  cpp << "namespace ztv {\nnamespace {\n\n"
      << "constexpr BundleEntry kSlots[] = {\n";
  for (int file : hash.slot_file) {
    if (file < 0) {
      cpp << "    {{}, 0, 0, 0},\n";
      continue;
    }
    const File& f = files[static_cast<std::size_t>(file)];
    cpp << "    {" << c_string(f.key) << ", " << offsets[static_cast<std::size_t>(file)] << "u, "
        << f.compressed.size() << "u, " << f.content.size() << "u},\n";
  }
  cpp << "};\n\nconstexpr std::uint32_t kDisplacements[] = {";
  for (std::size_t i = 0; i < hash.displacements.size(); ++i) {
    cpp << (i % 16 == 0 ? "\n    " : " ") << hash.displacements[i] << "u,";
  }
  cpp << "\n};\n\nconstexpr std::string_view kScriptHashes[] = {\n";
  std::size_t script_count = 0;
  for (const File& f : files) {
    if (!f.key.ends_with(".js")) continue;
    cpp << "    " << c_string(script_hash(f.content)) << ",  // " << f.key << "\n";
    ++script_count;
  }
  if (script_count == 0) cpp << "    {},\n";
  cpp << "};\n\n}  // namespace\n\n"
      << "const BundleTable& " << function << "() {\n";
  if (as_resource) {
    // Without its resource the table is empty rather than pointing at nothing.
    cpp << "  static const BundleTable table = [] {\n"
        << "    const unsigned char* blob = " << blob_symbol << "();\n"
        << "    if (blob == nullptr) return BundleTable{};\n"
        << "    return BundleTable{blob, kSlots, kDisplacements, std::span(kScriptHashes, "
        << script_count << "), " << files.size() << "};\n"
        << "  }();\n";
  } else {
    cpp << "  static const BundleTable table{" << blob_symbol << ", kSlots, kDisplacements,\n"
        << "                                 std::span(kScriptHashes, " << script_count << "), "
        << files.size() << "};\n";
  }
  cpp << "  return table;\n}\n\n}  // namespace ztv\n";

  write_if_changed(out_bin, blob);
  write_if_changed(out_cpp, cpp.str());
  if (as_resource) {
    write_if_changed(out_rc, "// Generated by bundle_gen; do not edit.\n" + resource_name(function) +
                                 " RCDATA " + rc_string(out_bin) + "\n");
  }
  std::size_t original = 0;
  for (const File& f : files) original += f.content.size();
  std::cout << "bundle: " << files.size() << " files, " << blob.size() << " bytes stored, "
            << original << " bytes decompressed, " << script_count << " script hashes\n";
  return 0;
}

int generate_bytes(const std::string& function, const std::string& input, const fs::path& out_cpp) {
  std::string bytes;
  if (input != "-" && fs::exists(input)) bytes = read_file(input);
  std::ostringstream cpp;
  cpp << "// Generated by bundle_gen; do not edit.\n#include <span>\n\nnamespace ztv {\n"
      << "namespace {\nconstexpr unsigned char kBytes[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    cpp << (i % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ",";
  }
  if (bytes.empty()) cpp << "0";
  cpp << "\n};\n}  // namespace\n\nstd::span<const unsigned char> " << function
      << "() { return {kBytes, " << bytes.size() << "}; }\n\n}  // namespace ztv\n";
  write_if_changed(out_cpp, cpp.str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 5 && args[0] == "bundle") {
      return generate_bundle(args[1], args[2], args[3], args[4], {});
    }
    if (args.size() == 7 && args[0] == "bundle" && args[5] == "--windows-resource") {
      return generate_bundle(args[1], args[2], args[3], args[4], args[6]);
    }
    if (args.size() == 4 && args[0] == "bytes") return generate_bytes(args[1], args[2], args[3]);
    std::cerr << "usage: bundle_gen bundle <input-dir> <function> <out.cpp> <out.bin> [--windows-resource <out.rc>]\n"
                 "       bundle_gen bytes <function> <input-file|-> <out.cpp>\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "bundle_gen: " << e.what() << "\n";
    return 1;
  }
}
