// The run's named steps as a front end hears them: each processor's phases in the order the
// run takes them, numbered 1 to N with N known from the start, each ending at its total, and a
// time left that is unknown at first and never negative.
#include <gtest/gtest.h>

#include "UpdateRunFixture.h"

namespace digin::test {
namespace {

const std::string kSuccess = "Information | Firmware update | The update completed successfully\r";

struct TStepObserver : THostObserver {
  std::vector<TProgressStep> Steps;
  void Progress(const THostProgress& Progress) override {
    if (Progress.Step) Steps.push_back(*Progress.Step);
  }
};

// A step as "dsp erase".
std::string StepName(const TProgressStep& step) {
  return std::string(Facts(step.Processor).CliName) + " " + PhaseName(step.Phase);
}

// The steps a front end heard, by name, each checked as it went: numbered 1 to N by one, each
// starting at 0 without a time left, never going back, and ending at its total.
std::vector<std::string> CheckedSteps(const std::vector<TProgressStep>& heard,
                                      std::size_t planned) {
  const auto steps = static_cast<std::uint32_t>(planned);
  std::vector<std::string> named;
  for (std::size_t i = 0; i < heard.size(); ++i) {
    const TProgressStep& step = heard[i];
    const bool first = i == 0 || heard[i - 1].Step != step.Step;
    const bool last = i + 1 == heard.size() || heard[i + 1].Step != step.Step;
    EXPECT_EQ(step.Steps, steps) << StepName(step);
    if (first) {
      EXPECT_EQ(step.Step, named.size() + 1) << StepName(step);
      named.push_back(StepName(step));
      EXPECT_EQ(step.Done, 0) << StepName(step);
      EXPECT_FALSE(step.MsecLeft) << StepName(step);
    } else {
      EXPECT_EQ(StepName(step), named.back());
      EXPECT_GE(step.Done, heard[i - 1].Done) << StepName(step);
    }
    EXPECT_GE(step.MsecLeft.value_or(0), 0) << StepName(step);
    if (last) {
      EXPECT_GT(step.Total, 0) << StepName(step);
      EXPECT_EQ(step.Done, step.Total) << StepName(step);
      EXPECT_EQ(step.MsecLeft, 0) << StepName(step);
    }
  }
  return named;
}

struct TStepsCase {
  const char* Name;
  bool Pic, Dsp, Xmos, PwmdacPic, PwmdacDsp;
  std::vector<std::string> Steps;
};

const TStepsCase kStepsCases[] = {
    {"controller only",
     true,
     false,
     false,
     false,
     false,
     {"controller backup", "controller erase", "controller program", "controller verify",
      "controller sign", "controller version record"}},
    {"DSP and XMOS",
     false,
     true,
     true,
     false,
     false,
     {"dsp backup", "xmos backup", "dsp erase", "dsp program", "dsp verify", "dsp version record",
      "xmos erase", "xmos program", "xmos verify", "xmos version record"}},
    {"a Rundamer's controller and its board",
     true,
     false,
     false,
     true,
     true,
     {"controller backup", "controller erase", "controller program", "controller verify",
      "controller sign", "controller version record", "pwmdac-controller erase",
      "pwmdac-controller program", "pwmdac-controller verify", "pwmdac-controller version record",
      "pwmdac-dsp erase", "pwmdac-dsp program", "pwmdac-dsp verify", "pwmdac-dsp version record"}},
};

TEST_F(UpdateRunTest, ARunNamesItsStepsInOrderAndEndsEachAtItsTotal) {
  WriteDatabase(NewOffer(), SmallImages());
  StartForUpdate();
  Plug();
  TBackupSettings backup;
  backup.Enabled = true;
  backup.Ranges = {TImageRange{'C', 0x1000, 0x2FFF}, TImageRange{'D', 0x10000, 0x10FFF},
                   TImageRange{'X', 0x0000, 0x0FFF}};
  Form->SetBackupSettings(backup);
  for (const TStepsCase& c : kStepsCases) {
    SCOPED_TRACE(c.Name);
    TStepObserver observer;
    Form->AddObserver(observer);
    Choose(c.Pic, c.Dsp, c.Xmos, c.PwmdacPic, c.PwmdacDsp);
    RunUpdate();
    Form->RemoveObserver(observer);
    ASSERT_TRUE(Verdict().starts_with(kSuccess)) << Verdict();
    AwaitVersionLoad();

    EXPECT_EQ(CheckedSteps(observer.Steps, c.Steps.size()), c.Steps);
  }
}

// A restore takes the update's steps with the backup's images, without a backup of its own,
// and ends with the version area.
TEST_F(UpdateRunTest, ARestoreNamesItsStepsAndEndsWithTheVersionArea) {
  WriteDatabase(NewOffer(), SmallImages());
  StartForUpdate();
  Plug();
  TBackupSettings backup;
  backup.Enabled = true;
  backup.Ranges = {TImageRange{'C', 0x1000, 0x2FFF}, TImageRange{'D', 0x10000, 0x10FFF},
                   TImageRange{'X', 0x0000, 0x0FFF}};
  Form->SetBackupSettings(backup);
  Choose(true, false, true);
  RunUpdate();
  ASSERT_TRUE(Verdict().starts_with(kSuccess)) << Verdict();
  AwaitVersionLoad();

  TStepObserver observer;
  Form->AddObserver(observer);
  std::string error;
  ASSERT_TRUE(Form->RestoreBackup(Form->LastBackupFolder(), error)) << error;
  Form->RemoveObserver(observer);
  const std::vector<std::string> expected = {"controller erase",
                                             "controller program",
                                             "controller verify",
                                             "controller sign",
                                             "controller version record",
                                             "xmos erase",
                                             "xmos program",
                                             "xmos verify",
                                             "xmos version record",
                                             "controller version record"};
  EXPECT_EQ(CheckedSteps(observer.Steps, expected.size()), expected);
  EXPECT_EQ(observer.Steps.back().Unit, TProgressUnit::Bytes);  // the version area, byte for byte
}

}  // namespace
}  // namespace digin::test
