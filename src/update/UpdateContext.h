// What one engine operation works with: the state it changes, the operator it reports to,
// the timing profile, and the job — the chosen records, the model and the database folder,
// copied in so that nothing can change them under a sequence.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "firmware/DeviceVersion.h"
#include "update/EngineState.h"
#include "update/ImageTarget.h"
#include "update/ProgressStep.h"
#include "update/TimingProfile.h"
#include "update/UpdateOperator.h"
#include "update/UpdateOutcome.h"

namespace digin {

// One processor of a job.
struct TJobProcessor {
  TVersionInfo Record;      // the chosen record
  bool Checked = false;     // its Install choice, taken once at the click
  bool FromRemote = false;  // the remote database's own record: its image is downloaded first
  // The chosen image, read once after gathering and checked: what the passes program and
  // verify. A restore's are the backed-up images, under the versions the module had. Shared,
  // as the job is copied into each operation.
  std::shared_ptr<const TFirmwareImage> Image;
  // The key ID of the image's good signature; empty when unsigned (no key is trusted).
  std::string KeyId;
};

struct TUpdateJob {
  TSelvaronDevice Model = TSelvaronDevice::mdUnknown;
  std::string DatabaseFolder;  // the local database folder, ending in '/'
  TVersionInfo FUseDiginUpdateInfo;
  // Indexed by processor, in the window's row order.
  std::array<TJobProcessor, kImageTargetCount> Processors;

  TJobProcessor& operator[](TImageTarget Target) { return Processors[IndexOf(Target)]; }
  const TJobProcessor& operator[](TImageTarget Target) const { return Processors[IndexOf(Target)]; }
  // Lets go of the images once nothing reads them any more.
  void ReleaseImages() {
    for (TJobProcessor& p : Processors) p.Image = nullptr;
  }
  const TFirmwareImage* Image(TImageTarget Target) const { return (*this)[Target].Image.get(); }
  bool Chosen(TImageTarget Target) const { return (*this)[Target].Checked; }
  void Choose(TImageTarget Target, bool Chosen) { (*this)[Target].Checked = Chosen; }
  const TVersionInfo& Record(TImageTarget Target) const { return (*this)[Target].Record; }

  // The records and choices under the names the run's steps read them by.
  const TVersionInfo& FUsePicUpdateInfo() const { return Record(TImageTarget::Controller); }
  const TVersionInfo& FUseDspUpdateInfo() const { return Record(TImageTarget::Dsp); }
  const TVersionInfo& FUseXmosUpdateInfo() const { return Record(TImageTarget::Xmos); }
  const TVersionInfo& FUsePWMDACPicUpdateInfo() const {
    return Record(TImageTarget::PwmdacController);
  }
  const TVersionInfo& FUsePWMDACDSPUpdateInfo() const { return Record(TImageTarget::PwmdacDsp); }
  bool FUpdatePicChecked() const { return Chosen(TImageTarget::Controller); }
  bool FUpdateDspChecked() const { return Chosen(TImageTarget::Dsp); }
  bool FUpdateXmosChecked() const { return Chosen(TImageTarget::Xmos); }
  bool FUpdatePWMDACPicChecked() const { return Chosen(TImageTarget::PwmdacController); }
  bool FUpdatePWMDACDspChecked() const { return Chosen(TImageTarget::PwmdacDsp); }
};

class TUpdateContext {
 public:
  TUpdateContext(TEngineState& state, TUpdateOperator& op, TTimingProfile timing, TUpdateJob job)
      : State(state), Operator(op), Timing(std::move(timing)), Job(std::move(job)), Steps(op) {}

  TEngineState& State;
  TUpdateOperator& Operator;
  const TTimingProfile Timing;
  const TUpdateJob Job;
  // The operation's named steps, as its sequences begin and advance them.
  TStepReporter Steps;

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
