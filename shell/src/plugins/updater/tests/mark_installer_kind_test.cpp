// The packaging step marks the installer kind into a built executable, which then reports it.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "support/minisign_fixture.h"
#include "support/temp_dir.h"

namespace ztv::updater {
namespace {

using testing::sh_quote;

// Runs `command` through the shell and collects everything it prints on standard output. A failed
// popen gives an empty string rather than an error, so a program that cannot start shows up as a
// mismatched expectation.
std::string output_of(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  std::array<char, 256> buf{};
  while (pipe != nullptr && std::fgets(buf.data(), buf.size(), pipe) != nullptr) out += buf.data();
  if (pipe != nullptr) ::pclose(pipe);
  return out;
}

// The tool works on a copy in the temporary folder, so the built probe itself stays unmarked
// between runs.
TEST(MarkInstallerKind, MarksACopyOfTheExecutable) {
  testing::TempDir dir;
  const auto probe = dir / "probe";
  std::filesystem::copy_file(ZTV_KIND_PROBE, probe);
  EXPECT_EQ(output_of(sh_quote(probe.string())), "\n");  // never marked: unknown

  const std::string mark = sh_quote(ZTV_MARK_TOOL) + " " + sh_quote(probe.string());
  EXPECT_EQ(std::system((mark + " appimage").c_str()), 0);
  EXPECT_EQ(output_of(sh_quote(probe.string())), "appimage\n");
  EXPECT_EQ(std::system((mark + " nsis").c_str()), 0);  // marking again replaces the kind
  EXPECT_EQ(output_of(sh_quote(probe.string())), "nsis\n");

  // An unknown kind must fail and leave the earlier mark in place. Its error text is discarded
  // because the failure is expected, and a plain text file with nothing to mark is likewise
  // refused.
  EXPECT_NE(std::system((mark + " floppy 2>/dev/null").c_str()), 0);
  EXPECT_EQ(output_of(sh_quote(probe.string())), "nsis\n");
  const auto plain = dir / "plain";
  testing::write_bytes(plain, testing::to_bytes("no slot here"));
  EXPECT_NE(std::system((sh_quote(ZTV_MARK_TOOL) + " " + sh_quote(plain.string()) + " deb 2>/dev/null").c_str()), 0);
}

}  // namespace
}  // namespace ztv::updater
