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
  // Appends a line to the run's result text and tells the operator.
  void AppendResultText(const std::string& line);

 private:
  bool FStopLogged = false;
};

}  // namespace digin
