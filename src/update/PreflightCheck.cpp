#include "update/PreflightCheck.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/Text.h"
#include "update/RecordRules.h"

namespace digin {
namespace {

std::string HexByte(std::uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

TPreflightResult Fail(const std::string& fileName, std::uint32_t line, const std::string& what) {
  TPreflightResult result;
  result.Line = line;
  result.Reason = fileName + (line == 0 ? "" : " line " + std::to_string(line)) + ": " + what;
  result.What = what;
  return result;
}

TPreflightResult Missing(const std::string& fileName, const std::string& what) {
  TPreflightResult result = Fail(fileName, 0, what);
  result.Missing = true;
  return result;
}

// The first byte of a programmed record outside the target's range, or none.
bool OutsideRange(const TProcessorFacts& range, std::uint32_t address, std::size_t count,
                  std::uint64_t& outside) {
  if (!range.HasRange || count == 0) return false;
  const std::uint64_t first = address;
  const std::uint64_t last = first + count - 1;
  if (first < range.Range.First) {
    outside = first;
    return true;
  }
  if (last > range.Range.Last) {
    outside = first > range.Range.Last ? first : std::uint64_t(range.Range.Last) + 1;
    return true;
  }
  return false;
}

// A programmed record, where its bytes lie in the image's store.
struct TPlaced {
  std::uint32_t Address;
  std::uint32_t Line;
  std::uint32_t Offset;
  std::uint8_t Count;
  std::uint64_t End() const { return std::uint64_t{Address} + Count; }
};

// Two records that give one address different bytes: the module would end up holding the
// later one's after a program pass whose verify then fails, or a mix. A repeat of the same
// bytes is harmless. Only called for images whose records do not ascend (most do, and
// records in ascending order cannot overlap), so the copy it sorts is rarely made.
TPreflightResult CheckOverlaps(const TFirmwareImage& image, TPassMemory memory) {
  std::vector<TPlaced> sorted;
  for (TFirmwareImage::TCursor at(image); !at.AtEnd(); at.Next()) {
    const TImageRecord& record = at.Record();
    if (record.Count == 0 ||
        RecordFate(memory, record.Address, record.Count) == TRecordFate::Skipped) {
      continue;
    }
    sorted.push_back(
        {record.Address, record.Line, static_cast<std::uint32_t>(at.Offset()), record.Count});
  }
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const TPlaced& a, const TPlaced& b) { return a.Address < b.Address; });
  // Every record is compared with the one reaching furthest before it: each address that
  // several records give is then compared along a chain from the first of them.
  const TPlaced* reach = nullptr;
  for (const TPlaced& record : sorted) {
    if (reach != nullptr && record.Address < reach->End()) {
      const std::uint64_t end = std::min(record.End(), reach->End());
      for (std::uint64_t at = record.Address; at < end; ++at) {
        const std::uint8_t mine = image.Bytes(record.Offset + (at - record.Address), 1)[0];
        const std::uint8_t theirs = image.Bytes(reach->Offset + (at - reach->Address), 1)[0];
        if (mine == theirs) continue;
        const bool recordLater = record.Line >= reach->Line;
        const TPlaced& later = recordLater ? record : *reach;
        const TPlaced& earlier = recordLater ? *reach : record;
        return Fail(image.FileName(), later.Line,
                    "gives " + ImageAddressText(at) + " the byte " +
                        HexByte(recordLater ? mine : theirs) + ", line " +
                        std::to_string(earlier.Line) + " gave it " +
                        HexByte(recordLater ? theirs : mine));
      }
    }
    if (reach == nullptr || record.End() > reach->End()) reach = &record;
  }
  TPreflightResult result;
  result.Ok = true;
  return result;
}

}  // namespace

TPreflightResult CheckImageRules(const TFirmwareImage& Image, TImageTarget Target) {
  const std::string& name = Image.FileName();
  const TProcessorFacts& range = Facts(Target);
  const TPassMemory memory = range.Memory;
  // The controller's application: an image without a byte there would leave the module
  // erased and sign an empty page.
  const std::uint32_t application = range.ApplicationStart;
  std::size_t applicationBytes = 0;
  std::size_t programmedBytes = 0;
  std::uint64_t previousEnd = 0;
  bool ascending = true;
  for (TFirmwareImage::TCursor at(Image); !at.AtEnd(); at.Next()) {
    const TImageRecord& record = at.Record();
    const TRecordFate fate = RecordFate(memory, record.Address, record.Count);
    if (fate == TRecordFate::Skipped) continue;
    if (Refused(fate)) {
      return Fail(name, record.Line, RecordFateText(fate, record.Address, record.Count));
    }
    std::uint64_t outside = 0;
    if (OutsideRange(range, record.Address, record.Count, outside)) {
      return Fail(name, record.Line,
                  "data at " + ImageAddressText(outside) + " lies outside the " + range.Name +
                      "'s range " + ImageAddressText(range.Range.First) + "-" +
                      ImageAddressText(range.Range.Last));
    }
    if (record.Count == 0) continue;
    const std::uint64_t end = std::uint64_t{record.Address} + record.Count;
    ascending = ascending && record.Address >= previousEnd;
    previousEnd = end;
    programmedBytes += record.Count;
    if (end > application) {
      applicationBytes += end - std::max<std::uint64_t>(record.Address, application);
    }
  }
  if (Image.DataBytes() == 0) return Fail(name, 0, "the file holds no data");
  if (Target == TImageTarget::Controller && applicationBytes == 0) {
    const std::string last = ImageAddressText(range.Range.Last);
    return Fail(name, 0,
                "no data in the controller's application range " + ImageAddressText(application) +
                    "-" + last + " (records above " + last + " are not programmed)");
  }
  if (programmedBytes == 0) return Fail(name, 0, "the file holds no data");
  if (!ascending) {
    if (TPreflightResult overlaps = CheckOverlaps(Image, memory); !overlaps.Ok) return overlaps;
  }
  TPreflightResult result;
  result.Ok = true;
  return result;
}

TPreflightResult ReadCheckedImage(const std::string& Folder, const std::string& FileName,
                                  TImageTarget Target, TFirmwareImage& Image,
                                  const std::function<void(std::string_view)>& Blocks) {
  Image = TFirmwareImage{};
  if (FileName.empty()) {
    TPreflightResult result;
    result.Missing = true;
    result.Reason = "No firmware file name given";
    return result;
  }
  if (!IsPlainFileName(FileName)) {
    return Fail(FileName, 0, "not a plain file name; it must name a file in the database folder");
  }
  std::string path = Folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += FileName;

  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return Missing(FileName, "no such file in the database folder");
  }
  if (!S_ISREG(info.st_mode)) return Fail(FileName, 0, "not a regular file");

  TImageFault fault;
  if (!ReadFirmwareImage(path, FileName, Image, fault, Blocks)) {
    Image = TFirmwareImage{};
    // A damaged record is the file's fault; a file that cannot be read is a gap.
    return fault.Line != 0 ? Fail(FileName, fault.Line, fault.What) : Missing(FileName, fault.What);
  }
  TPreflightResult result = CheckImageRules(Image, Target);
  if (!result.Ok) Image = TFirmwareImage{};
  return result;
}

TPreflightResult CheckFirmwareImage(const std::string& DatabaseFolder, const std::string& FileName,
                                    TImageTarget Target) {
  TFirmwareImage image;
  return ReadCheckedImage(DatabaseFolder, FileName, Target, image);
}

}  // namespace digin
