/*
 * Turns the engine's calls into plain fields that a test can assert on. The log and progress value
 * calls store first and run their hook last, so a hook already sees the new state.
 */
#include "support/RecordingOperator.h"

#include <algorithm>
#include <regex>

namespace digin::test {

std::string WithoutMsec(const std::string& line) {
  static const std::regex reading(R"(\(\d+ msec\))");
  return std::regex_replace(line, reading, "(%d msec)");
}

void TRecordingOperator::AddLogLine(const std::string& Text) {
  Lines.push_back(WithoutMsec(Text));
  if (OnLine) OnLine(Text);
}

void TRecordingOperator::PlaceProgress(TProgressRow Row) {
  this->Row = Row;
  Rows.push_back(Row);
}

void TRecordingOperator::SetProgressRange(std::int64_t Min, std::int64_t Max) {
  RangeMin = Min;
  RangeMax = Max;
}

void TRecordingOperator::SetProgressValue(std::int64_t Value) {
  if (KeepValues) Values.push_back(Value);
  // The count guards the first value, because LastValue starts at -1 without having been set.
  // Values 5, 9, 7, 8 set WentDown at 7, and it stays set.
  if (ValueCount > 0 && Value < LastValue) WentDown = true;
  ++ValueCount;
  LastValue = Value;
  if (OnProgressValue) OnProgressValue(Value);
}

void TRecordingOperator::ShowProgress(bool Visible) {
  this->Visible = Visible;
  if (Visible) ++TimesShown;
}

bool TRecordingOperator::StopRequested() {
  // Short-circuits: after the first true answer StopWhen is not asked again.
  FStopAsked = FStopAsked || (StopWhen && StopWhen());
  return FStopAsked;
}

std::vector<std::string> TRecordingOperator::LastLines(std::size_t n) const {
  // Clamping n keeps the start inside the vector: of 3 lines, n = 5 gives 3.
  return {Lines.end() - static_cast<std::ptrdiff_t>(std::min(n, Lines.size())), Lines.end()};
}

}  // namespace digin::test
