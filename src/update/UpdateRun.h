// The update engine: the update run and its typed outcome, the module's version area, the
// export of its images, their backup before a run and its restore, the check of what it holds
// against the database's, the programming sequences of its controller, DSP and XMOS and of the
// PWM DAC board behind it, the check of an image before it is programmed, and the results.
// Plain C++ on the main thread; it reaches the operator through TUpdateOperator and keeps what
// outlives an operation in TEngineState. Processors.h holds every fact of the five processors.
//
// The update run and the restore of a backup, step by step, on the module its host presents:
// the backup, the controller's switch to its bootloader, the controller, its restart, DSP,
// XMOS, the bundle version and the PWM DAC board; a restore's version area. The host (the
// window model) gives the module's presence and waits, the log, progress and the stop
// request; the run returns what it did as a typed outcome.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "update/BackupManifest.h"
#include "update/EngineState.h"
#include "update/ModuleBackup.h"
#include "update/TimingProfile.h"
#include "update/UpdateContext.h"
#include "update/UpdateOperator.h"
#include "update/UpdateOutcome.h"
#include "update/UpdateState.h"

namespace digin {

// What the run needs of its host beside the operator's log, progress and stop request. Main
// thread; the waits pump, so the host's attach and detach handlers run meanwhile.
class TUpdateHost : public TUpdateOperator {
 public:
  // The module as the host last saw it attach.
  virtual bool DeviceAttached() const = 0;
  virtual bool BootloaderAttached() const = 0;
  virtual std::uint64_t AttachCount() const = 0;
  virtual const std::string& AttachedSerial() const = 0;
  // Shows State with a countdown and waits up to WaitMsec; with EndOnAttach the wait ends
  // once a module has attached after AttachesBefore attaches (the count now by default).
  virtual void WaitForDevice(TUpdateState State, bool EndOnAttach, std::uint32_t WaitMsec,
                             std::optional<std::uint64_t> AttachesBefore = std::nullopt) = 0;
  // Waits up to WaitMsec for a module to attach after AttachesBefore attaches.
  virtual bool WaitForAttach(std::uint64_t AttachesBefore, std::uint32_t WaitMsec) = 0;
  // Sends a device information command and waits for its status report; true when the
  // report says that the bootloader runs. Answered: the command was answered.
  virtual bool BootloaderReported(bool& Answered) = 0;
  virtual bool SwitchToBootloader() = 0;
  // Restarts the module into its application and waits for it to come back.
  virtual void SwitchToApplication() = 0;
  // What the host shows of the run: the controller's application programmed (or not), and
  // the run's choices once the controller's restart may have refreshed them.
  virtual void ApplicationProgrammed(bool Present) { (void)Present; }
  virtual void ShowRunChoices(const TUpdateJob& Job) { (void)Job; }
};

// Where the run keeps its backup.
struct TUpdateRunSettings {
  std::string DataFolder;  // ending in '/'
  TBackupSettings Backup;
};

// One run on the module attached at its start, whose serial number it keeps: after every
// re-attach it goes on only with that module.
class TUpdateRun {
 public:
  TUpdateRun(TUpdateHost& Host, TEngineState& State, const TTimingProfile& Timing);

  // The steps of "Update!" with the gathered job (its images read and checked).
  TUpdateOutcome Update(TUpdateJob Job, const TUpdateRunSettings& Settings);
  // A backup's images programmed with the update's steps, then its version area written back.
  // VersionArea: the bytes the restore checked against the manifest.
  TUpdateOutcome Restore(TUpdateJob Job, const TBackupManifest& Manifest,
                         const std::string& VersionArea);

 private:
  bool BackUp(TUpdateContext& Context, const TUpdateRunSettings& Settings);
  void RunSteps(TUpdateContext& Context);
  bool StartControllerBootloader(TUpdateContext& Context);
  // After a re-attach: true when the module is the one the run began with (or none is
  // attached, which the next command finds out); otherwise the run fails here.
  bool SameModule(TUpdateContext& Context, TUpdateStep Step);
  void Finish(TUpdateContext& Context);

  TUpdateHost& FHost;
  TEngineState& FState;
  const TTimingProfile& FTiming;
  TUpdateOutcome FOutcome;
};

// The outcome of a run that has not begun: each chosen processor chosen, with its version.
TUpdateOutcome ChosenOutcome(const TUpdateJob& Job, const std::string& Serial);
// The outcome of a run that ended before it reached the module (gathering, the image check,
// no module): each chosen processor chosen, the run failed with Code at Step.
TUpdateOutcome OutcomeBeforeRun(const TUpdateJob& Job, const std::string& Serial,
                                TUpdateResult Code, TUpdateStep Step,
                                const TFailureDetail& Detail = {});

}  // namespace digin
