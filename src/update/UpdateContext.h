// What one engine operation works with: the state it changes, the operator it reports to,
// the timing profile, and the job — the chosen records, the model and the database folder,
// copied in so that nothing can change them under a sequence.
#pragma once

#include <string>

#include "firmware/DeviceVersion.h"
#include "update/EngineState.h"
#include "update/ImageTarget.h"
#include "update/TimingProfile.h"
#include "update/UpdateOperator.h"
#include "update/UpdateOutcome.h"

namespace digin {

struct TUpdateJob {
  TSelvaronDevice Model = TSelvaronDevice::mdUnknown;
  std::string DatabaseFolder;  // the local database folder, ending in '/'
  TVersionInfo FUseDiginUpdateInfo;
  TVersionInfo FUsePicUpdateInfo;
  TVersionInfo FUseDspUpdateInfo;
  TVersionInfo FUseXmosUpdateInfo;
  TVersionInfo FUsePWMDACPicUpdateInfo;
  TVersionInfo FUsePWMDACDSPUpdateInfo;
  // The Install choices of an update run, taken once at its click.
  bool FUpdatePicChecked = false;
  bool FUpdateDspChecked = false;
  bool FUpdateXmosChecked = false;
  bool FUpdatePWMDACPicChecked = false;
  bool FUpdatePWMDACDspChecked = false;
  // Whether each chosen record is the remote database's own: its image is downloaded first.
  bool FPicFromRemote = false;
  bool FDspFromRemote = false;
  bool FXmosFromRemote = false;
  bool FPWMDACPicFromRemote = false;
  bool FPWMDACDspFromRemote = false;
  // The chosen images, each read once after gathering and checked: what the passes program
  // and verify. A restore's are the backed-up images, under the versions the module had.
  TImageSet Images;

  const TFirmwareImage* Image(TImageTarget Target) const { return Images[IndexOf(Target)].get(); }
  // Whether a target is chosen, and its record.
  bool Chosen(TImageTarget Target) const;
  void Choose(TImageTarget Target, bool Chosen);
  const TVersionInfo& Record(TImageTarget Target) const;
};

class TUpdateContext {
 public:
  TUpdateContext(TEngineState& state, TUpdateOperator& op, TTimingProfile timing, TUpdateJob job)
      : State(state), Operator(op), Timing(std::move(timing)), Job(std::move(job)) {}

  TEngineState& State;
  TUpdateOperator& Operator;
  const TTimingProfile Timing;
  const TUpdateJob Job;

  void Log(const std::string& text) { Operator.AddLogLine(text); }
  // Between commands: true when the operator asked to stop; the first time also logs
  // "Stopped by the operator". The caller then fails its step as its own failure.
  bool StopRequested();
  // True once StopRequested has seen the operator's stop.
  bool Stopped() const { return FStopLogged; }
  // Appends a line to the run's result text and tells the operator.
  void AppendResultText(const std::string& line);

  // A step begins: what went wrong in an earlier one is forgotten.
  void BeginStep();
  // The step fails with Code (FLastUpdateResult); the command that failed in it, if one
  // did, and the operator's stop become the failure's detail.
  bool Fail(TUpdateResult Code);
  // What a pass found: a byte that reads otherwise, a record of the image it refused.
  void NoteMismatch(std::uint32_t Address, std::uint8_t ModuleByte, std::uint8_t ImageByte);
  void NoteRecord(const std::string& File, std::uint32_t Line, const std::string& Reason);
  // A command whose failure the step sees only afterwards (a restart that did not happen).
  void NoteCommand(const TFailedCommand& Command) { FFailure.Command = Command; }
  // What went wrong in the current step.
  const TFailureDetail& Failure() const { return FFailure; }

 private:
  bool FStopLogged = false;
  TFailureDetail FFailure;
  std::uint64_t FFailedCommandsAtStep = FailedCommandCount();
};

}  // namespace digin
