// Starting images of a simulated module, read from Intel HEX files.
#pragma once

#include <string>

#include "SimConfig.h"

namespace digin {

// Reads the data records of an Intel HEX file into `image`, with the addresses the tool's
// programming pass gives them (02 and 04 set the base, every other type clears it).
// False with a reason in `error` when the file cannot be read or a line is malformed.
bool LoadHexImage(const std::string& path, TSimImage& image, std::string& error);

}  // namespace digin
