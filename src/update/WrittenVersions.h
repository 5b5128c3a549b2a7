// A run's verdict claims only what the module shows: after the run its versions are loaded
// once more, and every version record the run wrote must read back as it was written.
#pragma once

#include "update/EngineState.h"
#include "update/UpdateContext.h"
#include "update/UpdateOutcome.h"
#include "update/VersionAreaAccess.h"

namespace digin {

// A processor's line in the run's result text when it was updated ("DSP firmware updated to:
// " and its version) and when it failed (that prefix and the failure's words).
const char* UpdatedLine(TImageTarget Target);
const char* FailedLine(TImageTarget Target);

// The log line's start when the bundle's version is left as it was; why follows.
inline constexpr const char* kBundleHeldBackLine = "Update bundle version left as it was: ";

// Whether the run may write the bundle's version: only when every processor of the module
// holds the version offered beside that bundle once the run has ended — updated in it,
// chosen for the board's steps that follow the bundle, or holding it already. Empty when it
// may; else why not ("the DSP holds D001.00.000, the database offers D001.02.000").
std::string BundleHeldBack(const TUpdateJob& Job, const TEngineState& Module,
                           const TUpdateOutcome& Outcome);

// Checks the final load (Module, with what of it was read) against what the run wrote. An
// updated processor whose record reads otherwise fails with ufVersionNotApplied ("written,
// but the module reports VERSION" or "nothing"); one whose record could not be read, with
// ufVersionUnread ("updated; its version could not be read back: reconnect to check"). The
// bundle's record, when written, likewise as the run's failure. Each such processor's line
// in the result text says so in place of its "updated to".
void ConfirmWrittenVersions(TUpdateOutcome& Outcome, const TUpdateJob& Job,
                            const TEngineState& Module, const TVersionReads& Reads);

}  // namespace digin
