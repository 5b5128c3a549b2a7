// Where a message finds the user's documents and the udev rule: in the installed package's
// folders, or in the project's docs/ when the programs run from a build.
#pragma once

#include <string>

namespace digin {

// True when the programs were built for the package (DIGIN_PACKAGED_PATHS).
bool PackagedBuild();
// A document by its file name ("udev.md"): /usr/share/doc/digin-cli/NAME in the package, the
// project's docs/NAME in a build.
std::string DocumentPath(const std::string& name, bool packaged = PackagedBuild());
// Where the package puts the udev rule, the folder this release's udev reads for packages.
std::string PackagedUdevRule();
// The rule's file in the project's sources, for a build that is not installed.
std::string SourceUdevRule();

}  // namespace digin
