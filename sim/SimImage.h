// Starting images of a simulated module, read from Intel HEX files.
#pragma once

#include <string>

#include "SimConfig.h"

namespace digin {

// Reads the data records (types 00, 01, 02, 04) of an Intel HEX file into `image`.
// False with a reason in `error` when the file cannot be read or a line is malformed.
bool LoadHexImage(const std::string& path, TSimImage& image, std::string& error);

}  // namespace digin
