#include "update/ProgressStep.h"

#include <algorithm>
#include <span>

#include "update/UpdateContext.h"
#include "update/UpdateOperator.h"

namespace digin {
namespace {

using enum TProgressPhase;

// Each erases its version record (with the controller's application or the flash's regions,
// the board's memory by its programming), programs, verifies and writes the record again; only
// the controller's bootloader signs the application.
constexpr TProgressPhase kSigned[] = {Erase, Program, Verify, Sign, VersionRecord};
constexpr TProgressPhase kUnsigned[] = {Erase, Program, Verify, VersionRecord};

constexpr std::span<const TProgressPhase> kSequences[kImageTargetCount] = {
    kSigned, kUnsigned, kUnsigned, kUnsigned, kUnsigned};

}  // namespace

const char* PhaseName(TProgressPhase Phase) {
  switch (Phase) {
    case Backup:
      return "backup";
    case Download:
      return "download";
    case Erase:
      return "erase";
    case Program:
      return "program";
    case Verify:
      return "verify";
    case Sign:
      return "sign";
    case VersionRecord:
      return "version record";
    case Export:
      return "export";
  }
  return "";
}

const char* UnitName(TProgressUnit Unit) {
  switch (Unit) {
    case TProgressUnit::Lines:
      return "lines";
    case TProgressUnit::Bytes:
      return "bytes";
    case TProgressUnit::Commands:
      return "commands";
    case TProgressUnit::Records:
      return "records";
  }
  return "";
}

std::vector<TPlannedStep> PlannedSteps(const TUpdateJob& Job, bool WithBackup, bool Restore) {
  std::vector<TPlannedStep> steps;
  if (WithBackup && !Restore) {
    for (const TImageTarget target : kImageTargets)
      if (Job.Chosen(target) && Facts(target).Kind != 0) steps.push_back({target, Backup});
  }
  for (const TImageTarget target : kImageTargets) {
    if (!Job.Chosen(target)) continue;
    for (const TProgressPhase phase : kSequences[IndexOf(target)]) steps.push_back({target, phase});
  }
  if (Restore) steps.push_back({TImageTarget::Controller, VersionRecord});
  return steps;
}

void TStepReporter::Begin(TImageTarget Processor, TProgressPhase Phase, TProgressUnit Unit,
                          std::int64_t Total) {
  TProgressStep step;
  step.Processor = Processor;
  step.Phase = Phase;
  step.Unit = Unit;
  step.Total = std::max<std::int64_t>(Total, 0);
  step.Step = FCurrent ? FCurrent->Step + 1 : 1;
  step.Steps = std::max(FSteps, step.Step);
  FCurrent = step;
  FWatch.Restart();
  Tell();
}

void TStepReporter::Advance(std::int64_t Done) {
  if (!FCurrent) return;
  TProgressStep& step = *FCurrent;
  step.Done = std::clamp<std::int64_t>(Done, 0, step.Total);
  step.MsecLeft.reset();
  const std::int64_t elapsedUs = FWatch.ElapsedMicroseconds();
  if (step.Done == step.Total) {
    step.MsecLeft = 0;
  } else if (step.Done > 0 && elapsedUs > 0) {
    // The rate so far, over what remains.
    const double usPerUnit = static_cast<double>(elapsedUs) / static_cast<double>(step.Done);
    step.MsecLeft =
        static_cast<std::int64_t>(usPerUnit * static_cast<double>(step.Total - step.Done) / 1000);
  }
  Tell();
}

void TStepReporter::Tell() {
  FOperator.StepProgress(*FCurrent);
}

}  // namespace digin
