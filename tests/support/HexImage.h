// Small firmware images for tests: runs of bytes by address, their Intel HEX text, and the
// version records a module holds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "firmware/FirmwareImage.h"
#include "firmware/HexRecordWriter.h"
#include "firmware/VersionArea.h"
#include "update/UpdateContext.h"

namespace digin::test {

using THexRuns = std::map<std::uint32_t, std::vector<std::uint8_t>>;  // address -> bytes

inline std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

// One data record line, for files built by hand.
inline std::string HexDataLine(std::uint16_t offset, const std::vector<std::uint8_t>& data) {
  std::string text;
  WriteHexRecord(text, 0x00, offset, data);
  return text;
}

inline std::string HexLinearAddressLine(std::uint16_t upper) {
  std::string text;
  const std::uint8_t value[2] = {std::uint8_t(upper >> 8), std::uint8_t(upper)};
  WriteHexRecord(text, 0x04, 0, value);
  return text;
}

inline const std::string kHexEndOfFileLine = ":00000001FF\r\n";

// The runs as HEX text: records of up to `recordSize` bytes that never cross a 64 KiB
// boundary, an extended linear address record wherever the upper half of the address
// changes, and the end-of-file record.
inline std::string HexText(const THexRuns& runs, std::size_t recordSize = 16) {
  std::string text;
  std::uint32_t upper = 0;
  for (const auto& [address, bytes] : runs) {
    for (std::size_t at = 0; at < bytes.size();) {
      const std::uint32_t a = address + static_cast<std::uint32_t>(at);
      if ((a >> 16) != upper) {
        upper = a >> 16;
        text += HexLinearAddressLine(static_cast<std::uint16_t>(upper));
      }
      const std::size_t toBoundary = 0x10000 - (a & 0xFFFF);
      const std::size_t n = std::min({recordSize, bytes.size() - at, toBoundary});
      text += HexDataLine(static_cast<std::uint16_t>(a),
                          std::vector<std::uint8_t>(bytes.begin() + at, bytes.begin() + at + n));
      at += n;
    }
  }
  return text + kHexEndOfFileLine;
}

// A file of the job's database folder read as an image, without the check's rules, so that
// a pass can be shown what the check would refuse; none when it cannot be read.
inline std::shared_ptr<const TFirmwareImage> ReadImage(const TUpdateJob& job,
                                                       const std::string& name) {
  auto image = std::make_shared<TFirmwareImage>();
  TImageFault fault;
  if (!ReadFirmwareImage(job.DatabaseFolder + name, name, *image, fault)) return nullptr;
  return image;
}

// The images of the job's chosen records that it lacks, read as the run reads them after
// gathering (a record without a file gets none).
inline void ReadJobImages(TUpdateJob& job) {
  for (TJobProcessor& p : job.Processors) {
    if (!p.Image && p.Record.ValidVersion()) p.Image = ReadImage(job, p.Record.FullFilename());
  }
}

// A 48-byte version record as the module holds it: the text, then the prefix, zero-padded.
inline std::vector<std::uint8_t> RecordBytes(const std::string& version,
                                             const std::string& prefix) {
  std::vector<std::uint8_t> bytes(kVersionRecordSize, 0);
  std::copy(version.begin(), version.end(), bytes.begin());
  std::copy(prefix.begin(), prefix.end(), bytes.begin() + kVersionTextSize);
  return bytes;
}

// What an erase leaves: the text 0xFF, "Erased" as the prefix.
inline std::vector<std::uint8_t> ErasedRecordBytes() {
  const TVersionRecordBytes erased = ErasedVersionRecord();
  return {erased.begin(), erased.end()};
}

}  // namespace digin::test
