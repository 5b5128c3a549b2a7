// What update --all shows of its modules: the live table on a terminal (a row per module),
// each module's verdict and the summary at the end, the --json entry of each module, and the
// one exit code of them all.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "CliSession.h"
#include "ExitCodes.h"
#include "WorkerProcess.h"

namespace digin::cli {

// One module of the run and its worker as the parent knows them.
struct TFleetModule {
  std::string Serial;
  std::string Model;
  // What the worker's progress stream said last.
  std::string Processor;  // the phase's processor; empty between phases
  std::optional<int> Percent;
  std::optional<long> SecondsLeft;
  std::string Step;    // the last log line
  std::string Report;  // the verb's result for people

  bool Ended = false;
  TExitCode Code = TExitCode::Failed;
  std::string Reason;  // why the module failed when its worker could not say it (crash, silence)
  TJson Result;        // the worker's --json result; null when it gave none
  std::optional<TWorkerEnd> End;
};

// The table's heading and a row per module, '\n' between them.
std::string FleetTable(const std::vector<TFleetModule>& modules);
// The module's verdict for standard output: a line with its serial number, model and what
// became of it, then the worker's own result lines, indented.
std::string FleetVerdict(const TFleetModule& module);
// "4 modules: 3 succeeded, 1 failed: DGN20003 (failed)".
std::string FleetSummary(const std::vector<TFleetModule>& modules);
// 0 when every module succeeded; else the kind of failure the failed modules share, or
// SeveralFailures when they differ.
TExitCode FleetExitCode(const std::vector<TFleetModule>& modules);
TJson FleetModuleJson(const TFleetModule& module);

}  // namespace digin::cli
