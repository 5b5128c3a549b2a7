// The fault matrix's rows through the window, whose verdict dialog presents each run's outcome,
// and digin-cli's data and exit code for the same outcome: they name the processor, the step,
// the failure and what went wrong. What each row leaves in the module is the host's
// (tests/host/UpdateFaultTest).
#include <gtest/gtest.h>

#include "OutcomeReport.h"
#include "UpdateRunFixture.h"
#include "host/RunFaultTable.h"

namespace digin::test {
namespace {

// What the outcome of a row names: the processor whose failure ends the run (none for the
// bundle version), the step, and digin-cli's exit code.
struct TNamedFailure {
  const char* Processor;
  const char* Step;
  cli::TExitCode Exit = cli::TExitCode::Failed;
};

TNamedFailure NamedFailure(const TRunFault& c) {
  if (c.File == TFileFault::Missing) return {"dsp", "gathering", cli::TExitCode::DownloadFailed};
  if (c.File == TFileFault::Damaged) return {"xmos", "image-check", cli::TExitCode::ImageRefused};
  if (c.ResultLine == kBootloaderFailed) return {"controller", "bootloader"};
  if (c.ResultLine == kBoardPrepare) return {"pwmdac-controller", "pwmdac-prepare"};
  switch (c.Interrupted) {
    case TTarget::Controller:
      return {"controller", "controller"};
    case TTarget::Dsp:
      return {"dsp", "dsp"};
    case TTarget::Xmos:
      return {"xmos", "xmos"};
    case TTarget::Bundle:
      return {nullptr, "bundle-version"};
    case TTarget::PwmdacController:
      return {"pwmdac-controller", "pwmdac-controller"};
    case TTarget::PwmdacDsp:
      return {"pwmdac-dsp", "pwmdac-dsp"};
    case TTarget::None:
      break;
  }
  return {nullptr, "none"};
}

class UpdateFaultVerdictTest : public UpdateRunTest,
                               public ::testing::WithParamInterface<TRunFault> {
 protected:
  void SetUp() override {
    UpdateRunTest::SetUp();
    UseFaultTiming(Timing);
  }
};

TEST_P(UpdateFaultVerdictTest, TheFailureDialogAndDiginCliPresentTheRunsOutcome) {
  const TRunFault& c = GetParam();
  const TOffer offer = NewOffer();
  WriteDatabase(offer, SmallImages());
  StartForUpdate();
  Plug(FaultyModule(c, Module()));
  Choose(true, true, true, true, true);
  SpoilImageFile(c.File, DatabaseFolder(), offer);
  Library->Fault = c.Fault;
  RunUpdate();

  // The failure text, then the result text, whose last line names the failure.
  const std::string text = RunVerdictInfo();
  EXPECT_EQ(Display.Dialogs.back().Caption, "Error");
  EXPECT_EQ(Display.Dialogs.back().Title, "Firmware update");
  EXPECT_EQ(text.substr(0, text.find('\r') + 1), "The update FAILED. Check log!\r");
  EXPECT_EQ(text.substr(text.rfind('\r') + 1), c.ResultLine);
  EXPECT_EQ(RunLines().back(), "Update failed");

  ASSERT_TRUE(Form->LastOutcome());
  const TUpdateOutcome& outcome = *Form->LastOutcome();
  EXPECT_EQ(text, VerdictText(outcome));
  const TNamedFailure named = NamedFailure(c);
  const cli::TJson json = cli::OutcomeJson(outcome);
  EXPECT_FALSE(json["succeeded"]);
  EXPECT_EQ(json["failure"]["processor"],
            named.Processor ? cli::TJson(named.Processor) : cli::TJson(nullptr));
  EXPECT_EQ(json["failure"]["step"], named.Step);
  EXPECT_EQ(json["failure"]["code"], UpdateResultName(outcome.Code));
  EXPECT_EQ(cli::ExitCodeOf(outcome), named.Exit);
  if (named.Processor) {
    for (const cli::TJson& p : json["processors"]) {
      if (p["processor"] == named.Processor) {
        EXPECT_EQ(p["state"], "failed");
      }
    }
  }
  // The progress bar is gone once the run has ended where its fault struck.
  EXPECT_FALSE(Form->pbUpdate.Visible());
}

INSTANTIATE_TEST_SUITE_P(Steps, UpdateFaultVerdictTest, ::testing::ValuesIn(FaultTable()),
                         [](const auto& info) { return info.param.Name; });

}  // namespace
}  // namespace digin::test
