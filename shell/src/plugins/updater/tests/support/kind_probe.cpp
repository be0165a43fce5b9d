// Prints the installer kind marked into this executable, for the packaging-tool test.
#include <iostream>

#include "installer_kind.h"

int main() {
  std::cout << ztv::updater::packaged_installer_kind() << "\n";
  return 0;
}
