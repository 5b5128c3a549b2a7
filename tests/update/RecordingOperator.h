// An operator without a display that keeps everything the update engine told it, and that
// tests can have ask for a stop or act at a given line or progress value.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "update/UpdateOperator.h"

namespace digin::test {

// Stopwatch readings vary: "Erase complete (12 msec)" reads as "Erase complete (%d msec)".
inline std::string WithoutMsec(const std::string& line) {
  static const std::regex reading(R"(\(\d+ msec\))");
  return std::regex_replace(line, reading, "(%d msec)");
}

class TRecordingOperator : public TUpdateOperator {
 public:
  void AddLogLine(const std::string& Text) override {
    Lines.push_back(WithoutMsec(Text));
    if (OnLine) OnLine(Text);
  }
  void PlaceProgress(TProgressRow Row) override { this->Row = Row; }
  void SetProgressRange(std::int64_t Min, std::int64_t Max) override {
    RangeMin = Min;
    RangeMax = Max;
  }
  void SetProgressValue(std::int64_t Value) override {
    Values.push_back(Value);
    if (OnProgressValue) OnProgressValue(Value);
  }
  void ShowProgress(bool Visible) override {
    this->Visible = Visible;
    if (Visible) ++TimesShown;
  }
  void ResultTextChanged(const std::string& Text) override { ResultText = Text; }
  // Once asked, the stop stays asked for.
  bool StopRequested() override {
    FStopAsked = FStopAsked || (StopWhen && StopWhen());
    return FStopAsked;
  }

  // The log lines with their stopwatch readings as "%d"; the last n of them.
  std::vector<std::string> Lines;
  std::vector<std::string> LastLines(std::size_t n) const {
    return {Lines.end() - static_cast<std::ptrdiff_t>(std::min(n, Lines.size())), Lines.end()};
  }

  std::optional<TProgressRow> Row;
  std::int64_t RangeMin = -1;
  std::int64_t RangeMax = -1;
  std::vector<std::int64_t> Values;  // every value set, in order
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
