// A module's verdict of update --all from what its worker left: a stopped worker's result
// names no error (null), and the verdict still says what became of the module.
#include <gtest/gtest.h>

#include "FleetReport.h"

namespace digin::test {
namespace {

TEST(FleetVerdictTest, AWorkerStoppedBeforeItsReportGivesItsVerdict) {
  struct TCase {
    const char* Name;
    cli::TJson Error;
    const char* Said;  // in the verdict's details; empty: none
  };
  const TCase cases[] = {
      {"stopped, no error", nullptr, ""},
      {"failed with its error", "the module did not answer", "    the module did not answer\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    cli::TFleetModule module;
    module.Serial = "DGN20001";
    module.Model = "Rundamer";
    module.Ended = true;
    module.Code = cli::TExitCode::Stopped;
    module.Result = cli::TJson{{"schema", 1}, {"error", c.Error}};
    std::string verdict;
    ASSERT_NO_THROW(verdict = cli::FleetVerdict(module));
    EXPECT_TRUE(verdict.starts_with("DGN20001")) << verdict;
    if (*c.Said) {
      EXPECT_NE(verdict.find(c.Said), std::string::npos) << verdict;
    }
  }
}

}  // namespace
}  // namespace digin::test
