// Progress as named steps: which processor, which phase of its sequence, how far in the
// phase's own unit, the run's step n of N and the time the step has left. The engine reports
// each phase change and each advance; front ends render it (a bar, a line, a JSON stream).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/Stopwatch.h"
#include "update/Processors.h"

namespace digin {

class TUpdateOperator;
struct TUpdateJob;

enum class TProgressPhase : std::uint8_t {
  Backup,
  Download,
  Erase,
  Program,
  Verify,
  Sign,
  VersionRecord,
  Export
};

// What Done and Total count.
enum class TProgressUnit : std::uint8_t { Lines, Bytes, Commands, Records };

struct TProgressStep {
  TImageTarget Processor = TImageTarget::Controller;
  TProgressPhase Phase = TProgressPhase::Program;
  TProgressUnit Unit = TProgressUnit::Lines;
  std::int64_t Done = 0;
  std::int64_t Total = 0;
  // The run's step n of N, from 1; an operation on its own (an export, a verify) counts its
  // own steps.
  std::uint32_t Step = 1;
  std::uint32_t Steps = 1;
  // What the step still needs at the rate it has had; none until it has a rate.
  std::optional<std::int64_t> MsecLeft;
};

// "backup", "version record"; "lines", "bytes", "commands", "records".
const char* PhaseName(TProgressPhase Phase);
const char* UnitName(TProgressUnit Unit);

// One step of a run as it is planned.
struct TPlannedStep {
  TImageTarget Processor;
  TProgressPhase Phase;
  bool operator==(const TPlannedStep&) const = default;
};

// The steps a run of Job takes when it goes through: the backup of each chosen processor that
// can be read back (WithBackup), then each chosen processor's phases; a restore ends with the
// version area written back (the controller's record phase).
std::vector<TPlannedStep> PlannedSteps(const TUpdateJob& Job, bool WithBackup, bool Restore);

// Counts an operation's steps and tells the operator of each phase change and advance.
class TStepReporter {
 public:
  explicit TStepReporter(TUpdateOperator& op) : FOperator(op) {}

  // The number of steps the operation will take; without one each step counts itself in.
  void Plan(std::size_t Steps) { FSteps = static_cast<std::uint32_t>(Steps); }
  // The next step begins at 0 of Total.
  void Begin(TImageTarget Processor, TProgressPhase Phase, TProgressUnit Unit, std::int64_t Total);
  // How far the step under way got; nothing before the first step began.
  void Advance(std::int64_t Done);

 private:
  void Tell();

  TUpdateOperator& FOperator;
  std::uint32_t FSteps = 0;
  std::optional<TProgressStep> FCurrent;
  TStopwatch FWatch;
};

}  // namespace digin
