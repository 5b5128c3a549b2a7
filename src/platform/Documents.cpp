#include "platform/Documents.h"

// The build defines these (src/platform/CMakeLists.txt); a package's binaries keep no path of
// the machine that built them.
#ifndef DIGIN_PACKAGED_PATHS
#define DIGIN_PACKAGED_PATHS 0
#endif
#ifndef DIGIN_PACKAGE_DOC_DIR
#define DIGIN_PACKAGE_DOC_DIR "/usr/share/doc/digin-cli"
#endif
#ifndef DIGIN_PACKAGE_UDEV_RULE
#define DIGIN_PACKAGE_UDEV_RULE "/usr/lib/udev/rules.d/60-digin.rules"
#endif
#ifndef DIGIN_SOURCE_DOC_DIR
#define DIGIN_SOURCE_DOC_DIR "docs"
#endif

namespace digin {

bool PackagedBuild() {
  return DIGIN_PACKAGED_PATHS != 0;
}

std::string DocumentPath(const std::string& name, bool packaged) {
  return std::string(packaged ? DIGIN_PACKAGE_DOC_DIR : DIGIN_SOURCE_DOC_DIR) + "/" + name;
}

std::string PackagedUdevRule() {
  return DIGIN_PACKAGE_UDEV_RULE;
}

std::string SourceUdevRule() {
  return DocumentPath("60-digin.rules", false);
}

}  // namespace digin
