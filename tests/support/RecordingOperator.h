// An operator without a display that keeps what the update engine told it: the log lines, the
// result text and the progress bar's story, and that a test can have ask for a stop or act at
// a given line or progress value.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "update/UpdateOperator.h"

namespace digin::test {

// Stopwatch readings vary: "Erase complete (12 msec)" reads as "Erase complete (%d msec)".
std::string WithoutMsec(const std::string& line);

class TRecordingOperator : public TUpdateOperator {
 public:
  void AddLogLine(const std::string& Text) override;
  void PlaceProgress(TProgressRow Row) override;
  void SetProgressRange(std::int64_t Min, std::int64_t Max) override;
  void SetProgressValue(std::int64_t Value) override;
  void ShowProgress(bool Visible) override;
  void ResultTextChanged(const std::string& Text) override { ResultText = Text; }
  // Once asked, the stop stays asked for.
  bool StopRequested() override;

  // The log lines with their stopwatch readings as "%d"; the last n of them.
  std::vector<std::string> Lines;
  std::vector<std::string> LastLines(std::size_t n) const;

  std::optional<TProgressRow> Row;  // the last row placed
  std::vector<TProgressRow> Rows;   // every row placed, in order
  std::int64_t RangeMin = -1;
  std::int64_t RangeMax = -1;
  // Every value set, in order, unless KeepValues is off (an export sets one a byte); their
  // count, the last one and whether they ever went down in any case.
  bool KeepValues = true;
  std::vector<std::int64_t> Values;
  std::int64_t ValueCount = 0;
  std::int64_t LastValue = -1;
  bool WentDown = false;
  bool Visible = false;
  int TimesShown = 0;
  std::string ResultText;

  // Hooks: asked for a stop between commands; told of each raw line and progress value.
  std::function<bool()> StopWhen;
  std::function<void(const std::string&)> OnLine;
  std::function<void(std::int64_t)> OnProgressValue;

 private:
  bool FStopAsked = false;
};

}  // namespace digin::test
