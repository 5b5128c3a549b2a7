// A run's verdict claims only what the final version load shows: a version record that the
// module acknowledged but does not hold, a board version that cannot be read back, and a
// bundle record torn between its two writes, each through the run and digin-cli's verdict.
#include "UpdateRunFixture.h"
#include "app/cli/OutcomeReport.h"

namespace digin::test {
namespace {

const std::string kFailed = "Error | Firmware update | The update FAILED. Check log!\r";

class UpdateVerdictTest : public UpdateRunTest {
 protected:
  std::size_t Sent(std::uint8_t code, int subCommand = -1) const {
    std::size_t n = 0;
    for (const TSentReport& r : Library->Sent)
      if (r.Code() == code && (subCommand < 0 || r.SubCommand() == subCommand)) ++n;
    return n;
  }
  const cli::TJson* Processor(const cli::TJson& json, const char* name) {
    for (const cli::TJson& p : json["processors"])
      if (p["processor"] == name) return &p;
    return nullptr;
  }
};

TEST_F(UpdateVerdictTest, AVersionWriteTheModuleDoesNotApplyFailsItsProcessorAndIsOfferedAgain) {
  TOffer offer;
  offer.Bundle = "B002.01.000";
  offer.Dsp = "D002.01.000";
  WriteDatabase(offer, SmallImages());
  StartForUpdate();
  TSimModuleConfig module = Module();
  module.Faults.IgnoredWrites = {{VersionAreaAddress(kDspRecordOffset), 48}};
  Plug(module);
  Choose(false, true, false);
  RunUpdate();

  EXPECT_EQ(Verdict(), kFailed +
                           "DSP firmware update FAILED: written, but the module reports "
                           "D001.00.000");
  EXPECT_EQ(RunLines().back(), "Update failed");
  const TUpdateOutcome& outcome = *Form->LastOutcome();
  EXPECT_EQ(outcome.Code, ufVersionNotApplied);
  EXPECT_EQ(outcome.FailedStep, TUpdateStep::FinalLoad);
  const cli::TJson json = cli::OutcomeJson(outcome);
  EXPECT_EQ(json["failure"]["processor"], "dsp");
  EXPECT_EQ(json["failure"]["code"], "version-not-applied");
  EXPECT_EQ((*Processor(json, "dsp"))["module_reports"], "D001.00.000");
  EXPECT_EQ(cli::ExitCodeOf(outcome), cli::TExitCode::Failed);
  EXPECT_NE(cli::OutcomeText(outcome).find("written, but the module reports D001.00.000"),
            std::string::npos);
  // The next update offers the DSP again.
  Settle();
  EXPECT_TRUE(Form->cbDspInstall.IsChecked());
}

TEST_F(UpdateVerdictTest, ABoardVersionUnreadInTheFinalLoadIsNoSuccess) {
  WriteDatabase(With(&TOffer::PwmdacController, "P002.01.000"), SmallImages());
  StartForUpdate();
  Plug();
  Choose(false, false, false, true, false);
  // Once the steps have ended, the final load's controller version query goes unanswered:
  // its mode query comes first.
  bool armed = false;
  DuringRun = [&] {
    if (armed || Form->lblDeviceStatus.Text() != "collecting data...") return;
    armed = true;
    const auto queries = static_cast<unsigned>(Sent(dcPwmdacRelay, psQuery));
    Sim().Faults().NoAnswer.push_back({dcPwmdacRelay, queries + 2, psQuery, -1});
  };
  RunUpdate();

  ASSERT_TRUE(armed);
  EXPECT_EQ(Verdict(), kFailed +
                           "PWMDAC controller firmware updated; its version could not be read "
                           "back: reconnect to check");
  const TUpdateOutcome& outcome = *Form->LastOutcome();
  EXPECT_FALSE(outcome.Succeeded);
  EXPECT_EQ(outcome.Code, ufVersionUnread);
  EXPECT_EQ(cli::ExitCodeOf(outcome), cli::TExitCode::Failed);
  EXPECT_NE(cli::OutcomeText(outcome).find(
                "pwmdac-controller: updated; its version could not be read back: reconnect"),
            std::string::npos);
  EXPECT_EQ(BoardVersion(kPwmdacControllerVersionAddress), "P002.01.000");
}

// A stop between the bundle's two writes leaves the old text: the module reads as out of date,
// and the next update writes the whole record again. A record torn the other way (the text
// new, the short version old, as an earlier order left it) is out of date too.
TEST_F(UpdateVerdictTest, ATornBundleRecordIsOfferedAgainAndRewritten) {
  TOffer offer;
  offer.Bundle = "B002.01.000";
  offer.BundleShortVersion = 2;
  offer.Dsp = "D002.01.000";
  WriteDatabase(offer, SmallImages());
  StartForUpdate();
  Plug();
  Choose(false, true, false);
  // Unplugged at the bundle's text write, the one after its short version.
  bool armed = false;
  DuringRun = [&] {
    if (armed || !RunLogged("DSP firware update complete with no errors")) return;
    armed = true;
    Sim().Faults().UnplugAt.push_back(
        {dcWriteMemory, static_cast<unsigned>(Sent(dcWriteMemory)) + 2, -1, -1});
  };
  RunUpdate();
  ASSERT_TRUE(armed);
  EXPECT_EQ(Form->LastOutcome()->Code, ufWriteVersion);
  EXPECT_EQ(Sim().Peek(kController, VersionAreaAddress(kShortVersionOffset), 1),
            std::vector<std::uint8_t>{2});

  // The torn record: the old text with the new short version.
  TSimModuleConfig torn = Module();
  torn.BundleShortVersion = 2;
  torn.Dsp.Version = "D002.01.000";
  TSimModuleConfig tornOtherWay = Module();
  tornOtherWay.BundleVersion = "B002.01.000";
  tornOtherWay.BundleShortVersion = 1;
  tornOtherWay.Dsp.Version = "D002.01.000";
  Plug();  // the unplugged module's detach is taken before the next one comes
  for (const TSimModuleConfig& module : {torn, tornOtherWay}) {
    SCOPED_TRACE(module.BundleVersion);
    Plug(module);
    Settle();
    EXPECT_TRUE(Form->cbDspInstall.IsChecked());
    EXPECT_TRUE(Form->bUpdate.IsEnabled());
    RunUpdate();
    EXPECT_TRUE(Verdict().starts_with("Information | Firmware update | The update completed"))
        << Verdict();
    EXPECT_EQ(Form->Engine().FDeviceDiginUpdateInfo.VersionStr(), "B002.01.000");
    EXPECT_EQ(Form->Engine().FDeviceDiginUpdateInfo.ShortVersion(), 2);
    Settle();
    EXPECT_FALSE(Form->cbDspInstall.IsChecked());
  }
}

}  // namespace
}  // namespace digin::test
