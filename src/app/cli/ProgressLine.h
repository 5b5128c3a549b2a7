// digin-cli's progress line: what a phase has done, built for the terminal's width. Narrow, it
// gives up its parts in a fixed order (the log line, the name's padding, the bar's graphic, the
// long step text, the step, then the name is cut) so that the figures always show and the line
// never wraps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "update/ProgressStep.h"

namespace digin::cli {

struct TProgressLineParts {
  std::string Name;         // "Controller", or the file a download fetches
  bool NameIsFile = false;  // cut from the front, so that the version stays
  double Fraction = 0;      // 0 to 1
  double Rate = 0;          // units per second; 0: none yet
  TProgressUnit Unit = TProgressUnit::Lines;
  double SecondsLeft = -1;  // < 0: not known
  // The run's step n of N (0: none told) and its phase ("verify"; empty: none).
  std::uint32_t Step = 0;
  std::uint32_t Steps = 0;
  std::string Phase;
  std::string LogLine;  // the current log line; only where there is room
  // A phase's summary: how long it took (" in 6.2 s"), after everything else; a summary has
  // no bar and no log line.
  std::string Took;
};

// "523 lines/s", "12 commands/s"; bytes as "47.7 kB/s" or "1.2 MB/s".
std::string RateText(double perSecond, TProgressUnit unit);

// The line for a terminal of `columns` columns: at most columns - 1 characters (a line that
// fills the last column wraps on some terminals).
std::string TerminalProgressLine(const TProgressLineParts& parts, std::size_t columns);
// The line without a terminal: no bar and no log line, at any length.
std::string PlainProgressLine(const TProgressLineParts& parts);

}  // namespace digin::cli
