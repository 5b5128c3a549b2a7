/*
 * Drives one update or restore on the attached module and returns what happened as a
 * TUpdateOutcome. Update backs the module up and then calls RunSteps, while Restore calls RunSteps
 * and then writes the version area back; both end in Finish. FState.FUpdateActive carries control
 * between the steps: a failure clears it, the DSP, XMOS and bundle steps test it, and Finish turns
 * it into the verdict. FOutcome gathers the details beside it, and FState.ResultText the lines for
 * the operator. After a restart SameModule compares serial numbers, so that a different module
 * ends the run.
 */
#include "update/UpdateRun.h"

#include <algorithm>

#include "database/UpdateDatabase.h"
#include "update/ModuleRestore.h"
#include "update/ModuleSequences.h"
#include "update/PwmdacSequence.h"
#include "update/VersionAreaAccess.h"
#include "update/WrittenVersions.h"

namespace digin {

TUpdateOutcome ChosenOutcome(const TUpdateJob& job, const std::string& serial) {
  TUpdateOutcome outcome;
  outcome.Serial = serial;
  for (const TImageTarget target : kImageTargets) {
    if (!job.Chosen(target)) continue;
    TProcessorOutcome& p = outcome.Processor(target);
    p.State = TProcessorState::Chosen;
    p.Version = job.Record(target).VersionStr();
    p.KeyId = job[target].KeyId;
  }
  return outcome;
}

TUpdateOutcome OutcomeBeforeRun(const TUpdateJob& Job, const std::string& Serial,
                                TUpdateResult Code, TUpdateStep Step,
                                const TFailureDetail& Detail) {
  TUpdateOutcome outcome = ChosenOutcome(Job, Serial);
  FailRun(outcome, Code, Step, Detail);
  return outcome;
}

TUpdateRun::TUpdateRun(TUpdateHost& Host, TEngineState& State, const TTimingProfile& Timing)
    : FHost(Host), FState(State), FTiming(Timing) {}

TUpdateOutcome TUpdateRun::Update(TUpdateJob Job, const TUpdateRunSettings& Settings) {
  // The job is read here before std::move hands it to the context; from then on context.Job is the
  // one to use.
  FOutcome = ChosenOutcome(Job, FHost.AttachedSerial());
  TUpdateContext context(FState, FHost, FTiming, std::move(Job));
  context.Steps.Plan(PlannedSteps(context.Job, Settings.Backup.Enabled, false).size());
  // What the run will rewrite is kept first; without it nothing is erased.
  if (BackUp(context, Settings)) RunSteps(context);
  Finish(context);
  return FOutcome;
}

TUpdateOutcome TUpdateRun::Restore(TUpdateJob Job, const TBackupManifest& Manifest,
                                   const std::string& VersionArea) {
  FOutcome = ChosenOutcome(Job, FHost.AttachedSerial());
  // A restore's images come from its backup's folder: the backup the outcome tells of.
  FOutcome.BackupFolder = Job.DatabaseFolder;
  TUpdateContext context(FState, FHost, FTiming, std::move(Job));
  context.Steps.Plan(PlannedSteps(context.Job, false, true).size());
  RunSteps(context);
  // Written after RunSteps, whose bundle version write goes to the same area; a failed step before
  // it leaves it out.
  if (FState.FUpdateActive) {
    context.BeginStep();
    context.Log("Writing the version area back...");
    if (WriteVersionAreaBack(context, Manifest, VersionArea)) {
      context.AppendResultText("Version area restored");
    } else {
      FState.FUpdateActive = false;
      context.Fail(ufWriteVersion);
      context.AppendResultText("Version area restore FAILED: " + UpdateResultText(ufWriteVersion));
      FailRun(FOutcome, ufWriteVersion, TUpdateStep::VersionArea, context.Failure());
    }
  }
  Finish(context);
  return FOutcome;
}

void TUpdateRun::Finish(TUpdateContext& Context) {
  // Succeeded is taken from the flag and replaces what FailRun left there, so a step that fails
  // the run must clear FUpdateActive as well as call FailRun.
  FOutcome.Succeeded = FState.FUpdateActive;
  FOutcome.Stopped = Context.Stopped();
  FOutcome.ResultText = FState.ResultText;
}

// Returns true when a backup is stored or none is needed, and false once the failure is recorded;
// Update then skips RunSteps and goes straight to Finish.
bool TUpdateRun::BackUp(TUpdateContext& Context, const TUpdateRunSettings& Settings) {
  const TUpdateJob& job = Context.Job;
  // The PWM DAC board cannot be read back: a run that rewrites only the board has no backup.
  if (!Settings.Backup.Enabled ||
      !(job.FUpdatePicChecked() || job.FUpdateDspChecked() || job.FUpdateXmosChecked())) {
    return true;
  }
  TBackupRequest request;
  request.DataFolder = Settings.DataFolder;
  request.Serial = FOutcome.Serial;
  request.Model = ModelName(job.Model);
  request.Controller = job.FUpdatePicChecked();
  request.Dsp = job.FUpdateDspChecked();
  request.Xmos = job.FUpdateXmosChecked();
  request.Settings = Settings.Backup;
  Context.Log("Backing up the module before the update...");
  Context.BeginStep();
  std::string error;
  std::string folder;
  if (BackupModule(Context, request, folder, error)) {
    FOutcome.BackupFolder = folder;
    return true;
  }
  // A stop is the operator's choice, not a fault of the module.
  const bool stopped = Context.StopRequested();
  // A failed backup counts as the operator's stop whenever a stop has been requested by now, and
  // its error text is then left out of the log, the result line and the detail.
  Context.Log(stopped ? "Backup stopped by the operator, nothing was erased"
                      : "Backup FAILED, nothing was erased: " + error);
  Context.Fail(ufBackup);
  FState.FUpdateActive = false;
  FState.ResultText.clear();
  Context.AppendResultText(stopped ? "Backup before the update stopped by the operator"
                                   : "Backup before the update FAILED: " + error);
  TFailureDetail detail = Context.Failure();
  if (!stopped) detail.Reason = error;
  FailRun(FOutcome, ufBackup, TUpdateStep::Backup, detail);
  return false;
}

// FUpdateActive must already be true on entry: in a run without the controller the first flash
// step tests it before anything here sets it.
void TUpdateRun::RunSteps(TUpdateContext& Context) {
  TEngineState& s = FState;
  const TUpdateJob& job = Context.Job;
  if (!FHost.BootloaderAttached()) {
    FHost.WaitForDevice(usInitUpdate, false, FTiming.PrepareUpdateMsec);
  }

  // The attaches counted before the restart that follows the controller: the reboot wait
  // below ends on the next one only.
  std::optional<std::uint64_t> attachesBeforeRestart;
  if (job.FUpdatePicChecked() && StartControllerBootloader(Context)) {
    Context.BeginStep();
    s.FUpdateActive = UpdateController(Context);
    // Taken before SwitchToApplication, which itself waits for the module to come back. With 3
    // attaches counted here and the fourth falling within that call, the reboot wait below finds 4
    // and can end; a count taken afterwards would make it wait for a fifth.
    attachesBeforeRestart = FHost.AttachCount();
    FHost.SwitchToApplication();
    s.ResultText.clear();
    if (s.FUpdateActive) {
      Context.AppendResultText(UpdatedLine(TImageTarget::Controller) +
                               job.FUsePicUpdateInfo().VersionStr());
      FOutcome.Processor(TImageTarget::Controller).State = TProcessorState::Updated;
      FHost.ProcessorUpdated(TImageTarget::Controller, job.FUsePicUpdateInfo().VersionStr());
    } else {
      Context.AppendResultText(FailedLine(TImageTarget::Controller) +
                               UpdateResultText(s.FLastUpdateResult));
      FailProcessor(FOutcome, TImageTarget::Controller, s.FLastUpdateResult,
                    TUpdateStep::Controller, Context.Failure());
    }
    FHost.ApplicationProgrammed(s.FUpdateActive);
    Context.Log(s.ResultText);
  }

  FHost.ShowRunChoices(job);

  const bool processorChosen =
      job.FUpdatePicChecked() || job.FUpdateDspChecked() || job.FUpdateXmosChecked();
  const bool bundleWrite = processorChosen && job.FUseDiginUpdateInfo.ValidVersion();
  if (job.FUpdatePicChecked() && s.FUpdateActive) {
    if (job.FUpdateDspChecked() || job.FUpdateXmosChecked()) {
      FHost.WaitForDevice(usDeviceBoot, FTiming.WaitsEndOnReattach, FTiming.DeviceRebootMsec,
                          attachesBeforeRestart);
    } else {
      // What follows (the bundle version, the board, a restore's version area) needs the
      // module back in its application: a module slow to come back must not fail it.
      FHost.WaitForDevice(usDeviceBoot, true, FTiming.DeviceRebootMsec, attachesBeforeRestart);
    }
    // The result needs no test: on another module the call clears FUpdateActive, which the steps
    // below check.
    SameModule(Context, TUpdateStep::Restart);
  }

  // Shared by DSP and XMOS. It overwrites FUpdateActive with the step's own result, so it must be
  // called only while the flag is true; otherwise a success here would revive a run that had
  // failed.
  const auto flashStep = [&](TImageTarget target, TUpdateStep step,
                             bool (*update)(TUpdateContext&)) {
    Context.BeginStep();
    s.FUpdateActive = update(Context);
    if (s.FUpdateActive) {
      Context.AppendResultText(UpdatedLine(target) + job.Record(target).VersionStr());
      FOutcome.Processor(target).State = TProcessorState::Updated;
      FHost.ProcessorUpdated(target, job.Record(target).VersionStr());
    } else {
      Context.AppendResultText(FailedLine(target) + UpdateResultText(s.FLastUpdateResult));
      FailProcessor(FOutcome, target, s.FLastUpdateResult, step, Context.Failure());
    }
  };
  if (s.FUpdateActive && job.FUpdateDspChecked()) {
    flashStep(TImageTarget::Dsp, TUpdateStep::Dsp, UpdateDsp);
  }
  // A failed DSP leaves XMOS unprogrammed and in state Chosen, which ProcessorVerdict words as
  // "not reached, unchanged".
  if (s.FUpdateActive && job.FUpdateXmosChecked()) {
    flashStep(TImageTarget::Xmos, TUpdateStep::Xmos, UpdateXmos);
  }

  if (s.FUpdateActive && bundleWrite) {
    Context.BeginStep();
    // A bundle names every processor's version: written beside older ones (a super-user run
    // of one processor), the module would claim a bundle it does not hold.
    const std::string heldBack = BundleHeldBack(job, s, FOutcome);
    if (!heldBack.empty()) Context.Log(kBundleHeldBackLine + heldBack);
    // A held-back bundle short-circuits the write and takes the success branch, so the restart
    // below still happens and the run stays good; BundleWritten then tells the final load which of
    // the two cases it was.
    if (!heldBack.empty() || WriteBundleVersion(Context, job.FUseDiginUpdateInfo, false)) {
      FOutcome.BundleWritten = heldBack.empty();
      bool restarted = false;
      // The new DSP or XMOS firmware runs from the restart, with or without the bundle.
      if (job.FUpdateDspChecked() || job.FUpdateXmosChecked()) {
        Context.Log("Resetting device...");
        const std::uint64_t attaches = FHost.AttachCount();
        FHost.SwitchToApplication();
        FHost.WaitForDevice(usDeviceBoot, true, FTiming.DeviceRebootMsec, attaches);
        restarted = true;
      }
      if (FOutcome.BundleWritten) Context.Log("Bundleversion update complete");
      if (restarted) SameModule(Context, TUpdateStep::Restart);
    } else {
      // A module whose processors are new but whose bundle version is not has not been
      // updated: the comparison would offer the same bundle again.
      Context.Log("Failed to write update bundle version");
      Context.Fail(ufWriteVersion);
      s.FUpdateActive = false;
      Context.AppendResultText("Update bundle version write FAILED: " +
                               UpdateResultText(ufWriteVersion));
      FailRun(FOutcome, ufWriteVersion, TUpdateStep::BundleVersion, Context.Failure());
    }
  }

  // Called without a test of FUpdateActive, unlike the DSP, XMOS and bundle steps, so control gets
  // here after a failed step too.
  UpdatePwmdac(Context, FOutcome);
}

// Returns true only when the module has reported that its bootloader runs. A false return leaves
// the run failed with its cause recorded, so RunSteps adds nothing.
bool TUpdateRun::StartControllerBootloader(TUpdateContext& Context) {
  TEngineState& s = FState;
  Context.BeginStep();
  bool running = false;
  bool answered = false;
  bool restarted = true;
  if (FHost.BootloaderAttached()) {
    running = FHost.BootloaderReported(answered);
  } else {
    const std::uint64_t attaches = FHost.AttachCount();
    FHost.SwitchToBootloader();
    Context.Log("Bootloader booting...");
    // The lower limit of 1 keeps the loop moving when AttachPollMsec is 0. The loop's test is
    // inclusive: with a step of 250 and a limit of 1000, waited runs through 0, 250, 500, 750 and
    // 1000, which makes five waits, or 1250 ms at most.
    const std::uint32_t step = std::max<std::uint32_t>(FTiming.AttachPollMsec, 1);
    bool attached = false;
    for (std::uint32_t waited = 0; !attached && waited <= FTiming.BootloaderAttachMsec;
         waited += step) {
      attached = FHost.WaitForAttach(attaches, step);
    }
    restarted = attached;
    if (attached) {
      Context.Log("Device restarted, fetching info...");
      // SameModule has recorded its own failure by then, so the bootloader failure below must not
      // be added; the controller stays Chosen.
      if (!SameModule(Context, TUpdateStep::Bootloader)) return false;
      running = FHost.BootloaderReported(answered);
    }
  }
  if (running) return true;

  s.FUpdateActive = false;
  Context.Log("Failed to start bootloader...");
  Context.Fail(ufBootloaderSwitch);
  // Only a missed restart with no failed command on record gets this note. It has to be made
  // before FailProcessor below is given Context.Failure().
  if (!restarted && !Context.Failure().Command) {
    // The switch is not answered: the module shows its failure by not coming back.
    Context.NoteCommand({dcSwitchToBootloader, {}, {}, "!no restart into the bootloader seen"});
  }
  s.ResultText.clear();
  Context.AppendResultText(FailedLine(TImageTarget::Controller) +
                           UpdateResultText(ufBootloaderSwitch));
  FailProcessor(FOutcome, TImageTarget::Controller, ufBootloaderSwitch, TUpdateStep::Bootloader,
                Context.Failure());
  return false;
}

bool TUpdateRun::SameModule(TUpdateContext& Context, TUpdateStep Step) {
  if (!FState.FUpdateActive) return false;
  const std::string& serial = FHost.AttachedSerial();
  if (!FHost.DeviceAttached() || serial == FOutcome.Serial) return true;
  FOutcome.OtherSerial = serial;
  const std::string what = "module " + serial + " came back in place of " + FOutcome.Serial +
                           ", which the update began with";
  Context.Log("Another " + what + ": the update ends without touching it");
  FState.FUpdateActive = false;
  FState.FLastUpdateResult = ufOtherModule;
  Context.AppendResultText("Update ended: " + what);
  // A fresh detail rather than Context.Failure(), so no earlier command is named as the cause.
  TFailureDetail detail;
  detail.Reason = what;
  // FailRun and not FailProcessor: processors finished before the restart keep Updated, and those
  // still to come keep Chosen.
  FailRun(FOutcome, ufOtherModule, Step, detail);
  return false;
}

}  // namespace digin
