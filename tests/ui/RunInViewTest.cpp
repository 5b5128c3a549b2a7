// What the window shows during a run: the offered versions stay in view, each processor's new
// version shows once it is written, the panel's title follows the module's mode, the status
// line names the run's step; a module pulled in the middle is said to be lost at once, and
// the status line never claims to collect data from it behind the verdict.
#include "UpdateRunFixture.h"
#include "ui/model/VerdictView.h"

namespace digin::test {
namespace {

class RunInViewTest : public UpdateRunTest {
 protected:
  bool Seen(const std::string& text) const {
    return std::find(StatusTexts.begin(), StatusTexts.end(), text) != StatusTexts.end();
  }
};

TEST_F(RunInViewTest, TheRunKeepsTheOfferInViewAndShowsEachNewVersion) {
  WriteDatabase(NewOffer(), SmallImages());
  StartForUpdate();
  Plug();
  Choose(true, true, false);
  bool offerGone = false;
  bool stepShown = false;
  std::string controllerDuringRun, dspDuringRun;
  DuringRun = [&] {
    if (!Form->UpdateStarted()) return;
    offerGone = offerGone || Form->LblRemoteDbController.Text() != "C002.01.000" ||
                Form->LblRemoteDbDSP.Text() != "D002.01.000";
    stepShown = stepShown || Form->lblDeviceStatus.Text().starts_with("update in progress: step ");
    const auto seen = [&](const TLabel& label, std::string& out) {
      if (label.Text().ends_with("002.01.000") && label.Color() == kColorLimeGreen)
        out = label.Text();
    };
    seen(Form->LblAttachedController, controllerDuringRun);
    seen(Form->LblAttachedDSP, dspDuringRun);
  };
  RunUpdate();

  EXPECT_FALSE(offerGone);
  EXPECT_TRUE(stepShown) << ::testing::PrintToString(StatusTexts);
  EXPECT_EQ(controllerDuringRun, "C002.01.000");
  EXPECT_EQ(dspDuringRun, "D002.01.000");
  // The controller's restarts detach the module: none of them is a loss.
  EXPECT_FALSE(Seen(kModuleLostStatus));
  // Back in its application, the panel is the application's again.
  EXPECT_EQ(Form->gbAttachedDevice.Text(), "Attached device firmware versions");
}

TEST_F(RunInViewTest, AModulePulledMidRunIsLostAtOnceAndBehindTheVerdict) {
  WriteDatabase(NewOffer(), SmallImages());
  StartForUpdate();
  Plug();
  Choose(false, true, false);
  Library->Fault = Unplugged(At(dcWriteMemory, 0x10030, kFlash));
  std::string statusAtLoss;
  bool collectingAfterLoss = false;
  DuringRun = [&] {
    if (Form->DeviceAttached()) return;
    if (statusAtLoss.empty()) statusAtLoss = Form->lblDeviceStatus.Text();
    collectingAfterLoss =
        collectingAfterLoss || Form->lblDeviceStatus.Text() == "collecting data...";
  };
  RunUpdate();

  EXPECT_EQ(statusAtLoss, kModuleLostStatus);
  EXPECT_FALSE(collectingAfterLoss) << ::testing::PrintToString(StatusTexts);
  EXPECT_EQ(Form->lblDeviceStatus.Text(), kModuleLostStatus);
  EXPECT_FALSE(Form->pbCollectData.Visible());
  EXPECT_NE(VerdictInfo().find("\rCause: the module was lost during the DSP's programming"),
            std::string::npos)
      << VerdictInfo();
  EXPECT_NE(VerdictInfo().find(std::string("\r") + kVerdictNextStep), std::string::npos);

  // The countdown behind the verdict finds no module; back, it is followed as any module.
  AwaitVersionLoad();
  EXPECT_EQ(Form->lblDeviceStatus.Text(), kModuleLostStatus);
  Library->Fault.reset();
  Plug(Module());
  EXPECT_NE(Form->lblDeviceStatus.Text(), kModuleLostStatus);
}

}  // namespace
}  // namespace digin::test
