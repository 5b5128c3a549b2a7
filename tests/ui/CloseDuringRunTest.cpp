// A close request during a run is refused with its notice, beside which "Stop and close"
// stops the run between two commands through the engine's stop request; the window closes
// once the run has ended.
#include "UpdateRunFixture.h"

namespace digin::test {
namespace {

using CloseDuringRunTest = UpdateRunTest;

TEST_F(CloseDuringRunTest, StopAndCloseEndsTheRunBetweenCommandsAndClosesTheWindow) {
  WriteDatabase(NewOffer(), SmallImages());
  StartForUpdate();
  Plug();
  Choose(false, true, true);
  EXPECT_FALSE(Form->bStopAndClose.Visible());
  bool asked = false;
  bool refused = false;
  bool offered = false;
  DuringRun = [&] {
    const std::optional<TProgressStep>& step = Form->Progress().Step;
    if (asked || !step || step->Processor != TImageTarget::Dsp ||
        step->Phase != TProgressPhase::Program)
      return;
    asked = true;
    refused = !Form->CloseQuery();
    offered = Form->lblNotice.Visible() && Form->lblNotice.Text() == kCloseWaitsNotice &&
              Form->bStopAndClose.Visible();
    EXPECT_TRUE(Form->bStopAndClose.Click());
    EXPECT_EQ(Display.CloseRequests, 0);  // not before the run has ended
  };
  RunUpdate();

  ASSERT_TRUE(asked);
  EXPECT_TRUE(refused);
  EXPECT_TRUE(offered);
  const TUpdateOutcome& outcome = *Form->LastOutcome();
  EXPECT_TRUE(outcome.Stopped);
  EXPECT_EQ(outcome.Processor(TImageTarget::Xmos).State, TProcessorState::Chosen);
  EXPECT_EQ(Count(kStopAndCloseLine), 1u);
  EXPECT_NE(VerdictInfo().find("Cause: stopped on the operator's request during the DSP's"),
            std::string::npos)
      << VerdictInfo();
  EXPECT_EQ(Display.CloseRequests, 1);
  EXPECT_FALSE(Form->bStopAndClose.Visible());
  EXPECT_FALSE(Form->lblNotice.Visible());
}

}  // namespace
}  // namespace digin::test
