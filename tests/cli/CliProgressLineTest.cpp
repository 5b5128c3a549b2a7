// The progress line for each terminal width: the figures always whole, nothing past the last
// column but one, the parts given up in their order; and each step's rate in its own unit.
#include <gtest/gtest.h>

#include "ProgressLine.h"
#include "platform/Text.h"

namespace digin::test {
namespace {

using cli::TProgressLineParts;

TProgressLineParts Dsp() {
  return {"DSP", false, 0.45, 523,      TProgressUnit::Lines,
          12,    4,     14,   "verify", "DSP verify of \"DIGIN DSP D001.00.002.hex\"",
          ""};
}
TProgressLineParts Board() {
  return {"PWM DAC controller", false,     0.45, 47705, TProgressUnit::Bytes, 754, 11, 14,
          "version record",     "Writing", ""};
}
// A phase's end as a terminal shows it: no bar, how long it took last.
TProgressLineParts Summary(TProgressLineParts parts) {
  parts.Took = " in 6.2 s";
  return parts;
}
TProgressLineParts Download() {
  return {"DIGIN DSP D001.00.002.hex",
          true,
          0.5,
          1.5e6,
          TProgressUnit::Bytes,
          3,
          0,
          0,
          "download",
          "",
          ""};
}

TEST(CliProgressLine, IsBuiltForTheTerminalsWidth) {
  struct TCase {
    TProgressLineParts Parts;
    std::size_t Columns;
    const char* Line;
  };
  const TCase cases[] = {
      {Dsp(), 120,
       "DSP               [##########--------------]  45%  523 lines/s  0:12 left  step 4 of 14: "
       "verify  DSP verify of \"DIGIN D"},
      // Too narrow for the name's column: the bar narrows, the log line goes first.
      {Dsp(), 80, "DSP [########-----------]  45%  523 lines/s  0:12 left  step 4 of 14: verify"},
      // The bar's graphic goes before the time left would.
      {Dsp(), 60, "DSP  45%  523 lines/s  0:12 left  step 4 of 14: verify"},
      {Dsp(), 50, "DSP  45%  523 lines/s  0:12 left  4/14 verify"},
      {Dsp(), 40, "DSP  45%  523 lines/s  0:12 left"},
      {Board(), 80,
       "PWM DAC controller  45%  47.7 kB/s  12:34 left  step 11 of 14: version record"},
      {Board(), 40, "PWM DAC co.  45%  47.7 kB/s  12:34 left"},
      // A file keeps its version when it is cut.
      {Download(), 80,
       "DIGIN DSP D001.00.002.hex [######------]  50%  1.5 MB/s  0:03 left  download"},
      {Download(), 40, "...00.002.hex  50%  1.5 MB/s  0:03 left"},
      {Summary(Dsp()), 120,
       "DSP                45%  523 lines/s  0:12 left  step 4 of 14: verify in 6.2 s"},
      {Summary(Board()), 70, "PWM DAC controller  45%  47.7 kB/s  12:34 left in 6.2 s"},
  };
  for (const TCase& c : cases) {
    const std::string line = cli::TerminalProgressLine(c.Parts, c.Columns);
    EXPECT_EQ(line, c.Line) << c.Columns;
    EXPECT_LT(CharCount(line), c.Columns) << line;
  }
  // At every width a line stays within it and keeps its figures.
  for (const TProgressLineParts& parts :
       {Dsp(), Board(), Download(), Summary(Dsp()), Summary(Board()), Summary(Download())}) {
    const std::string figures[] = {cli::RateText(parts.Rate, parts.Unit), " left", "%", parts.Took};
    for (std::size_t columns = 40; columns <= 160; ++columns) {
      const std::string line = cli::TerminalProgressLine(parts, columns);
      EXPECT_LT(CharCount(line), columns) << line;
      for (const std::string& figure : figures)
        EXPECT_NE(line.find(figure), std::string::npos) << columns << ": " << line;
    }
  }
}

TEST(CliProgressLine, TheRateIsInTheStepsUnit) {
  const std::tuple<double, TProgressUnit, const char*> cases[] = {
      {523, TProgressUnit::Lines, "523 lines/s"}, {12, TProgressUnit::Commands, "12 commands/s"},
      {1, TProgressUnit::Records, "1 records/s"}, {47705, TProgressUnit::Bytes, "47.7 kB/s"},
      {870, TProgressUnit::Bytes, "0.9 kB/s"},    {1.24e6, TProgressUnit::Bytes, "1.2 MB/s"},
  };
  for (const auto& [rate, unit, text] : cases) EXPECT_EQ(cli::RateText(rate, unit), text);
  // The line without a terminal: no bar, the whole step.
  EXPECT_EQ(cli::PlainProgressLine(Board()),
            "PWM DAC controller  45%  47.7 kB/s  12:34 left  step 11 of 14: version record");
}

}  // namespace
}  // namespace digin::test
