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

}  // namespace digin
