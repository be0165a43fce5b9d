/*
 * Builds minimal byte images of each installer format in memory for the format recognisers. The
 * NSIS, compound-file and AppImage images are zero-filled buffers with only the identifying bytes
 * written at fixed offsets. The ZIP image is written by libzip to a scratch file and read back.
 */
#include "installer_fixtures.h"

#include <cstring>
#include <stdexcept>

#include <zip.h>

#include "temp_dir.h"

namespace ztv::updater::testing {

ByteVec nsis_image(std::size_t block) {
  // The image holds block+1 sectors of 512 bytes, so the header at 512*block fits. The default
  // block of 3 gives 2048 bytes with the header at 1536.
  ByteVec b(512 * (block + 1), 0);
  b[0] = 'M';
  b[1] = 'Z';
  const std::size_t at = 512 * block;
  const std::uint8_t header[] = {0x00, 0x00, 0x00, 0x00, 0xEF, 0xBE, 0xAD, 0xDE, 'N', 'u',
                                 'l',  'l',  's',  'o',  'f',  't',  'I',  'n',  's', 't'};
  std::memcpy(b.data() + at, header, sizeof header);
  return b;
}

ByteVec compound_file_image(std::uint8_t clsid_first_byte) {
  ByteVec b(1024, 0);
  const std::uint8_t magic[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(b.data(), magic, sizeof magic);
  b[0x18] = 0x3E;  // minor version
  b[0x1A] = 0x03;  // major version 3: 512-byte sectors
  b[0x1C] = 0xFE;
  b[0x1D] = 0xFF;
  b[0x1E] = 9;  // sector shift
  b[0x20] = 6;  // mini sector shift
  // first directory sector 0, at offset 512
  const char16_t name[] = u"Root Entry";
  // Only the low byte of each UTF-16 code unit is written; the high bytes stay zero from
  // initialisation. This gives the little-endian UTF-16 form of this ASCII name.
  for (std::size_t i = 0; i < 10; ++i) b[512 + 2 * i] = static_cast<std::uint8_t>(name[i]);
  // 22 is the name size in bytes: 10 characters plus a terminating zero, times 2.
  b[512 + 0x40] = 22;
  b[512 + 0x42] = 5;  // root storage
  const std::uint8_t clsid[] = {clsid_first_byte, 0x10, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00,
                                0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  std::memcpy(b.data() + 512 + 0x50, clsid, sizeof clsid);
  return b;
}

ByteVec appimage_image(bool marked) {
  ByteVec b(256, 0);
  const std::uint8_t elf[] = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0};
  std::memcpy(b.data(), elf, sizeof elf);
  if (marked) {
    b[8] = 'A';
    b[9] = 'I';
    b[10] = 2;
  }
  return b;
}

ByteVec zip_image(const std::vector<std::pair<std::string, std::string>>& entries,
                  const std::filesystem::path& scratch_dir) {
  const auto path = scratch_dir / "fixture.zip";
  // ZIP_EXCL makes zip_open fail if the file already exists, so a fixture.zip from an earlier call
  // in the same folder is removed first.
  std::filesystem::remove(path);
  int error = 0;
  zip_t* archive = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_EXCL, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open failed");
  for (const auto& [name, content] : entries) {
    if (name.ends_with('/')) {
      zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    // With freep set to 0, libzip neither takes ownership of nor frees the buffer, and it reads
    // the data only at zip_close. The entries must therefore stay alive until then.
    zip_source_t* src = zip_source_buffer(archive, content.data(), content.size(), 0);
    if (zip_file_add(archive, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
      zip_source_free(src);
      throw std::runtime_error("zip_file_add failed for " + name);
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
  // zip_close writes the archive to disk, and its bytes are read back to form the image.
  std::string data = read_text(path);
  return {data.begin(), data.end()};
}

}  // namespace ztv::updater::testing
