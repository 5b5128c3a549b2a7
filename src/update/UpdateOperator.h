// How the update engine reaches the operator: the window model, digin-cli and tests without
// a display implement it.
#pragma once

#include <cstdint>
#include <string>

#include "update/Processors.h"
#include "update/ProgressStep.h"

namespace digin {

class TUpdateOperator {
 public:
  virtual ~TUpdateOperator() = default;
  // One line for the operation log and the log view.
  virtual void AddLogLine(const std::string& Text) = 0;
  // The progress bar: its row, its range (announced before the work), its value and whether
  // it shows. An export sets the value after every byte: a view repaints at its own pace.
  virtual void PlaceProgress(TProgressRow Row) = 0;
  virtual void SetProgressRange(std::int64_t Min, std::int64_t Max) = 0;
  virtual void SetProgressValue(std::int64_t Value) = 0;
  virtual void ShowProgress(bool Visible) = 0;
  // The named step under way: at every phase change and as it advances, beside the bar's
  // calls above, which go on as before for an operator that renders only the bar.
  virtual void StepProgress(const TProgressStep& Step) { (void)Step; }
  // A processor now holds the version it was given (its version record written).
  virtual void ProcessorUpdated(TImageTarget Target, const std::string& Version) {
    (void)Target;
    (void)Version;
  }
  // The run's result text changed (a line was appended).
  virtual void ResultTextChanged(const std::string& Text) { (void)Text; }
  // True once the operator asked to stop (digin-cli on Ctrl-C). Looked at between commands.
  virtual bool StopRequested() { return false; }
};

}  // namespace digin
