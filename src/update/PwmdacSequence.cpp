#include "update/PwmdacSequence.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "driver/PwmdacCommands.h"
#include "platform/Diagnostics.h"
#include "platform/Stopwatch.h"
#include "update/RecordRules.h"
#include "update/UpdateResult.h"

namespace digin {
namespace {

// The texts and facts that differ between the board's two parts.
struct TPwmdacPartFacts {
  TPwmdacPart Part;
  TImageTarget Target;
  std::uint8_t RecordKind;  // the target of UsbPwmdacWriteVersionInfo
  const char* Programming;
  const char* Erased;
  const char* UpdatedTo;
  const char* Writing;
  const char* WrittenWith;
  const char* WriteFailed;
  const char* UpdateFailed;
};

constexpr TPwmdacPartFacts kControllerFacts{TPwmdacPart::Controller,
                                            TImageTarget::PwmdacController,
                                            1,
                                            "Programming PWMDAC controller...",
                                            "PWMDAC controller versioninfo erased",
                                            "PWMDAC controller firmware updated to: ",
                                            "Writing new controller versioninfo to PWMDAC...",
                                            "PWMDAC controller versioninfo updated with ",
                                            "Failed to update PWMDAC controller versioninfo",
                                            "PWMDAC controller firmware update FAILED: "};

constexpr TPwmdacPartFacts kDspFacts{TPwmdacPart::Dsp,
                                     TImageTarget::PwmdacDsp,
                                     2,
                                     "Programming PWMDAC DSP's...",
                                     "PWMDAC DSP versioninfo erased",
                                     "PWMDAC DSP firmware updated to: ",
                                     "Writing new DSP versioninfo to PWMDAC...",
                                     "PWMDAC DSP versioninfo updated ",
                                     "Failed to update PWMDAC DSP versioninfo",
                                     "PWMDAC DSP firmware update FAILED: "};

constexpr const char* kPrepareFailed = "PWMDAC firmware update FAILED: ";
constexpr const char* kTryAgain = "Please try to program the PWMDAC again...";

std::string Msec(const TStopwatch& stopwatch) {
  return std::to_string(stopwatch.ElapsedMilliseconds()) + " msec";
}

// The addresses of one pass: a line that does not continue the one before (and the first
// line) is preceded by an address command.
struct TPassAddresses {
  std::uint32_t Current = 0;  // after the last data byte
  std::uint32_t Next = 0;     // where the previous line ended
  std::uint32_t ToSend = 0;   // the last data record's first byte
  bool FirstLine = true;
};

class TPwmdacPass {
 public:
  TPwmdacPass(const std::string& path, TPwmdacPart part, bool program)
      : FPath(path), FController(part == TPwmdacPart::Controller), FVerify(!program) {
    FLineData.reserve(kMaxPwmdacWriteCount);
  }

  // The commands of one data record (or of a line without one: no data).
  bool Send(std::uint32_t line, std::span<const std::uint8_t> data) {
    std::string text;
    if (FAddresses.Current != FAddresses.Next || FAddresses.FirstLine) {
      if (!UsbPwmdacSetAddress(FVerify, FController, FAddresses.ToSend, text)) {
        return Failed(line, "address command", text);
      }
      FAddresses.Next = FAddresses.Current;
      FAddresses.FirstLine = false;
    }
    if (data.empty()) return true;
    FLineData.assign(data.begin(), data.end());
    if (!UsbPwmdacWriteData(FVerify, FLineData, static_cast<std::uint8_t>(data.size()), text)) {
      return Failed(line, "data command", text);
    }
    return true;
  }

  // A data record: its place, and how far the line before it reached.
  void TakeRecord(const TImageRecord& record) {
    FAddresses.ToSend = record.Address;
    FAddresses.Current = record.Address + record.Count;
    FAddresses.Next += record.Count;
  }

  bool Failed(std::uint32_t line, const std::string& what, std::string text = {}) {
    FFailedLine = line;
    std::replace(text.begin(), text.end(), '\r', ' ');  // the data command's text has two lines
    ReportDiagnostic(std::string("PWMDAC ") + (FVerify ? "verify" : "program") + " pass, " + FPath +
                     (line ? " line " + std::to_string(line) : std::string()) + ": " + what +
                     (text.empty() ? "" : ": " + text));
    return false;
  }
  // The line of the image at which the pass failed; 0 before.
  std::uint32_t FailedLine() const { return FFailedLine; }

 private:
  std::uint32_t FFailedLine = 0;
  const std::string FPath;
  const bool FController;
  const bool FVerify;
  TPassAddresses FAddresses;
  TOperandArray FLineData;  // one buffer for every line of the pass
};

// Program and verify of one part; true when FLastUpdateResult is ufNoFailure at its end.
bool UpdatePart(TUpdateContext& Context, const TPwmdacPartFacts& facts,
                const TVersionInfo& record) {
  TEngineState& s = Context.State;
  TUpdateOperator& op = Context.Operator;
  s.FLastUpdateResult = ufNoFailure;
  Context.Log(facts.Programming);
  op.PlaceProgress(Facts(facts.Target).Row);
  op.ShowProgress(true);
  const TStopwatch stopwatch;
  const TFirmwareImage* image = Context.Job.Image(facts.Target);
  if (image == nullptr) ReportDiagnostic("no image read for " + record.FullFilename());
  const auto beginPass = [&](TProgressPhase phase) {
    Context.Steps.Begin(facts.Target, phase, TProgressUnit::Lines, image->LineCount());
  };
  if (image != nullptr) beginPass(TProgressPhase::Program);
  if (image == nullptr || !ProgramPwmdacHexFile(Context, facts.Part, *image, true)) {
    Context.Log("Programming aborted (" + Msec(stopwatch) + ")");
    Context.Fail(ufProgram);
  } else {
    Context.Log("Programming complete (" + Msec(stopwatch) + ")");
    Context.Log("Verify ...");
    beginPass(TProgressPhase::Verify);
    if (ProgramPwmdacHexFile(Context, facts.Part, *image, false)) {
      Context.Log("Verify OK");
    } else {
      Context.Log("Verify failed");
      Context.Fail(ufVerify);
    }
  }
  op.ShowProgress(false);
  return s.FLastUpdateResult == ufNoFailure;
}

// One part with its version record: erased before the programming, written after it. Marks
// the part's outcome: updated, failed, or still only chosen when the operator stopped first.
void RunPart(TUpdateContext& Context, const TPwmdacPartFacts& facts, const TVersionInfo& record,
             TUpdateOutcome& Outcome) {
  TEngineState& s = Context.State;
  const TUpdateStep step = facts.Part == TPwmdacPart::Controller ? TUpdateStep::PwmdacController
                                                                 : TUpdateStep::PwmdacDsp;
  const auto failed = [&] {
    FailProcessor(Outcome, facts.Target, s.FLastUpdateResult, step, Context.Failure());
  };
  Context.BeginStep();
  std::string text;
  if (Context.StopRequested()) {
    s.FUpdateActive = false;
    Context.AppendResultText("Stopped by the operator");
    return;
  }
  // The board's memory is erased by its programming: the phase erases the version record.
  Context.Steps.Begin(facts.Target, TProgressPhase::Erase, TProgressUnit::Records, 1);
  if (!UsbPwmdacWriteVersionInfo(facts.RecordKind, "", text)) {
    s.FUpdateActive = false;
    // The board may hold the record half erased: a failure with a code of its own, so that
    // no front end takes the run for a success.
    Context.Fail(ufWriteVersion);
    Context.AppendResultText(text);
    failed();
    return;
  }
  Context.Steps.Advance(1);
  Context.Log(facts.Erased);
  s.FUpdateActive = facts.Part == TPwmdacPart::Controller ? UpdatePwmdacController(Context)
                                                          : UpdatePwmdacDsp(Context);
  if (!s.FUpdateActive) {
    Context.AppendResultText(facts.UpdateFailed + UpdateResultText(s.FLastUpdateResult));
    failed();
    return;
  }
  const std::string version = record.VersionStr();
  Context.Log(facts.Writing);
  Context.Steps.Begin(facts.Target, TProgressPhase::VersionRecord, TProgressUnit::Records, 1);
  if (!Context.StopRequested() && UsbPwmdacWriteVersionInfo(facts.RecordKind, version, text)) {
    Context.Steps.Advance(1);
    Context.AppendResultText(facts.UpdatedTo + version);
    Context.Log(facts.WrittenWith + version);
    Outcome.Processor(facts.Target).State = TProcessorState::Updated;
    Context.Operator.ProcessorUpdated(facts.Target, version);
    return;
  }
  // The record was erased before the programming: the board now reads as having no
  // version, so the part has not been updated.
  ReportDiagnostic(std::string("PWMDAC version record not written: ") + text);
  Context.Log(facts.WriteFailed);
  Context.Fail(ufWriteVersion);
  s.FUpdateActive = false;
  Context.AppendResultText(facts.UpdateFailed + UpdateResultText(s.FLastUpdateResult));
  failed();
}

}  // namespace

bool ProgramPwmdacHexFile(TUpdateContext& Context, TPwmdacPart Part, const TFirmwareImage& Image,
                          bool Mode) {
  TEngineState& s = Context.State;
  TUpdateOperator& op = Context.Operator;
  TPwmdacPass pass(Image.FileName(), Part, Mode);
  if (Mode) {
    s.FLinesInHEXFile = Image.LineCount();
    s.FLineCounter = 0;
    // The bar starts at 0 before its new range: a view that took the last phase's end for
    // this one's start would never see it reach its end.
    op.SetProgressValue(0);
    op.SetProgressRange(0, 2 * std::int64_t{s.FLinesInHEXFile});
  }
  op.SetProgressValue(s.FLineCounter);
  bool result = true;
  TFirmwareImage::TCursor at(Image);
  for (std::uint32_t line = 1; result && line <= Image.LineCount(); ++line) {
    if (Context.StopRequested()) return false;
    ++s.FLineCounter;
    op.SetProgressValue(s.FLineCounter);
    Context.Steps.Advance(line);
    bool dataSent = false;
    for (; result && !at.AtEnd() && at.Record().Line == line; at.Next()) {
      const TImageRecord& record = at.Record();
      const TRecordFate fate = RecordFate(TPassMemory::Board, record.Address, record.Count);
      if (Refused(fate)) {
        const std::string reason = RecordFateText(fate, record.Address, record.Count);
        Context.NoteRecord(Image.FileName(), line, reason);
        result = pass.Failed(line, reason);
      } else {
        // Each data record is sent as if it stood on a line of its own.
        pass.TakeRecord(record);
        result = pass.Send(line, at.Data());
        dataSent = true;
      }
    }
    if (result && !dataSent) result = pass.Send(line, {});
  }
  if (!result && pass.FailedLine() != 0 && Context.Failure().Line == 0) {
    Context.NoteRecord(Image.FileName(), pass.FailedLine(), "");
  }
  return result;
}

bool PreparePwmdac(TUpdateContext& Context) {
  TEngineState& s = Context.State;
  s.FLastUpdateResult = ufNoFailure;
  const TStopwatch stopwatch;
  Context.Log("Preparing PWMDAC for programming...");
  std::string text;
  if (Context.StopRequested() || !UsbFrontTransmission(false, text)) {
    if (!text.empty()) ReportDiagnostic("PWMDAC front transmission not stopped: " + text);
    Context.Log("Failed to contact PWMDAC ...");
    Context.Log(kTryAgain);
    Context.Fail(ufPwmdacPrepare);
    return false;
  }
  if (Context.StopRequested() || !UsbPwmdacBootloader(text)) {
    if (!text.empty()) ReportDiagnostic("PWMDAC bootloader not started: " + text);
    Context.Log("Failed to start PWMDAC bootloader...");
    Context.Log(kTryAgain);
    Context.Fail(ufPwmdacPrepare);
    return false;
  }
  Context.Log("PWMDAC bootloader active (" + Msec(stopwatch) + ")");
  SleepMsec(Context.Timing.PwmdacBootloaderSleepMsec);
  return true;
}

bool UpdatePwmdacController(TUpdateContext& Context) {
  return UpdatePart(Context, kControllerFacts, Context.Job.FUsePWMDACPicUpdateInfo());
}

bool UpdatePwmdacDsp(TUpdateContext& Context) {
  return UpdatePart(Context, kDspFacts, Context.Job.FUsePWMDACDSPUpdateInfo());
}

bool RebootPwmdac(TUpdateContext& Context) {
  Context.State.FLastUpdateResult = ufNoFailure;
  Context.Log("Rebooting PWMDAC...");
  std::string text;
  const bool started = !Context.StopRequested() && UsbPwmdacReboot(true, text);
  Context.Log(started ? "PWMDAC application active" : "PWMDAC failed to start application");
  return false;
}

void UpdatePwmdac(TUpdateContext& Context, TUpdateOutcome& Outcome) {
  TEngineState& s = Context.State;
  const TUpdateJob& job = Context.Job;
  if (!s.FUpdateActive || !(job.FUpdatePWMDACPicChecked() || job.FUpdatePWMDACDspChecked())) return;
  Context.BeginStep();
  if (!PreparePwmdac(Context)) {
    // A board that is not in its bootloader takes no programming: the part ends here.
    s.FUpdateActive = false;
    Context.AppendResultText(kPrepareFailed + UpdateResultText(s.FLastUpdateResult));
    FailProcessor(
        Outcome,
        job.FUpdatePWMDACPicChecked() ? TImageTarget::PwmdacController : TImageTarget::PwmdacDsp,
        s.FLastUpdateResult, TUpdateStep::PwmdacPrepare, Context.Failure());
    return;
  }
  if (job.FUpdatePWMDACPicChecked()) {
    RunPart(Context, kControllerFacts, job.FUsePWMDACPicUpdateInfo(), Outcome);
  }
  if (s.FUpdateActive && job.FUpdatePWMDACDspChecked()) {
    RunPart(Context, kDspFacts, job.FUsePWMDACDSPUpdateInfo(), Outcome);
  }
  if (s.FUpdateActive) RebootPwmdac(Context);
}

void UpdatePwmdac(TUpdateContext& Context) {
  TUpdateOutcome outcome;
  UpdatePwmdac(Context, outcome);
}

}  // namespace digin
