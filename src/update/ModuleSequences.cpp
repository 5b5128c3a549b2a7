#include "update/ModuleSequences.h"

#include <array>
#include <cstdio>
#include <span>

#include "driver/FlashCommands.h"
#include "firmware/VersionArea.h"
#include "platform/Diagnostics.h"
#include "platform/Stopwatch.h"
#include "update/HexPass.h"
#include "update/VersionAreaAccess.h"

namespace digin {
namespace {

// Values for the memory selector that ProgramHexFile and UsbReadMemory take as a bool.
constexpr bool kControllerMemory = false;
constexpr bool kFirmwareFlash = true;

// Signing: the application's start, its first page handed over last, and the mark that the
// bootloader puts into a signed page. Bytes 22 and 23 are the bootloader's to change.
constexpr std::uint8_t kSignStepStart = 0;
constexpr std::uint8_t kSignStepPage = 1;
constexpr std::uint8_t kSignStepFinish = 2;
constexpr std::size_t kBootloaderOwnedAt = 22;  // and the byte after it
// The signing's three steps and the read of the signed page.
constexpr std::int64_t kSignCommands = 4;

// The firmware flash's regions, erased one command each.
constexpr std::array<std::uint8_t, 7> kDspRegions = {1, 2, 3, 4, 5, 6, 7};
// Shares no number with the DSP's regions, so neither update erases the other's firmware.
constexpr std::array<std::uint8_t, 1> kXmosRegions = {0};

// A message with a stopwatch reading in whole milliseconds in place of its %d.
std::string Timed(const char* format, const TStopwatch& watch) {
  // The format must hold exactly one %d, since the single argument is an int; a text longer than
  // 127 characters is cut, not overrun.
  char text[128];
  std::snprintf(text, sizeof text, format, static_cast<int>(watch.ElapsedMilliseconds()));
  return text;
}

// Records the code and hands back the context's answer, so that a caller can record and return in
// one statement.
bool Fail(TUpdateContext& Context, TUpdateResult code) {
  return Context.Fail(code);
}

// The bar is placed before it is shown, so it does not appear beside the row of an earlier target.
void ShowProgressAt(TUpdateContext& Context, TProgressRow row) {
  Context.Operator.PlaceProgress(row);
  Context.Operator.ShowProgress(true);
}

// The version record's erase or write; the operator's stop fails it before it is sent.
bool WriteRecord(TUpdateContext& Context, const TVersionInfo& firmware, std::uint32_t offset,
                 bool erase) {
  return !Context.StopRequested() && WriteVersionInfo(Context, firmware, offset, true, erase);
}

// A pass over the image's lines as the run's next step.
void BeginPass(TUpdateContext& Context, TImageTarget target, TProgressPhase phase,
               const TFirmwareImage& image) {
  Context.Steps.Begin(target, phase, TProgressUnit::Lines, image.LineCount());
}

// The version record written after the verify, as the processor's last step.
bool WriteRecordStep(TUpdateContext& Context, TImageTarget target, const TVersionInfo& firmware) {
  Context.Steps.Begin(target, TProgressPhase::VersionRecord, TProgressUnit::Records, 1);
  if (!WriteRecord(Context, firmware, Facts(target).RecordOffset, false)) return false;
  Context.Steps.Advance(1);
  return true;
}

// What tells the DSP and XMOS sequences apart.
// Its record, record offset and progress row are the target's.
struct TFlashImageSequence {
  TImageTarget Target;
  std::span<const std::uint8_t> Regions;
  // True starts the reported erase time at the record's erase, false only at the first region.
  bool EraseTimeIncludesRecord;
  const char* EraseStarts;
  const char* RecordEraseFailed;
  const char* EraseFailed;
  // This text and ProgrammingAborted go through Timed and need their %d; the other texts are
  // logged as they stand.
  const char* EraseComplete;
  const char* ProgrammingStarts;
  const char* ProgrammingAborted;
  const char* VerifyStarts;
  const char* VerifyFailed;
  const char* VerifyOk;
  const char* Complete;
  const char* RecordWriteFailed;
  const char* TryAgain;
};

// The job's image of a target; a run without one (a caller that skipped the check) fails
// its program pass.
const TFirmwareImage* JobImage(TUpdateContext& Context, TImageTarget target) {
  const TFirmwareImage* image = Context.Job.Image(target);
  if (image == nullptr) ReportDiagnostic("no checked image for the programming");
  return image;
}

// Program and verify pass over the image with its progress bar, then the version record.
void ProgramFlashImage(TUpdateContext& Context, const TFlashImageSequence& q) {
  const TFirmwareImage* image = JobImage(Context, q.Target);
  TStopwatch watch;
  if (image != nullptr) BeginPass(Context, q.Target, TProgressPhase::Program, *image);
  if (image == nullptr || !ProgramHexFile(Context, kFirmwareFlash, *image, true)) {
    Context.Log(Timed(q.ProgrammingAborted, watch));
    Fail(Context, ufProgram);
    return;
  }
  Context.Log(Timed("Programming complete (%d msec)", watch));
  Context.Log(q.VerifyStarts);
  BeginPass(Context, q.Target, TProgressPhase::Verify, *image);
  if (!ProgramHexFile(Context, kFirmwareFlash, *image, false)) {
    Context.Log(q.VerifyFailed);
    Fail(Context, ufVerify);
    return;
  }
  Context.Log(q.VerifyOk);
  if (WriteRecordStep(Context, q.Target, Context.Job.Record(q.Target))) {
    Context.Log(q.Complete);
  } else {
    Context.Log(q.RecordWriteFailed);
    Context.Log(q.TryAgain);
    Fail(Context, ufWriteVersion);
  }
}

bool UpdateFlashImage(TUpdateContext& Context, const TFlashImageSequence& q) {
  TEngineState& s = Context.State;
  s.FLastUpdateResult = ufNoFailure;
  Context.Log(q.EraseStarts);
  // The record's erase, then one command a region.
  std::int64_t erased = 0;
  Context.Steps.Begin(q.Target, TProgressPhase::Erase, TProgressUnit::Commands,
                      1 + static_cast<std::int64_t>(q.Regions.size()));
  TStopwatch watch;
  if (!WriteRecord(Context, Context.Job.Record(q.Target), Facts(q.Target).RecordOffset, true)) {
    Context.Log(q.RecordEraseFailed);
    return Fail(Context, ufWriteVersion);
  }
  Context.Steps.Advance(++erased);
  if (!q.EraseTimeIncludesRecord) watch.Restart();
  for (const std::uint8_t region : q.Regions) {
    std::string text;
    if (Context.StopRequested() || !UsbEraseFlashRegion(region, text)) {
      Context.Log(q.EraseFailed);
      return Fail(Context, ufErase);
    }
    Context.Steps.Advance(++erased);
  }
  Context.Log(Timed(q.EraseComplete, watch));
  Context.Log(q.ProgrammingStarts);
  ShowProgressAt(Context, Facts(q.Target).Row);
  ProgramFlashImage(Context, q);
  Context.Operator.ShowProgress(false);
  return s.FLastUpdateResult == ufNoFailure;
}

// After a failed signing the half-signed application must not start: erase it again, with the
// controller's record blank. Runs whatever the operator asked, and its results are not judged.
void EraseAfterFailedSigning(TUpdateContext& Context) {
  Context.Log("Failed to sign application, erasing device...");
  TStopwatch watch;
  std::string text;
  UsbEraseApplication(text);
  EraseControllerVersionInfo(Context);
  Context.Log(Timed("Erase complete (%d msec)", watch));
  Context.Log("Please try to program the device again...");
}

// Program, verify, sign and the version record; the progress bar shows meanwhile.
void ProgramController(TUpdateContext& Context) {
  const TVersionInfo& firmware = Context.Job.FUsePicUpdateInfo();
  const TFirmwareImage* image = JobImage(Context, TImageTarget::Controller);
  TStopwatch watch;
  if (image != nullptr)
    BeginPass(Context, TImageTarget::Controller, TProgressPhase::Program, *image);
  if (image == nullptr || !ProgramHexFile(Context, kControllerMemory, *image, true)) {
    Context.Log(Timed("Programming aborted (%d msec)", watch));
    Fail(Context, ufProgram);
    return;
  }
  Context.Log(Timed("Programming complete (%d msec)", watch));
  Context.Log("Verify ...");
  BeginPass(Context, TImageTarget::Controller, TProgressPhase::Verify, *image);
  if (!ProgramHexFile(Context, kControllerMemory, *image, false)) {
    Context.Log("Verify failed");
    Fail(Context, ufVerify);
    return;
  }
  Context.Log("Verify OK, signing application...");
  Context.Steps.Begin(TImageTarget::Controller, TProgressPhase::Sign, TProgressUnit::Commands,
                      kSignCommands);
  if (!SignApplication(Context)) {
    Fail(Context, ufSignApp);
    EraseAfterFailedSigning(Context);
    return;
  }
  Context.Steps.Advance(kSignCommands);
  Context.Log("Application written successfully, writing version info...");
  if (WriteRecordStep(Context, TImageTarget::Controller, firmware)) {
    Context.Log("Version update completed successfully");
  } else {
    Context.Log("Failed to write application version info...");
    Context.Log("Please try to program the device again...");
    Fail(Context, ufWriteVersion);
  }
}

}  // namespace

// Needs FFirstApplicationFlashPage filled by the programming pass, which holds that page back. It
// is sent here as the second of three commands, then read back to prove that the bootloader took
// it.
bool SignApplication(TUpdateContext& Context) {
  const auto& page = Context.State.FFirstApplicationFlashPage;
  const TOperandArray pageBytes(page.begin(), page.end());
  std::string text;
  const auto step = [&](std::uint8_t number, std::uint32_t value, const TOperandArray* data) {
    // The count travels in one byte, so the page may hold at most 255 bytes; a step without data
    // sends 0.
    const auto count = static_cast<std::uint8_t>(data ? data->size() : 0);
    return !Context.StopRequested() && UsbSignApplication(number, value, count, data, text);
  };
  // The || chain keeps the order start, page, finish and ends at the first step that fails or is
  // stopped.
  if (!step(kSignStepStart, kControllerApplicationStart, nullptr) ||
      !step(kSignStepPage, 0, &pageBytes) || !step(kSignStepFinish, 0, nullptr)) {
    return false;
  }
  return CheckSignedPage(Context);
}

bool CheckSignedPage(TUpdateContext& Context, std::optional<std::uint32_t>* Mismatch) {
  const auto& page = Context.State.FFirstApplicationFlashPage;
  std::string text;
  TOperandArray signedPage(page.size());
  // A stop or a failed read returns before Mismatch is touched, so a caller that passes it empty
  // can tell these from a byte that differs.
  if (Context.StopRequested() ||
      !UsbReadMemory(kControllerMemory, kControllerApplicationStart,
                     static_cast<std::uint8_t>(signedPage.size()), signedPage, text)) {
    return false;
  }
  for (std::size_t i = 0; i < page.size(); ++i) {
    if (i == kBootloaderOwnedAt || i == kBootloaderOwnedAt + 1) continue;
    const bool mark = i == kSignMarkAt || i == kSignMarkAt + 1;
    // Bytes 6 and 7 must read 0x0D and 0x60 whatever the image held there; byte 8 must equal
    // page[8].
    const std::uint8_t expected = mark ? kSignMark[i - kSignMarkAt] : page[i];
    if (signedPage[i] != expected) {
      char diagnostic[80];
      std::snprintf(diagnostic, sizeof diagnostic,
                    "signed page: byte %u reads 0x%02X, expected 0x%02X", unsigned(i),
                    signedPage[i], expected);
      ReportDiagnostic(diagnostic);
      // Reported as an address in controller memory, not an index: a difference at byte 8 gives
      // 0x1000 + 8 = 0x1008.
      if (Mismatch) *Mismatch = kControllerApplicationStart + static_cast<std::uint32_t>(i);
      return false;
    }
  }
  return true;
}

bool UpdateController(TUpdateContext& Context) {
  TEngineState& s = Context.State;
  s.FLastUpdateResult = ufNoFailure;
  Context.Log("Erase application...");
  // The record's erase, then the application's.
  Context.Steps.Begin(TImageTarget::Controller, TProgressPhase::Erase, TProgressUnit::Commands, 2);
  if (!WriteRecord(Context, Context.Job.FUsePicUpdateInfo(), kControllerRecordOffset, true)) {
    Context.Log("Failed to erase application version info...");
    return Fail(Context, ufWriteVersion);
  }
  Context.Steps.Advance(1);
  TStopwatch watch;
  std::string text;
  if (Context.StopRequested() || !UsbEraseApplication(text)) return Fail(Context, ufErase);
  Context.Steps.Advance(2);
  Context.Log(Timed("Erase complete (%d msec)", watch));
  Context.Log("Programming controller...");
  ShowProgressAt(Context, TProgressRow::Controller);
  ProgramController(Context);
  Context.Operator.ShowProgress(false);
  return s.FLastUpdateResult == ufNoFailure;
}

bool UpdateDsp(TUpdateContext& Context) {
  // The initializers are positional and must follow the field order of TFlashImageSequence; two
  // texts swapped would still compile. The regions are held as a span over a constant array, which
  // outlives the call.
  return UpdateFlashImage(
      Context,
      {TImageTarget::Dsp, kDspRegions, true, "Erase DSP firmware...",
       "Failed to erase DSP version info...", "Failed to erase DSP firmware",
       "DSP Erase complete (%d msec)", "Programming DSP...", "DSP Programming aborted (%d msec)",
       "Verify DSP firmware...", "DSP verify failed", "DSP Verify OK, writing version info...",
       "DSP firware update complete with no errors", "Failed to write DSP version info...",
       "Please try to program the DSP device again..."});
}

bool UpdateXmos(TUpdateContext& Context) {
  // Unlike the DSP, passes false for the erase time, so the stopwatch restarts once the record is
  // erased and times region 0 only.
  return UpdateFlashImage(
      Context,
      {TImageTarget::Xmos, kXmosRegions, false, "Erase XMOS firmware...",
       "Failed to erase Xmos version info...", "Failed to erase XMOS firmware",
       "XMOS Erase complete (%d msec)", "Programming XMOS...", "XMOS Programming aborted (%d msec)",
       "Verify XMOS firmware...", "XMOS verify failed", "XMOS Verify OK, writing version info...",
       "XMOS firware update complete with no errors", "Failed to write XMOS version info...",
       "Please try to program the XMOS device again..."});
}

}  // namespace digin
