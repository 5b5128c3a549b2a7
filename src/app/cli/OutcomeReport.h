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

}  // namespace digin::cli
