/*
 * Turns a downloaded update payload into an installer file on disk, inside a new private temporary
 * folder. stage_installer sniffs the bytes as a zip, an NSIS executable, an MSI package or an
 * AppImage, and rejects a kind that does not run on the host platform. It then creates the folder
 * with make_update_folder. Next it either writes the bytes as a single installer file, or unpacks
 * a zip and picks the first entry that is an installer for this platform. Each zip entry name must
 * pass safe_entry_path before anything is written for it, and any failure after the folder exists
 * removes the whole folder.
 */
#include "installer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>
#include <system_error>

#include <sodium.h>
#include <zip.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ztv::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kInvalidFormat = "invalid updater binary format";

// A bounds-checked prefix test, so input shorter than the prefix is never read past its end.
bool starts_with(std::span<const std::uint8_t> bytes, std::string_view magic) {
  return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

// Little-endian 32-bit read; the caller must make sure that at + 3 is in range.
std::uint32_t read_u32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// An NSIS installer is a PE executable whose data carries the NSIS first header (flags, the
// 0xDEADBEEF signature and "NullsoftInst") at a 512-byte boundary.
bool is_nsis(std::span<const std::uint8_t> b) {
  if (!starts_with(b, "MZ")) return false;
  static constexpr std::array<std::uint8_t, 16> sig = {0xEF, 0xBE, 0xAD, 0xDE, 'N', 'u', 'l', 'l',
                                                       's',  'o',  'f',  't',  'I', 'n', 's', 't'};
  // Only offsets 512, 1024 and so on are checked, and the loop condition keeps the 4-byte skip
  // plus the 16 compared bytes inside the buffer.
  for (std::size_t at = 512; at + 4 + sig.size() <= b.size(); at += 512) {
    if (std::memcmp(b.data() + at + 4, sig.data(), sig.size()) == 0) return true;
  }
  return false;
}

// A Windows Installer package is a compound file whose root storage has the installer's class id.
bool is_msi(std::span<const std::uint8_t> b) {
  static constexpr std::string_view magic("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  // The 512-byte minimum covers the header fields read below.
  if (!starts_with(b, magic) || b.size() < 512) return false;
  const unsigned shift = static_cast<unsigned>(b[0x1E]) | static_cast<unsigned>(b[0x1F]) << 8;
  // The sector size is 1 << shift, so only 512-byte and 4096-byte sectors are accepted.
  if (shift != 9 && shift != 12) return false;
  const std::uint64_t sector = read_u32(b, 0x30);
  // The header fills the first sector, so sector N starts at (N + 1) << shift; for example, sector
  // 1 with shift 9 starts at byte 1024.
  const std::uint64_t root = (sector + 1) << shift;
  // Keeps every byte read below, up to root + 0x5F, inside the buffer.
  if (root + 128 > b.size()) return false;
  static constexpr std::array<std::uint8_t, 16> msi_clsid = {
      0x84, 0x10, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  const bool root_storage = b[root + 0x42] == 5;
  return root_storage && std::memcmp(b.data() + root + 0x50, msi_clsid.data(), 16) == 0;
}

// An AppImage of type 2 is an ELF executable marked "AI\x02" in the ELF identification padding.
bool is_appimage(std::span<const std::uint8_t> b) {
  // The size check covers the three identification bytes read after the 4-byte prefix test.
  return starts_with(b, "\x7F" "ELF") && b.size() >= 16 && b[8] == 'A' && b[9] == 'I' && b[10] == 2;
}

// Case-insensitive suffix test that folds only ASCII letters; for example, "Setup.EXE" ends with
// ".exe".
bool ends_with_ci(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), s.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) {
                      auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
                      return lower(a) == lower(b);
                    });
}

// The file name suffix for a staged installer; a value outside the enumeration gives an empty
// suffix.
const char* extension(InstallerType type) {
  switch (type) {
    case InstallerType::exe: return ".exe";
    case InstallerType::msi: return ".msi";
    case InstallerType::appimage: return ".AppImage";
  }
  return "";
}

// The installer type of an archive entry name on this platform, if it is one.
bool entry_installer_type(std::string_view name, HostPlatform platform, InstallerType& type) {
  // On GNU/Linux only AppImages qualify, and type is set even when the name does not match, so
  // callers must read it only when the result is true. On other platforms .exe is tested before
  // .msi.
  if (platform == HostPlatform::gnu_linux) {
    type = InstallerType::appimage;
    return ends_with_ci(name, ".appimage");
  }
  if (ends_with_ci(name, ".exe")) {
    type = InstallerType::exe;
    return true;
  }
  if (ends_with_ci(name, ".msi")) {
    type = InstallerType::msi;
    return true;
  }
  return false;
}

// Writes the whole buffer to a new file. On POSIX, AppImages get mode 0700 and other files 0600,
// both further reduced by the process umask.
Status write_file(const fs::path& path, std::span<const std::uint8_t> bytes, bool executable) {
#ifndef _WIN32
  // Exclusive create: the folder is new and private, so an existing file means a clash.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, executable ? 0700 : 0600);
  if (fd < 0) return fail("failed to write the installer: " + std::error_code(errno, std::generic_category()).message());
  std::size_t done = 0;
  // ::write may write fewer bytes than asked, so the loop resumes at done; EINTR retries the same
  // write.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail("failed to write the installer: " + std::error_code(err, std::generic_category()).message());
    }
    done += static_cast<std::size_t>(n);
  }
  // close can report a deferred write error, so its result is checked too.
  if (::close(fd) != 0) return fail("failed to write the installer: " + std::error_code(errno, std::generic_category()).message());
  return Done{};
#else
  (void)executable;
  // On Windows the file is created or truncated, and executable has no effect.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // The stream's failure state after close covers both the write and the close.
  if (!out) return fail("failed to write the installer");
  return Done{};
#endif
}

// zip_discard closes the read-only archive without writing anything back.
struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

Result<fs::path> unpack_zip(std::span<const std::uint8_t> bytes, const fs::path& folder,
                            HostPlatform platform, InstallerType& type) {
  zip_error_t error;
  zip_error_init(&error);
  // The source reads the caller's bytes in place because freep is 0, so bytes must outlive the
  // archive.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    zip_error_fini(&error);
    return fail(std::string(kInvalidFormat));
  }
  std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  // When opening fails, the source still belongs to the caller and is freed here; on success the
  // archive owns it.
  if (!archive) {
    zip_source_free(source);
    zip_error_fini(&error);
    return fail(std::string(kInvalidFormat));
  }
  zip_error_fini(&error);

  std::optional<fs::path> chosen;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  std::vector<char> buffer(1 << 16);
  // Entries are handled in archive order: directories are created and every file is extracted.
  // Only the first file whose name marks it as an installer for this platform is chosen; later
  // entries that also look like installers are written but not selected.
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw_name = zip_get_name(archive.get(), index, ZIP_FL_ENC_GUESS);
    if (raw_name == nullptr) return fail(std::string(kInvalidFormat));
    std::string_view name(raw_name);
    fs::path relative;
    // A name that could escape the folder stops the whole unpack, and stage_installer then deletes
    // whatever was written so far.
    if (!safe_entry_path(name, relative)) {
      return fail("the archive entry `" + std::string(name) +
                  "` would be written outside the temporary folder");
    }
    const fs::path target = folder / relative;
    std::error_code ec;
    // A name ending in '/' is a directory entry.
    if (name.ends_with('/')) {
      fs::create_directories(target, ec);
      if (ec) return fail("failed to unpack the archive: " + ec.message());
      continue;
    }
    // Parent folders are created here because a file entry may come before its directory entry, or
    // have none at all.
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail("failed to unpack the archive: " + ec.message());
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive.get(), index, 0));
    if (!file) return fail(std::string(kInvalidFormat));
    InstallerType entry_type = InstallerType::exe;
    const bool installer = !chosen && entry_installer_type(name, platform, entry_type);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) return fail("failed to unpack the archive: cannot write " + relative.generic_string());
    while (true) {
      // A negative count is a read or decompression error, and zero marks the end of the entry.
      zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
      if (n < 0) return fail(std::string(kInvalidFormat));
      if (n == 0) break;
      out.write(buffer.data(), n);
    }
    out.close();
    if (!out) return fail("failed to unpack the archive: cannot write " + relative.generic_string());
    if (installer) {
      chosen = target;
      type = entry_type;
      // Only AppImages get the owner execute bit added.
      if (type == InstallerType::appimage) {
        fs::permissions(target, fs::perms::owner_exec, fs::perm_options::add, ec);
      }
    }
  }
  // An archive with no installer for this platform fails, even if every entry unpacked.
  if (!chosen) return fail("binary for the current target not found in the archive");
  return *chosen;
}

}  // namespace

// The first matching test wins, and zip is tested before the executable formats.
PayloadKind sniff_payload(std::span<const std::uint8_t> bytes) {
  if (starts_with(bytes, "PK\x03\x04") || starts_with(bytes, "PK\x05\x06")) return PayloadKind::zip;
  if (is_nsis(bytes)) return PayloadKind::nsis;
  if (is_msi(bytes)) return PayloadKind::msi;
  if (is_appimage(bytes)) return PayloadKind::appimage;
  return PayloadKind::unknown;
}

// For example, "Z" and "1.2" give "Z-1.2-updater-", to which make_update_folder appends ten random
// characters.
std::string update_folder_prefix(std::string_view product, std::string_view version) {
  return std::string(product) + "-" + std::string(version) + "-updater-";
}

// For example, "Z", "1.2" and msi give "Z-1.2-installer.msi".
std::string installer_file_name(std::string_view product, std::string_view version,
                                InstallerType type) {
  return std::string(product) + "-" + std::string(version) + "-installer" + extension(type);
}

Result<fs::path> make_update_folder(const fs::path& temp_root, std::string_view prefix) {
  // sizeof(alphabet) - 1 leaves out the terminating NUL, so randombytes_uniform picks uniformly
  // among the 62 characters.
  static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Up to 16 names are tried. Only a name that already exists leads to another try; any other
  // error ends the loop with a failure.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name(prefix);
    for (int i = 0; i < 10; ++i) name += alphabet[randombytes_uniform(sizeof(alphabet) - 1)];
    const fs::path path = temp_root / name;
#ifndef _WIN32
    // mkdir with 0700 creates the folder atomically and with access for its owner only; EEXIST
    // means the random name clashed with an existing one.
    if (::mkdir(path.c_str(), 0700) == 0) return path;
    if (errno != EEXIST) break;
#else
    std::error_code ec;
    // create_directory returns false without an error code when the path already exists, which
    // counts as a clash and leads to another try.
    if (fs::create_directory(path, ec)) return path;
    if (ec) break;
#endif
  }
  return fail("failed to create temporary directory");
}

// Turns an archive entry name into a relative path. It rejects empty names, absolute names,
// backslashes, colons, NUL bytes and any ".." part, and it drops empty and "." parts. For example,
// "a//./b/" gives a/b, while "a/../b" and "./" are rejected.
bool safe_entry_path(std::string_view name, fs::path& out) {
  if (name.empty() || name.front() == '/') return false;
  // Backslashes and colons would be separators or drive letters on Windows.
  if (name.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) return false;
  fs::path result;
  std::size_t start = 0;
  // Using <= lets a name that ends in '/' reach its final empty part before the loop breaks.
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    std::string_view part = name.substr(start, slash == std::string_view::npos ? name.npos : slash - start);
    if (part == "..") return false;
    if (!part.empty() && part != ".") result /= fs::path(std::string(part));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (result.empty()) return false;
  out = result;
  return true;
}

Result<StagedInstaller> stage_installer(std::span<const std::uint8_t> bytes, HostPlatform platform,
                                        std::string_view product, std::string_view version,
                                        const fs::path& temp_root) {
  const PayloadKind kind = sniff_payload(bytes);
  InstallerType type = InstallerType::exe;
  switch (kind) {
    case PayloadKind::zip: break;
    case PayloadKind::nsis: type = InstallerType::exe; break;
    case PayloadKind::msi: type = InstallerType::msi; break;
    case PayloadKind::appimage: type = InstallerType::appimage; break;
    case PayloadKind::unknown: return fail(std::string(kInvalidFormat));
  }
  // A zip is accepted on every platform and checked entry by entry. Otherwise an AppImage runs
  // only on GNU/Linux and the other kinds only elsewhere; an MSI on GNU/Linux, for example, gives
  // false == true and is rejected.
  const bool runs_here = kind == PayloadKind::zip ||
                         (platform == HostPlatform::gnu_linux) == (kind == PayloadKind::appimage);
  if (!runs_here) return fail(std::string(kInvalidFormat));

  // The folder exists from here on, so every later failure removes it.
  auto folder = make_update_folder(temp_root, update_folder_prefix(product, version));
  if (!folder) return folder.take_error();
  // For a zip, the type is a placeholder until unpack_zip writes the chosen entry's type into
  // staged.type.
  StagedInstaller staged{*folder, {}, type};
  auto cleanup = [&] {
    std::error_code ec;
    fs::remove_all(staged.folder, ec);
  };
  if (kind == PayloadKind::zip) {
    auto path = unpack_zip(bytes, staged.folder, platform, staged.type);
    if (!path) {
      cleanup();
      return path.take_error();
    }
    staged.installer = *path;
    return staged;
  }
  // A single installer gets a predictable name inside the random folder, and is made executable
  // only when it is an AppImage.
  staged.installer = staged.folder / installer_file_name(product, version, type);
  if (auto written = write_file(staged.installer, bytes, type == InstallerType::appimage); !written) {
    cleanup();
    return written.take_error();
  }
  return staged;
}

}  // namespace ztv::updater
