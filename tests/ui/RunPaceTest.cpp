// A dialog asked for in the middle of a run (a click on Info) neither holds the run nor
// changes it: the run sends the same commands and writes the same lines as without it.
#include "UpdateRunFixture.h"

namespace digin::test {
namespace {

using RunPaceTest = UpdateRunTest;

TEST_F(RunPaceTest, AClickOnInfoMidRunKeepsTheRunsPace) {
  struct TRun {
    std::size_t Commands = 0;
    std::vector<std::string> Lines;
    std::size_t DuringClick = 0;  // commands sent while the click was handled
    bool Clicked = false;
  };
  TRun runs[2];
  for (int withClick = 0; withClick < 2; ++withClick) {
    SCOPED_TRACE(withClick ? "with a click on Info" : "without");
    if (withClick) Restart();
    WriteDatabase(NewOffer(), SmallImages());
    StartForUpdate();
    Plug();
    Choose(false, true, true);
    TRun& run = runs[withClick];
    bool asked = false;
    DuringRun = [&] {
      const std::optional<TProgressStep>& step = Form->Progress().Step;
      if (!withClick || asked || !step || step->Processor != TImageTarget::Dsp) return;
      asked = true;
      const std::size_t before = Library->Sent.size();
      run.Clicked = Form->bInfoUpdate.Click();
      run.DuringClick = Library->Sent.size() - before;
    };
    RunUpdate();
    DuringRun = nullptr;
    run.Commands = Library->Sent.size() - SentAtClick;
    run.Lines = RunLines();
    if (withClick) {
      EXPECT_TRUE(asked);
    }
  }
  EXPECT_FALSE(runs[1].Clicked);  // blocked: its dialog's loop would hold the run's wait
  EXPECT_EQ(runs[1].DuringClick, 0u);
  EXPECT_EQ(runs[1].Commands, runs[0].Commands);
  EXPECT_EQ(runs[1].Lines, runs[0].Lines);
  EXPECT_EQ(Display.Dialogs.size(), DialogsAtClick + 1);  // the verdict alone
}

}  // namespace
}  // namespace digin::test
