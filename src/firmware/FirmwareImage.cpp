#include "firmware/FirmwareImage.h"

#include <algorithm>

#include "firmware/HexRecordWalk.h"

namespace digin {
namespace {

// The shortest line that holds a record (":00000001FF" and its line end) and the digits a
// data byte takes: what a file of a given size can hold at most. Reserving that up front
// costs address space, not memory, and spares the copies of a growing store.
constexpr std::uint64_t kShortestRecordLine = 12;
constexpr std::uint64_t kDigitsPerByte = 2;
// Beyond this the store grows as it must: no image of the module comes near it.
constexpr std::uint64_t kReserveCapBytes = 16u << 20;

}  // namespace

bool ReadFirmwareImage(const std::string& Path, const std::string& FileName, TFirmwareImage& Image,
                       TImageFault& Fault, const std::function<void(std::string_view)>& Blocks) {
  Image = TFirmwareImage{};
  Image.FFileName = FileName;
  Fault = {};
  THexRecordWalk walk;
  if (Blocks) walk.SetBlockObserver(Blocks);
  if (!walk.Open(Path)) {
    Fault.What = "the file cannot be opened";
    return false;
  }
  const std::uint64_t size = std::min(walk.FileSize(), kReserveCapBytes);
  Image.FBytes.reserve(size / kDigitsPerByte);
  Image.FRecords.reserve(size / kShortestRecordLine + 1);

  THexRecord record;
  while (walk.Next(record)) {
    if (!record.ChecksumOk) {
      Fault = {record.LineNumber, "damaged record (wrong checksum, cut short or too long)"};
      return false;
    }
    if (record.Type != kHexData) continue;
    Image.FRecords.push_back(
        {record.Address, record.LineNumber, static_cast<std::uint8_t>(record.Data.size())});
    Image.FBytes.insert(Image.FBytes.end(), record.Data.begin(), record.Data.end());
  }
  if (walk.ReadFailed()) {
    Fault.What = "the file could not be read to its end (after line " +
                 std::to_string(walk.LineNumber()) + ")";
    return false;
  }
  Image.FLineCount = walk.LineNumber();
  return true;
}

}  // namespace digin
