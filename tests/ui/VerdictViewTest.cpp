// The verdict's dialog made from a run's outcome: a success as it always read; a failure as an
// error whose text, after the run's own lines, says what each chosen processor holds now, what
// failed, what to do next and where the log lies.
#include <gtest/gtest.h>

#include "driver/CommandFraming.h"
#include "ui/model/VerdictView.h"

namespace digin::test {
namespace {

constexpr const char* kLog = "/home/op/Documents/Selvaron/log.txt";

// A run that updated the controller, failed the DSP with Code and never reached the XMOS.
TUpdateOutcome DspFailed(TUpdateResult Code) {
  TUpdateOutcome outcome;
  outcome.Processor(TImageTarget::Controller).State = TProcessorState::Updated;
  outcome.Processor(TImageTarget::Controller).Version = "C002.01.000";
  outcome.Processor(TImageTarget::Xmos).State = TProcessorState::Chosen;
  TFailureDetail detail;
  detail.Command = TFailedCommand{dcWriteMemory, std::nullopt, 0x10030, "!Command timeout"};
  FailProcessor(outcome, TImageTarget::Dsp, Code, TUpdateStep::Dsp, detail);
  outcome.ResultText = "Controller firmware updated to: C002.01.000\rDSP firmware update FAILED: " +
                       UpdateResultText(Code);
  return outcome;
}

TEST(VerdictViewTest, ASuccessStaysAsItWas) {
  TUpdateOutcome outcome;
  outcome.Succeeded = true;
  outcome.ResultText = "DSP firmware updated to: D002.01.000";
  const TVerdictView view = MakeVerdictView(outcome, false, kLog);
  EXPECT_EQ(view.Caption, "Information");
  EXPECT_EQ(view.Title, "Firmware update");
  EXPECT_EQ(view.Kind, TMessageKind::Information);
  EXPECT_EQ(view.Info, "The update completed successfully\rDSP firmware updated to: D002.01.000");
}

TEST(VerdictViewTest, AFailureIsAnErrorThatSaysWhatToDo) {
  const TVerdictView view = MakeVerdictView(DspFailed(ufProgram), false, kLog);
  EXPECT_EQ(view.Caption, "Error");
  EXPECT_EQ(view.Title, "Firmware update");
  EXPECT_EQ(view.Kind, TMessageKind::Error);
  EXPECT_EQ(view.Info,
            "The update FAILED. Check log!\r"
            "Controller firmware updated to: C002.01.000\r"
            "DSP firmware update FAILED: program failure\r"
            "\r"
            "Controller: updated to C002.01.000\r"
            "DSP: failed and left erased\r"
            "XMOS: not reached, unchanged\r"
            "Cause: program failure in the DSP's programming (write memory (code 5) at "
            "0x010030: !Command timeout)\r"
            "Keep the module connected and press Update! again: it offers what is missing\r"
            "Operation log: /home/op/Documents/Selvaron/log.txt");
  // Without a log file the line is left out.
  EXPECT_EQ(MakeVerdictView(DspFailed(ufProgram), false, "").Info.find("Operation log"),
            std::string::npos);
}

// What a failed processor holds now and what the cause says, by how the run ended.
TEST(VerdictViewTest, TheStateAndCauseFollowTheFailure) {
  const auto stopped = [] {
    TUpdateOutcome o = DspFailed(ufProgram);
    o.Stopped = true;
    return o;
  };
  const auto noDevice = [] {
    TUpdateOutcome o = DspFailed(ufProgram);
    o.Detail.Command->ResultStr = kTextNoDevice;
    return o;
  };
  const auto otherModule = [] {
    TUpdateOutcome o;
    o.Processor(TImageTarget::Dsp).State = TProcessorState::Chosen;
    o.OtherSerial = "DGN20002";
    FailRun(o, ufOtherModule, TUpdateStep::Restart, {});
    return o;
  };
  const struct {
    const char* Name;
    TUpdateOutcome Outcome;
    bool Lost;
    const char* Dsp;
    const char* Cause;
  } cases[] = {
      {"verify", DspFailed(ufVerify), false, "DSP: failed and left erased",
       "Cause: verify failure in the DSP's programming ("},
      {"record", DspFailed(ufWriteVersion), false, "DSP: failed, its version record left erased",
       "Cause: write version failure in the DSP's programming ("},
      {"not applied", DspFailed(ufVersionNotApplied), false,
       "DSP: programmed, but its version does not read back", "Cause: "},
      {"download", DspFailed(ufDownload), false, "DSP: failed, unchanged",
       "Cause: firmware download failure in "},
      {"gone", DspFailed(ufProgram), true, "DSP: failed and left erased",
       "Cause: the module was lost during the DSP's programming (write memory"},
      {"no device", noDevice(), false, "DSP: failed and left erased",
       "Cause: the module was lost during the DSP's programming"},
      {"stopped", stopped(), false, "DSP: failed and left erased",
       "Cause: stopped on the operator's request during the DSP's programming"},
      {"other module", otherModule(), false, "DSP: not reached, unchanged",
       "Cause: another module (DGN20002) came back in its place after the module's restart"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string info = MakeVerdictView(c.Outcome, c.Lost, kLog).Info;
    EXPECT_NE(info.find(std::string("\r") + c.Dsp + "\r"), std::string::npos) << info;
    EXPECT_NE(info.find(std::string("\r") + c.Cause), std::string::npos) << info;
  }
}

}  // namespace
}  // namespace digin::test
