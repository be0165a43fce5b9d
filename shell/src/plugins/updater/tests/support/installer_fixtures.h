// Byte images of each installer kind, made in memory: just enough structure for recognition.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace ztv::updater::testing {

using ByteVec = std::vector<std::uint8_t>;

// A PE stub followed by the NSIS first header at offset 512 * `block`.
ByteVec nsis_image(std::size_t block = 3);
// A compound file whose root storage carries `clsid_first_byte` as the first class-id byte
// (0x84 is a Windows Installer package).
ByteVec compound_file_image(std::uint8_t clsid_first_byte = 0x84);
// An ELF header with the AppImage type-2 mark (or without it).
ByteVec appimage_image(bool marked = true);
// A ZIP archive holding the given (name, content) entries in order, written by libzip.
ByteVec zip_image(const std::vector<std::pair<std::string, std::string>>& entries,
                  const std::filesystem::path& scratch_dir);

}  // namespace ztv::updater::testing
