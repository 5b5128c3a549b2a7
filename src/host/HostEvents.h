// What the module's host tells every front end (the window, digin-cli, a test) as it happens,
// as typed events: a front end renders them and never reads another's controls for a fact.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "update/Processors.h"
#include "update/ProgressStep.h"
#include "update/UpdateContext.h"
#include "update/UpdateOutcome.h"
#include "update/UpdateState.h"

namespace digin {

// The long operations during which nothing may tear the host down or pull the module or the
// database away from under them. Sync and RemoteCheck only transfer from the update server: a
// close request stops them instead of being refused.
enum class TLongOperationKind : std::uint8_t {
  UpdateRun,
  Export,
  Sync,
  VersionLoad,
  ModeSwitch,
  Verify,
  RemoteCheck
};

// The progress of the step under way: the bar (the processor it works on and how far it got,
// in the step's own unit — HEX lines, bytes, addresses — from Min to Max), and the named step:
// its phase, done and total in its unit, the run's step n of N and the time it has left.
struct THostProgress {
  bool Shown = false;
  TImageTarget Processor = TImageTarget::Controller;
  std::int64_t Min = 0;
  std::int64_t Max = 100;
  std::int64_t Value = 0;
  // The step the engine named last, until the bar hides (an erase, named without the bar,
  // comes before it shows).
  std::optional<TProgressStep> Step;
  // A download from the update server: the file on its way (its bar counts bytes, its step's
  // phase is Download and it counts no steps of a run); empty for the engine's steps. When it
  // ends, the engine's progress is told again.
  std::string File;
};

class THostObserver {
 public:
  virtual ~THostObserver() = default;
  // A line of the operation log.
  virtual void LogLine(const std::string& Text) { (void)Text; }
  virtual void Attached(const std::string& ProductName, const std::string& SerialNumber) {
    (void)ProductName;
    (void)SerialNumber;
  }
  virtual void Detached() {}
  // The host waits up to Msec for the module (State says what for); Msec 0: the wait ended.
  virtual void Waiting(TUpdateState State, std::uint32_t Msec) {
    (void)State;
    (void)Msec;
  }
  // The progress changed (processor, range, value or whether it shows).
  virtual void Progress(const THostProgress& Progress) { (void)Progress; }
  // A status report told the module's mode: its bootloader (with its version and whether it
  // found an application to start) or its application.
  virtual void ModeReported(bool Bootloader, std::uint16_t BootloaderVersion,
                            bool ApplicationPresent) {
    (void)Bootloader;
    (void)BootloaderVersion;
    (void)ApplicationPresent;
  }
  // The host's state for the status line: with UpdateActive a run works on the module (no
  // countdown); otherwise a countdown of CountdownMsec began, at whose end the versions load.
  virtual void StatusShown(TUpdateState State, bool UpdateActive, std::uint32_t CountdownMsec) {
    (void)State;
    (void)UpdateActive;
    (void)CountdownMsec;
  }
  virtual void CountdownEnded() {}
  // A version load ended; Read: every version was read.
  virtual void VersionsLoaded(bool Read) { (void)Read; }
  // The remote check has ended and said what it found.
  virtual void RemoteChecked() {}
  // A close request stopped the update server's transfer and nothing runs any more.
  virtual void TransferStopped() {}
  // A run or restore began or ended, or its choices changed (the controller's restart may
  // refresh them): what "Update!" would do now may differ.
  virtual void RunChanged() {}
  virtual void RunChoices(const TUpdateJob& Job) { (void)Job; }
  // During a run: a processor now holds the version it was given.
  virtual void ProcessorUpdated(TImageTarget Target, const std::string& Version) {
    (void)Target;
    (void)Version;
  }
  virtual void OperationBegan(TLongOperationKind Kind) { (void)Kind; }
  // Outcome: what the update run or restore did; null for the other kinds and for a restore
  // refused before it began.
  virtual void OperationEnded(TLongOperationKind Kind, const TUpdateOutcome* Outcome) {
    (void)Kind;
    (void)Outcome;
  }
};

}  // namespace digin
