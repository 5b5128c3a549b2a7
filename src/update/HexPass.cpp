#include "update/HexPass.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <span>

#include "driver/FlashCommands.h"
#include "platform/Diagnostics.h"
#include "update/RecordRules.h"

namespace digin {
namespace {

// The first application page, held back until the signing.
constexpr std::uint32_t kFirstPageStart = kControllerApplicationStart;
constexpr std::uint32_t kFirstPageEnd = kFirstPageStart + kFirstApplicationPageSize;
constexpr std::uint8_t kErasedByte = 0xFF;

struct TFlashBlock {
  std::array<std::uint8_t, kProgramBlockSize> Bytes{};
  std::uint8_t Count = 0;
  std::uint32_t Address = 0;
};

struct THexPassState {
  THexPassState(TUpdateContext& context, bool selector, bool program)
      : Context(context), Selector(selector), Program(program) {}

  TUpdateContext& Context;
  bool Selector;
  bool Program;  // false: the verify pass
  // The module at rest (a verify of what is installed): the controller's first application
  // page, signed by its bootloader, is collected for the signing check and not compared.
  bool Installed = false;
  TFlashBlock Block;
  // The address the next byte must have to continue the current run; none while no run is
  // open (at the start, and after a skipped controller record).
  std::optional<std::uint32_t> NextAddress;
  bool Result = true;
  // The first address whose byte differs from the image (verify pass).
  std::optional<std::uint32_t> Mismatch;
};

// Writes the block, or reads it back and compares; the operator's stop is looked at first.
bool SendBlock(THexPassState& pass) {
  if (pass.Context.StopRequested()) return false;
  std::string text;
  const TFlashBlock& block = pass.Block;
  if (pass.Program) {
    return UsbWriteMemory(pass.Selector, block.Address, block.Count,
                          TOperandArray(block.Bytes.begin(), block.Bytes.begin() + block.Count),
                          text);
  }
  TOperandArray read(block.Count);
  if (!UsbReadMemory(pass.Selector, block.Address, block.Count, read, text)) return false;
  const auto differs = std::mismatch(read.begin(), read.end(), block.Bytes.begin());
  if (differs.first == read.end()) return true;
  pass.Mismatch = block.Address + static_cast<std::uint32_t>(differs.first - read.begin());
  pass.Context.NoteMismatch(*pass.Mismatch, *differs.first, *differs.second);
  char diagnostic[96];
  std::snprintf(diagnostic, sizeof diagnostic, "verify: 0x%06X reads 0x%02X, the image has 0x%02X",
                unsigned(block.Address + (differs.first - read.begin())), *differs.first,
                *differs.second);
  ReportDiagnostic(diagnostic);
  return false;
}

// Ends a run: the rest of the block, and in the program pass the write-complete, sent even
// when the block is empty.
bool FlushFlashBlock(THexPassState& pass) {
  bool result = true;
  if (pass.Block.Count != 0) result = SendBlock(pass);
  if (result && pass.Program) {
    std::string text;
    result = !pass.Context.StopRequested() && UsbWriteComplete(text);
  }
  pass.Block.Count = 0;
  return result;
}

bool IsController(const THexPassState& pass) {
  return !pass.Selector;
}

void TakeDataRecord(THexPassState& pass, std::uint32_t first, std::span<const std::uint8_t> data,
                    bool skipped) {
  if (!pass.NextAddress || first != *pass.NextAddress || skipped) {
    if (pass.NextAddress && pass.Result) pass.Result = FlushFlashBlock(pass);
    pass.Block.Address = first;
    pass.Block.Count = 0;
    if (skipped) {
      pass.NextAddress.reset();
      return;
    }
    pass.NextAddress = first;
  }
  auto& page = pass.Context.State.FFirstApplicationFlashPage;
  for (std::size_t i = 0; i < data.size() && pass.Result; ++i) {
    const std::uint32_t address = first + static_cast<std::uint32_t>(i);
    std::uint8_t byte = data[i];
    if (IsController(pass) && address >= kFirstPageStart && address < kFirstPageEnd) {
      if (pass.Program || pass.Installed) page[address - kFirstPageStart] = byte;
      if (pass.Installed) {
        // The run ends before the page and starts again after it.
        if (pass.Block.Count != 0) pass.Result = SendBlock(pass);
        pass.Block.Address = address + 1;
        pass.Block.Count = 0;
        pass.NextAddress = address + 1;
        continue;
      }
      byte = kErasedByte;
    }
    pass.Block.Bytes[pass.Block.Count++] = byte;
    pass.NextAddress = address + 1;
    if (pass.Block.Count == kProgramBlockSize) {
      pass.Result = SendBlock(pass);
      pass.Block.Address = address + 1;
      pass.Block.Count = 0;
    }
  }
}

// One pass over the image. A program pass (and a verify of what is installed) starts the
// progress bar: the program pass over both passes' lines, the verify of what is installed
// over its own.
bool RunHexPass(THexPassState& pass, const TFirmwareImage& image) {
  TUpdateContext& Context = pass.Context;
  TEngineState& s = Context.State;
  TUpdateOperator& op = Context.Operator;
  const TPassMemory memory = pass.Selector ? TPassMemory::Flash : TPassMemory::Controller;
  if (pass.Program || pass.Installed) {
    if (!pass.Selector) s.FFirstApplicationFlashPage.fill(kErasedByte);
    s.FLinesInHEXFile = image.LineCount();
    s.FLineCounter = 0;
    op.SetProgressValue(0);
    op.SetProgressRange(0, (pass.Program ? 2 : 1) * std::int64_t{s.FLinesInHEXFile});
  }
  op.SetProgressValue(s.FLineCounter);

  TFirmwareImage::TCursor at(image);
  // After a failure the lines are still counted to the end, sending nothing, so that the
  // progress bar ends where it would have.
  for (std::uint32_t line = 1; line <= image.LineCount(); ++line) {
    ++s.FLineCounter;
    op.SetProgressValue(s.FLineCounter);
    Context.Steps.Advance(line);
    for (; !at.AtEnd() && at.Record().Line == line; at.Next()) {
      if (!pass.Result) continue;
      const TImageRecord& record = at.Record();
      const TRecordFate fate = RecordFate(memory, record.Address, record.Count);
      if (Refused(fate)) {
        const std::string reason = RecordFateText(fate, record.Address, record.Count);
        ReportDiagnostic(reason + " in line " + std::to_string(line) + " of \"" + image.FileName() +
                         "\"");
        pass.Context.NoteRecord(image.FileName(), line, reason);
        pass.Result = false;
        continue;
      }
      TakeDataRecord(pass, record.Address, at.Data(), fate == TRecordFate::Skipped);
    }
  }
  if (pass.Result) pass.Result = FlushFlashBlock(pass);
  return pass.Result;
}

}  // namespace

bool ProgramHexFile(TUpdateContext& Context, bool Selector, const TFirmwareImage& Image,
                    bool Mode) {
  THexPassState pass(Context, Selector, Mode);
  return RunHexPass(pass, Image);
}

bool VerifyInstalledHexFile(TUpdateContext& Context, bool Selector, const TFirmwareImage& Image,
                            std::optional<std::uint32_t>& Mismatch) {
  THexPassState pass(Context, Selector, false);
  pass.Installed = true;
  const bool result = RunHexPass(pass, Image);
  Mismatch = pass.Mismatch;
  return result;
}

}  // namespace digin
