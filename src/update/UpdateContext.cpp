/*
 * Gathers why a step failed while a sequence runs. BeginStep clears the detail and marks the
 * failed-command count, the Note methods add findings, and Fail completes them, so BeginStep must
 * come first. The stop flag outlives the steps.
 */
#include "update/UpdateContext.h"

namespace digin {

bool TUpdateContext::StopRequested() {
  if (!Operator.StopRequested()) return false;
  if (!FStopLogged) {
    FStopLogged = true;
    Log("Stopped by the operator");
  }
  return true;
}

void TUpdateContext::AppendResultText(const std::string& line) {
  digin::AppendResultText(State.ResultText, line);
  Operator.ResultTextChanged(State.ResultText);
}

void TUpdateContext::BeginStep() {
  FFailure = {};
  FFailedCommandsAtStep = FailedCommandCount();
}

bool TUpdateContext::Fail(TUpdateResult Code) {
  State.FLastUpdateResult = Code;
  // Only a command that failed since BeginStep is blamed; it replaces one set by NoteCommand. An
  // older failure leaves the count equal and is ignored.
  if (FailedCommandCount() > FFailedCommandsAtStep) {
    if (const TFailedCommand* command = LastFailedCommand()) FFailure.Command = *command;
  }
  if (FStopLogged && FFailure.Reason.empty()) FFailure.Reason = "stopped by the operator";
  return false;
}

void TUpdateContext::NoteMismatch(std::uint32_t Address, std::uint8_t ModuleByte,
                                  std::uint8_t ImageByte) {
  FFailure.MismatchAddress = Address;
  FFailure.ModuleByte = ModuleByte;
  FFailure.ImageByte = ImageByte;
}

void TUpdateContext::NoteRecord(const std::string& File, std::uint32_t Line,
                                const std::string& Reason) {
  FFailure.File = File;
  FFailure.Line = Line;
  if (!Reason.empty()) FFailure.Reason = Reason;
}

}  // namespace digin
