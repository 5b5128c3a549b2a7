// The check of one image before anything on the module is touched: the image is read once
// into memory, and every rule the passes would fail on, or would program otherwise than the
// file says, refuses it here with the file, the line and the fault.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "firmware/FirmwareImage.h"
#include "update/ImageTarget.h"

namespace digin {

struct TPreflightResult {
  bool Ok = false;
  // The file is not there or could not be read: a gap in the database, not a refused image.
  bool Missing = false;
  std::uint32_t Line = 0;  // the line at fault, 0 when the fault is not a line's
  std::string Reason;      // names the file, the line and what is wrong
  std::string What;        // what is wrong alone, for a report that names file and line apart
};

// The rules on an image already read: every record as the target's passes take it (see
// RecordRules.h), inside the target's range, no address given two different bytes, and data
// to program (for the controller, in its application range 0x1000-0xFFFF).
TPreflightResult CheckImageRules(const TFirmwareImage& Image, TImageTarget Target);

// Reads FileName of the folder into Image and checks it. The name must be a plain name of a
// regular file in the folder. Blocks sees the file's bytes as read (a backup's digest).
TPreflightResult ReadCheckedImage(const std::string& Folder, const std::string& FileName,
                                  TImageTarget Target, TFirmwareImage& Image,
                                  const std::function<void(std::string_view)>& Blocks = {});

// The same, keeping nothing: whether the file would be taken.
TPreflightResult CheckFirmwareImage(const std::string& DatabaseFolder, const std::string& FileName,
                                    TImageTarget Target);

}  // namespace digin
