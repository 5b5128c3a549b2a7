// A run's outcome claims only what the final version load shows: a version record that the
// module acknowledged but does not hold, a board version that cannot be read back, and a
// bundle record torn between its two writes, through the host alone; the next plan offers
// what the module does not hold. The window's and digin-cli's verdicts of the same runs are
// tests/ui/UpdateVerdictTest's.
#include "HostRunFixture.h"

namespace digin::test {
namespace {

class HostVerdictTest : public HostRunTest {
 protected:
  std::size_t Sent(std::uint8_t code, int subCommand = -1) const {
    std::size_t n = 0;
    for (const TSentReport& r : Library->Sent)
      if (r.Code() == code && (subCommand < 0 || r.SubCommand() == subCommand)) ++n;
    return n;
  }
  bool Offered(TImageTarget target) const { return Plan().Row(target).Preset(); }
};

TEST_F(HostVerdictTest, AVersionWriteTheModuleDoesNotApplyFailsItsProcessorAndIsOfferedAgain) {
  TOffer offer;
  offer.Bundle = "B002.01.000";
  offer.Dsp = "D002.01.000";
  WriteDatabase(offer, SmallImages());
  Start();
  TSimModuleConfig module = Module();
  module.Faults.IgnoredWrites = {{VersionAreaAddress(kDspRecordOffset), 48}};
  Plug(module);
  const TUpdateOutcome outcome = RunUpdate(Job({TImageTarget::Dsp}));

  EXPECT_EQ(VerdictText(outcome),
            "The update FAILED. Check log!\r"
            "DSP firmware update FAILED: written, but the module reports D001.00.000");
  EXPECT_EQ(RunLines().back(), "Update failed");
  EXPECT_EQ(outcome.Code, ufVersionNotApplied);
  EXPECT_EQ(outcome.FailedStep, TUpdateStep::FinalLoad);
  EXPECT_EQ(Host->Engine().FDeviceDspUpdateInfo.VersionStr(), "D001.00.000");
  Settle();
  EXPECT_TRUE(Offered(TImageTarget::Dsp));
}

TEST_F(HostVerdictTest, ABoardVersionUnreadInTheFinalLoadIsNoSuccess) {
  WriteDatabase(With(&TOffer::PwmdacController, "P002.01.000"), SmallImages());
  Start();
  Plug();
  // Once the steps have ended, the final load's controller version query goes unanswered:
  // its mode query comes first.
  bool armed = false;
  Recorder.CollectingData = false;  // the plug's countdown has ended
  Recorder.OnEvent = [&] {
    if (armed || !Recorder.CollectingData) return;
    armed = true;
    const auto queries = static_cast<unsigned>(Sent(dcPwmdacRelay, psQuery));
    Sim().Faults().NoAnswer.push_back({dcPwmdacRelay, queries + 2, psQuery, -1});
  };
  const TUpdateOutcome outcome = RunUpdate(Job({TImageTarget::PwmdacController}));
  Recorder.OnEvent = nullptr;

  ASSERT_TRUE(armed);
  EXPECT_EQ(VerdictText(outcome),
            "The update FAILED. Check log!\r"
            "PWMDAC controller firmware updated; its version could not be read back: reconnect "
            "to check");
  EXPECT_FALSE(outcome.Succeeded);
  EXPECT_EQ(outcome.Code, ufVersionUnread);
  EXPECT_EQ(BoardVersion(kPwmdacControllerVersionAddress), "P002.01.000");
}

// A stop between the bundle's two writes leaves the old text: the module reads as out of date,
// and the next update writes the whole record again. A record torn the other way (the text
// new, the short version old, as an earlier order left it) is out of date too.
TEST_F(HostVerdictTest, ATornBundleRecordIsOfferedAgainAndRewritten) {
  TOffer offer;
  offer.Bundle = "B002.01.000";
  offer.BundleShortVersion = 2;
  offer.Dsp = "D002.01.000";
  WriteDatabase(offer, SmallImages());
  Start();
  Plug();
  // Unplugged at the bundle's text write, the one after its short version.
  bool armed = false;
  Recorder.OnEvent = [&] {
    if (armed || !RunLogged("DSP firware update complete with no errors")) return;
    armed = true;
    Sim().Faults().UnplugAt.push_back(
        {dcWriteMemory, static_cast<unsigned>(Sent(dcWriteMemory)) + 2, -1, -1});
  };
  const TUpdateOutcome outcome = RunUpdate(Job({TImageTarget::Dsp}));
  Recorder.OnEvent = nullptr;
  ASSERT_TRUE(armed);
  EXPECT_EQ(outcome.Code, ufWriteVersion);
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
    const TPlan plan = Plan();
    EXPECT_TRUE(plan.BundleOutOfDate);
    EXPECT_TRUE(plan.Row(TImageTarget::Dsp).Preset());
    const TUpdateOutcome again = RunUpdate(Job({TImageTarget::Dsp}));
    EXPECT_TRUE(again.Succeeded) << VerdictText(again);
    EXPECT_EQ(Host->Engine().FDeviceDiginUpdateInfo.VersionStr(), "B002.01.000");
    EXPECT_EQ(Host->Engine().FDeviceDiginUpdateInfo.ShortVersion(), 2);
    Settle();
    EXPECT_FALSE(Offered(TImageTarget::Dsp));
  }
}

}  // namespace
}  // namespace digin::test
