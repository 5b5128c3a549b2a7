// The verdict's dialog of an update run, made from its outcome: a success as it always read; a
// failure as an error that says, after the run's own lines, what each chosen processor now
// holds, what failed in plain words, what to do next and where the operation log lies.
#pragma once

#include <string>

#include "ui/model/MessageDialog.h"
#include "update/UpdateOutcome.h"

namespace digin {

// The operator's next step after a failed run.
inline constexpr const char* kVerdictNextStep =
    "Keep the module connected and press Update! again: it offers what is missing";
// The start of the verdict's line that names the operation log; its path follows.
inline constexpr const char* kVerdictLogLine = "Operation log: ";

struct TVerdictView {
  std::string Caption;
  std::string Title;
  std::string Info;
  TMessageKind Kind = TMessageKind::Information;
};

// ModuleLost: the module was gone when the run ended (or a command found none). LogPath:
// the operation log's file, empty when none is written.
TVerdictView MakeVerdictView(const TUpdateOutcome& Outcome, bool ModuleLost,
                             const std::string& LogPath);
// What failed, in words: "program failure in the DSP's programming: write memory ...".
std::string FailureCause(const TUpdateOutcome& Outcome, bool ModuleLost);

}  // namespace digin
