// digin-sample-db: writes the sample firmware database (images, index and help document of
// every device model) as the update server holds it. The build runs it into
// <build>/sample/remote.
#include <cstdio>
#include <string>

#include "SampleDatabase.h"

namespace {

constexpr const char* kUsage =
    "usage: digin-sample-db FOLDER\n"
    "  writes FOLDER/<Model>/DigIn/ for Pelto and Rundamer: the images of the five\n"
    "  processors, selvarondigin.mol and help.pdf. FOLDER must be new, empty, or an\n"
    "  earlier output of this program.\n";

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc == 2 ? argv[1] : "";
  const bool help = folder == "--help" || folder == "-h";
  if (help || folder.empty() || folder[0] == '-') {
    std::fputs(kUsage, help ? stdout : stderr);
    return help ? 0 : 2;
  }
  std::string error;
  if (!digin::sample::WriteSampleDatabase(folder, error)) {
    std::fprintf(stderr, "digin-sample-db: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
