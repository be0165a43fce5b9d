/*
 * Tests for recognising, staging and unpacking downloaded installers. sniff_payload classifies raw
 * bytes. safe_entry_path normalises archive entry names and refuses those that escape the folder.
 * stage_installer writes the payload, or the chosen entry of a zip, into a fresh folder under a
 * temp root. Fixtures build byte images in memory, and each case uses its own TempDir so that
 * leftover files can be checked afterwards.
 */
#include "installer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/installer_fixtures.h"
#include "support/temp_dir.h"

namespace ztv::updater {
namespace {

namespace fs = std::filesystem;
using testing::ByteVec;
using testing::TempDir;

// Lists every file and folder below dir recursively, which lets a test prove that failed staging
// left only the root behind.
std::vector<fs::path> entries_of(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(e.path());
  return out;
}

TEST(Installer, RecognisesKindsFromBytes) {
  TempDir scratch;
  ByteVec random(4096);
  // Deterministic filler, so the case behaves the same on every run.
  for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<std::uint8_t>(i * 7919 % 251);
  ByteVec nsis_off_boundary = testing::nsis_image();
  // Inserting 16 zero bytes at offset 2 moves the header off its 512-byte alignment, so the same
  // image must be reported as unknown.
  nsis_off_boundary.insert(nsis_off_boundary.begin() + 2, 16, 0);  // shifts the header by 16
  struct Case {
    const char* name;
    ByteVec bytes;
    PayloadKind kind;
  };
  const Case cases[] = {
      {"zip", testing::zip_image({{"a.exe", "x"}}, scratch.path()), PayloadKind::zip},
      {"empty zip", ByteVec{'P', 'K', 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       PayloadKind::zip},
      {"NSIS", testing::nsis_image(), PayloadKind::nsis},
      {"NSIS header deep in the file", testing::nsis_image(200), PayloadKind::nsis},
      {"PE without NSIS header", ByteVec{'M', 'Z', 0x90, 0}, PayloadKind::unknown},
      {"NSIS header off a 512-byte boundary", nsis_off_boundary, PayloadKind::unknown},
      {"MSI", testing::compound_file_image(), PayloadKind::msi},
      {"compound file that is not an installer", testing::compound_file_image(0x06),
       PayloadKind::unknown},
      {"AppImage", testing::appimage_image(), PayloadKind::appimage},
      {"plain ELF", testing::appimage_image(false), PayloadKind::unknown},
      {"random bytes", random, PayloadKind::unknown},
      {"nothing", ByteVec{}, PayloadKind::unknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sniff_payload(c.bytes), c.kind) << c.name;
  }
}

TEST(Installer, SafeEntryPaths) {
  struct Case {
    const char* name;
    bool safe;
    const char* path;
  };
  // Accepted names come back normalised, with "./", doubled slashes and trailing slashes removed.
  // Names are refused when they climb out of the root, are absolute, use a backslash parent, carry
  // a drive letter with or without a slash, or resolve to nothing ("", "./", "bin/..").
  const Case cases[] = {
      {"setup.exe", true, "setup.exe"},
      {"bin/x64/setup.exe", true, "bin/x64/setup.exe"},
      {"./bin//setup.exe", true, "bin/setup.exe"},
      {"dir/", true, "dir"},
      {"../setup.exe", false, nullptr},
      {"bin/../../setup.exe", false, nullptr},
      {"bin/..", false, nullptr},
      {"/etc/passwd", false, nullptr},
      {"..\\setup.exe", false, nullptr},
      {"C:/Windows/setup.exe", false, nullptr},
      {"C:setup.exe", false, nullptr},
      {"", false, nullptr},
      {"./", false, nullptr},
  };
  for (const auto& c : cases) {
    fs::path out;
    // `out` is checked only for accepted names; its contents after a refusal are not asserted.
    EXPECT_EQ(safe_entry_path(c.name, out), c.safe) << c.name;
    if (c.safe) {
      EXPECT_EQ(out.generic_string(), c.path) << c.name;
    }
  }
}

// Each kind is staged under a name built from the app name, the version and an extension for its
// type, inside a new folder placed directly under the temp root.
TEST(Installer, StagesEachKindUnderItsName) {
  struct Case {
    const char* name;
    ByteVec bytes;
    HostPlatform platform;
    const char* file;
    InstallerType type;
  };
  const Case cases[] = {
      {"AppImage on Linux", testing::appimage_image(), HostPlatform::gnu_linux,
       "Zentrova-1.3.0-installer.AppImage", InstallerType::appimage},
      {"NSIS on Windows", testing::nsis_image(), HostPlatform::windows,
       "Zentrova-1.3.0-installer.exe", InstallerType::exe},
      {"MSI on Windows", testing::compound_file_image(), HostPlatform::windows,
       "Zentrova-1.3.0-installer.msi", InstallerType::msi},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    auto staged = stage_installer(c.bytes, c.platform, "Zentrova", "1.3.0", temp.path());
    ASSERT_TRUE(staged.ok()) << staged.error();
    EXPECT_EQ(staged->type, c.type);
    EXPECT_EQ(staged->folder.parent_path(), temp.path());
    EXPECT_TRUE(staged->folder.filename().string().starts_with("Zentrova-1.3.0-updater-"));
    // The folder name must carry a non-empty suffix after the fixed prefix.
    EXPECT_GT(staged->folder.filename().string().size(), std::string("Zentrova-1.3.0-updater-").size());
    EXPECT_EQ(staged->installer, staged->folder / c.file);
    std::string written = testing::read_text(staged->installer);
    EXPECT_EQ(written, std::string(c.bytes.begin(), c.bytes.end()));
#ifndef _WIN32
    // On POSIX the folder must be owner-only (0700), and only an AppImage gets the owner-execute
    // bit.
    struct stat st {};
    ASSERT_EQ(::stat(staged->folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);  // private folder
    ASSERT_EQ(::stat(staged->installer.c_str(), &st), 0);
    EXPECT_EQ((st.st_mode & S_IXUSR) != 0, c.type == InstallerType::appimage);
#endif
  }
}

// Every zip entry is extracted with its path kept, and the first installer for the platform in
// archive order is chosen. On Windows that is the .exe under payload/bin, ahead of other.msi; on
// Linux only the AppImage qualifies.
TEST(Installer, TakesTheFirstInstallerOfAZipWithNestedPaths) {
  TempDir scratch, temp;
  const ByteVec zip = testing::zip_image({{"README.txt", "read me"},
                                          {"payload/", ""},
                                          {"payload/bin/Zentrova Setup.exe", "first"},
                                          {"payload/other.msi", "second"},
                                          {"Zentrova.AppImage", "linux"}},
                                         scratch.path());
  auto win = stage_installer(zip, HostPlatform::windows, "Zentrova", "1.3.0", temp.path());
  ASSERT_TRUE(win.ok()) << win.error();
  EXPECT_EQ(win->installer, win->folder / "payload" / "bin" / "Zentrova Setup.exe");
  EXPECT_EQ(win->type, InstallerType::exe);
  EXPECT_EQ(testing::read_text(win->installer), "first");
  EXPECT_EQ(testing::read_text(win->folder / "README.txt"), "read me");

  auto linux_staged = stage_installer(zip, HostPlatform::gnu_linux, "Zentrova", "1.3.0", temp.path());
  ASSERT_TRUE(linux_staged.ok()) << linux_staged.error();
  EXPECT_EQ(linux_staged->installer, linux_staged->folder / "Zentrova.AppImage");
  EXPECT_EQ(linux_staged->type, InstallerType::appimage);
  // A second staging into the same root gets its own folder.
  EXPECT_NE(linux_staged->folder, win->folder);
}

// Every refusal must remove whatever it created. Entries that escape the folder are named in the
// error; a zip with no installer for the platform has its own message; and wrong-platform,
// unrecognised or truncated bytes get the generic format error.
TEST(Installer, RefusesWithoutLeavingAnythingBehind) {
  TempDir scratch;
  struct Case {
    const char* name;
    ByteVec bytes;
    HostPlatform platform;
    const char* error;
  };
  const Case cases[] = {
      {"zip-slip entry", testing::zip_image({{"ok.txt", "x"}, {"../evil.exe", "boom"}}, scratch.path()),
       HostPlatform::windows, "the archive entry `../evil.exe` would be written outside the temporary folder"},
      {"zip-slip after a directory", testing::zip_image({{"a/../../evil.exe", "boom"}}, scratch.path()),
       HostPlatform::windows, "the archive entry `a/../../evil.exe` would be written outside the temporary folder"},
      {"absolute entry", testing::zip_image({{"/tmp/evil.exe", "boom"}}, scratch.path()),
       HostPlatform::windows, "the archive entry `/tmp/evil.exe` would be written outside the temporary folder"},
      {"zip without an installer", testing::zip_image({{"notes.txt", "x"}}, scratch.path()),
       HostPlatform::windows, "binary for the current target not found in the archive"},
      {"zip with only Windows installers on Linux", testing::zip_image({{"setup.exe", "x"}}, scratch.path()),
       HostPlatform::gnu_linux, "binary for the current target not found in the archive"},
      {"random bytes", ByteVec(1000, 0x5A), HostPlatform::windows, "invalid updater binary format"},
      {"NSIS on Linux", testing::nsis_image(), HostPlatform::gnu_linux, "invalid updater binary format"},
      {"AppImage on Windows", testing::appimage_image(), HostPlatform::windows,
       "invalid updater binary format"},
      {"truncated zip", ByteVec{'P', 'K', 3, 4, 1, 2, 3}, HostPlatform::windows,
       "invalid updater binary format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    // The root is made inside TempDir so entries_of can show that nothing was left beside it or
    // inside it.
    const fs::path root = temp.path() / "tmp";
    fs::create_directory(root);
    auto staged = stage_installer(c.bytes, c.platform, "Zentrova", "1.3.0", root);
    ASSERT_FALSE(staged.ok());
    EXPECT_EQ(staged.error(), c.error);
    EXPECT_TRUE(entries_of(temp.path()) == std::vector<fs::path>{root}) << "left files behind";
  }
}

// Parent folders of a missing temp root are not created, and the call fails with the
// directory-creation message.
TEST(Installer, MissingTempRootFailsClearly) {
  auto staged = stage_installer(testing::appimage_image(), HostPlatform::gnu_linux, "Zentrova",
                                "1.3.0", "/nonexistent/ztv-temp");
  ASSERT_FALSE(staged.ok());
  EXPECT_EQ(staged.error(), "failed to create temporary directory");
}

}  // namespace
}  // namespace ztv::updater
