#include "SimImage.h"

#include "firmware/HexRecordWalk.h"

namespace digin {

// Walked exactly as the tool walks a file it programs, so the module holds what the tool would
// write from the same file; a record the tool would refuse makes the image unusable.
bool LoadHexImage(const std::string& path, TSimImage& image, std::string& error) {
  THexRecordWalk walk;
  if (!walk.Open(path)) {
    error = "cannot open " + path;
    return false;
  }
  THexRecord record;
  while (walk.Next(record)) {
    if (!record.ChecksumOk) {
      error = path + " line " + std::to_string(record.LineNumber) + ": not a valid HEX record";
      return false;
    }
    if (record.Type != kHexData) continue;
    auto& block = image.Blocks[record.Address];
    block.insert(block.end(), record.Data.begin(), record.Data.end());
  }
  if (walk.ReadFailed()) {
    error = "cannot read " + path;
    return false;
  }
  return true;
}

}  // namespace digin
