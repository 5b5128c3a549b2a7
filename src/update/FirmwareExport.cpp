#include "update/FirmwareExport.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "driver/FlashCommands.h"
#include "firmware/HexRecordWalk.h"
#include "firmware/HexRecordWriter.h"
#include "platform/AtomicFile.h"
#include "platform/Diagnostics.h"

namespace digin {
namespace {

constexpr std::uint8_t kExportReadSize = 32;   // bytes a read
constexpr std::size_t kRecordDataSize = 16;    // data bytes a record
constexpr std::size_t kFileBlockSize = 65536;  // text gathered before it goes to the file
constexpr std::uint32_t kSegmentSize = 0x10000;
constexpr std::uint32_t kSegmentReach = 0x100000;  // what segment records address
constexpr char kEndOfFileLine[] = ":00000001FF\r\n";

std::string Hex6(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(value));
  return text;
}

// The text of the records, handed to the file a block at a time so that the image is never
// held whole (a DSP image is more than a megabyte of text).
class THexTextFile {
 public:
  explicit THexTextFile(TAtomicFile& file) : FFile(file) { FText.reserve(kFileBlockSize + 64); }

  void Record(std::uint8_t type, std::uint32_t loadOffset, std::span<const std::uint8_t> data) {
    WriteHexRecord(FText, type, static_cast<std::uint16_t>(loadOffset), data);
  }
  void Line(const char* text) { FText += text; }
  // Writes the gathered text once a block is full, or always when `all`.
  bool Flush(bool all) {
    if (!all && FText.size() < kFileBlockSize) return true;
    const bool ok = FFile.Write(FText);
    FText.clear();
    return ok;
  }

 private:
  TAtomicFile& FFile;
  std::string FText;
};

// The progress bar hides on every way out once it has been shown.
struct TProgressShown {
  TUpdateOperator& Operator;
  ~TProgressShown() { Operator.ShowProgress(false); }
};

}  // namespace

std::optional<TImageRange> ExportRange(char Kind) {
  const TProcessorFacts* facts = FactsOfKind(Kind);
  if (facts == nullptr) return std::nullopt;
  return TImageRange{Kind, facts->BackupRange.First, facts->BackupRange.Last};
}

bool ValidImageRange(const TImageRange& Range) {
  // Ranges on record boundaries: every data record then holds 16 bytes of one 64 KiB block,
  // and a record is always complete when a segment record has to be written.
  return FactsOfKind(Range.Kind) != nullptr && Range.First <= Range.Last &&
         Range.First % kRecordDataSize == 0 && (Range.Last + 1) % kRecordDataSize == 0 &&
         Range.Last < kSegmentReach;
}

bool ExportFirmwareHexfile(TUpdateContext& Context, char Kind, const std::string& FileName) {
  const std::optional<TImageRange> range = ExportRange(Kind);
  if (!range) {
    ReportDiagnostic(std::string("export: unknown image kind '") + Kind + "'");
    return false;
  }
  return ReadImageToHexFile(Context, *range, kExportReadSize, FileName);
}

bool ReadImageToHexFile(TUpdateContext& Context, const TImageRange& Range, std::uint8_t ReadSize,
                        const std::string& FileName, std::string* WriteError,
                        TProgressPhase Phase) {
  if (!ValidImageRange(Range) || ReadSize == 0) {
    ReportDiagnostic("export: not a range of whole HEX records: " + Hex6(Range.First) + "-" +
                     Hex6(Range.Last));
    return false;
  }
  const TProcessorFacts& facts = *FactsOfKind(Range.Kind);
  // The controller's memory (selector false), or the flash of the DSP and XMOS images.
  const bool selector = facts.Memory == TPassMemory::Flash;
  TUpdateOperator& op = Context.Operator;
  op.PlaceProgress(facts.Row);

  // Written beside the target and renamed over it only when the whole range was read: a
  // failed export leaves an existing file as it was and no partial image under its name.
  TAtomicFile file(FileName);
  const auto notWritten = [&file, WriteError] {
    ReportDiagnostic("export: " + file.Error());
    if (WriteError) *WriteError = file.Error();
    return false;
  };
  if (!file.Open()) return notWritten();
  op.SetProgressRange(Range.First, Range.Last);
  op.SetProgressValue(Range.First);
  op.ShowProgress(true);
  const TProgressShown shown{op};
  Context.Steps.Begin(facts.Target, Phase, TProgressUnit::Bytes,
                      std::int64_t{Range.Last} - Range.First + 1);

  THexTextFile text(file);
  std::array<std::uint8_t, kRecordDataSize> record{};
  std::size_t fill = 0;
  std::uint32_t deviceAddress = Range.First;
  std::uint32_t recordAddress = Range.First;
  TOperandArray data(ReadSize);
  std::string resultStr;

  while (deviceAddress <= Range.Last) {
    if (Context.StopRequested()) {
      ReportDiagnostic("export stopped at " + Hex6(deviceAddress) + "; \"" + FileName +
                       "\" left as it was");
      return false;
    }
    // The last read takes only what is left: nothing past the range is asked for.
    const auto count = static_cast<std::uint8_t>(
        std::min<std::uint32_t>(ReadSize, Range.Last - deviceAddress + 1));
    if (!UsbReadMemory(selector, deviceAddress, count, data, resultStr)) {
      ReportDiagnostic("export: reading " + std::to_string(count) + " bytes at " +
                       Hex6(deviceAddress) + " failed (" + resultStr + "); \"" + FileName +
                       "\" left as it was");
      return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (recordAddress % kRecordDataSize == 0 && fill > 0) {
        text.Record(kHexData, recordAddress - fill, {record.data(), fill});
        fill = 0;
      }
      if (recordAddress >= kSegmentSize) {
        // A new 64 KiB block: the load offsets start again under a segment record.
        recordAddress = (deviceAddress & 0xFFFF) + static_cast<std::uint32_t>(fill);
        const std::uint32_t segment = (deviceAddress >> 4) & 0xFFF0;
        const std::array<std::uint8_t, 2> value = {static_cast<std::uint8_t>(segment >> 8),
                                                   static_cast<std::uint8_t>(segment & 0xFF)};
        text.Record(kHexExtendedSegmentAddress, 0, value);
      }
      record[fill++] = data[i];
      ++deviceAddress;
      ++recordAddress;
      op.SetProgressValue(deviceAddress);
      Context.Steps.Advance(std::int64_t{deviceAddress} - Range.First);
    }
    if (!text.Flush(false)) return notWritten();
  }
  if (fill > 0) text.Record(kHexData, recordAddress - fill, {record.data(), fill});
  text.Line(kEndOfFileLine);
  if (!text.Flush(true) || !file.Commit()) return notWritten();
  return true;
}

}  // namespace digin
