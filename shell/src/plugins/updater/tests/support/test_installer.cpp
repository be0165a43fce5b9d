// Stands in for a release installer in tests: records the arguments it was started with, one per
// line, into the file or pipe named by ZTV_TEST_INSTALLER_RECORD, then ends.
#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
  const char* record = std::getenv("ZTV_TEST_INSTALLER_RECORD");
  if (record == nullptr) return 1;
  std::ofstream out(record, std::ios::app);
  out << "started\n";
  for (int i = 1; i < argc; ++i) out << argv[i] << "\n";
  return out ? 0 : 1;
}
