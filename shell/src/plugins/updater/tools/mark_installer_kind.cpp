// Packaging step: writes the installer kind into a built executable, in the slot that follows
// the kind tag, so the updater asks for that kind's release first.
//   mark_installer_kind build/shell/zentrova appimage
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "../installer_kind.h"

int main(int argc, char** argv) {
  using namespace ztv::updater;
  // Exit status 2 means wrong usage or an unknown kind; 1 means a read, search or write failure; 0
  // means success.
  if (argc != 3) {
    std::cerr << "usage: mark_installer_kind EXECUTABLE KIND\n";
    return 2;
  }
  const std::string path = argv[1];
  const std::string kind = argv[2];
  if (!is_known_installer_kind(kind)) {
    std::cerr << "mark_installer_kind: unknown kind `" << kind
              << "` (appimage, deb, rpm, app, msi, nsis)\n";
    return 2;
  }
  // Reads the whole file; a failed open or read leaves the stream neither good nor at eof, which
  // the next check catches.
  std::ifstream in(path, std::ios::binary);
  std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    std::cerr << "mark_installer_kind: cannot read " << path << "\n";
    return 1;
  }
  const std::string tag("\x01ZTV-INSTALLER-KIND\x01");
  static_assert(sizeof("\x01ZTV-INSTALLER-KIND\x01") - 1 == kInstallerKindTagLength);
  std::size_t found = std::string::npos;
  int count = 0;
  // Only offsets where the tag plus the full slot fit are tried, so the slot write below stays
  // inside data. Every match is counted.
  for (std::size_t i = 0; i + tag.size() + kInstallerKindSlot <= data.size(); ++i) {
    if (std::memcmp(data.data() + i, tag.data(), tag.size()) == 0) {
      found = i;
      ++count;
    }
  }
  // Zero tags or several leave the slot's place in doubt, so the file is left untouched.
  if (count != 1) {
    std::cerr << "mark_installer_kind: expected one kind slot in " << path << ", found " << count
              << "\n";
    return 1;
  }
  char* slot = data.data() + found + tag.size();
  // Zeroing first clears a kind from an earlier run: marking "appimage" and then "deb" leaves no
  // trailing letters.
  std::memset(slot, 0, kInstallerKindSlot);
  std::memcpy(slot, kind.data(), kind.size());
  // Opened for both input and output, so only the slot's bytes are overwritten in place and the
  // file is not truncated.
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(found + tag.size()));
  out.write(slot, static_cast<std::streamsize>(kInstallerKindSlot));
  if (!out) {
    std::cerr << "mark_installer_kind: cannot write " << path << "\n";
    return 1;
  }
  return 0;
}
