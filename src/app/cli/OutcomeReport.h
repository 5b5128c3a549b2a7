// An update run's or a restore's outcome as digin-cli gives it: data for --json, lines for
// people, and the exit code, which follows from the outcome alone.
#pragma once

#include <string>

#include "CliSession.h"
#include "ExitCodes.h"
#include "update/UpdateOutcome.h"

namespace digin::cli {

TJson OutcomeJson(const TUpdateOutcome& Outcome);
// The run's failure (code, text, step, processor, detail); null when it had none.
TJson FailureJson(const TUpdateOutcome& Outcome);
// One line for each chosen processor, and the failure with its detail.
std::string OutcomeText(const TUpdateOutcome& Outcome);
TExitCode ExitCodeOf(const TUpdateOutcome& Outcome);
// What a failed run leaves, as its verdict ends: the versions the module reports now (from
// ModuleJson), or that it is gone, and what to do next (`next`: the command that mends it).
std::string LeftText(const TJson& Module, bool Gone, bool NothingSent, const std::string& Next);
// No processor was written to: the run ended while gathering or checking its images.
bool NothingSent(const TUpdateOutcome& Outcome);

}  // namespace digin::cli
