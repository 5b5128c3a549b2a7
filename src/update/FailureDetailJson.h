// A failure's detail as data: one JSON object of the same keys wherever it is given (the
// run's outcome, the update history), each null where the failure did not tell it.
#pragma once

#include <string>

#include "update/UpdateOutcome.h"

namespace digin {

// {"text", "command", "mismatch", "file", "line", "reason"} as one line of JSON text.
std::string FailureDetailJsonText(const TFailureDetail& Detail);
// The same object for a detail known only as words (an old history record's).
std::string FailureDetailJsonText(const std::string& Text);

}  // namespace digin
