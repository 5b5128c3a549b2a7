// Firmware versions and images: the version record of one image, Intel HEX reading and
// writing, and the module's version area.
#pragma once

#include "firmware/DeviceVersion.h"
#include "firmware/HexLine.h"
#include "firmware/HexRecordWalk.h"
#include "firmware/HexRecordWriter.h"
#include "firmware/VersionArea.h"
