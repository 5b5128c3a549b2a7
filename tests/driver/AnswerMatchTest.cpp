// Which input report answers a command: the table of what each answer echoes, and the link
// that waits on, to the command's own time-out, past every report that is not the answer.
#include <gtest/gtest.h>

#include "DriverFixture.h"
#include "driver/AnswerMatch.h"
#include "support/DiagnosticCapture.h"

namespace digin::test {
namespace {

const TUSBBufferOut kRead = Report({0, dcReadMemory, 0x40, 0x00, 0xF0, 0xFF, 48});
const TUSBBufferOut kWrite = Report({0, dcWriteMemory, 0x40, 0x00, 0xF0, 0x00, 2, 9, 9});
const TUSBBufferOut kSetAddress = Report({0, dcPwmdacRelay, 0x10, 0, 0, 0, 0, psSetAddress, 'V'});
const TUSBBufferOut kWriteData = Report({0, dcPwmdacRelay, 0, 0, 0, 0, 2, psWriteData, 'W', 1, 2});

// The answer to `request` with one byte changed.
TUSBBufferOut Changed(const TUSBBufferOut& request, std::size_t at, std::uint8_t value) {
  TUSBBufferOut answer = AnswerTo(request, 1);
  answer[at] = value;
  return answer;
}

TEST(AnswerMatchTest, AnAnswerHasTheCommandsCodeAndEchoesWhatItCarries) {
  struct TCase {
    const char* Name;
    TUSBBufferOut Request;
    TUSBBufferOut Report;
    const char* Why;  // null: it is the answer
  };
  const TCase cases[] = {
      {"read, its own answer", kRead, AnswerTo(kRead, 1, {0xAB}), nullptr},
      {"read, a status report", kRead, Report({0, dcDeviceInfo}), "its response code is 2"},
      {"read, another read's address", kRead, Changed(kRead, kMemoryAddress, 0x10),
       "its echoed address is 0xF00010"},
      {"read, the address's top byte", kRead, Changed(kRead, kMemoryAddress + 2, 0x00),
       "its echoed address is 0x000040"},
      {"read, the other memory", kRead, Changed(kRead, kMemorySelector, 0x00),
       "its echoed memory selector is 0x00"},
      {"read, another count", kRead, Changed(kRead, kMemoryCount, 16), "its echoed count is 16"},
      {"read, a write's answer", kRead, AnswerTo(kWrite, 1), "its response code is 5"},
      // A write's answer carries its status byte, nothing of the request.
      {"write, refused", kWrite, AnswerTo(kWrite, 0), nullptr},
      {"write, a read's answer", kWrite, AnswerTo(kRead, 1), "its response code is 7"},
      {"write complete", Report({0, dcWriteComplete}), Report({0, dcWriteComplete, 1}), nullptr},
      {"erase region, another code", Report({0, dcEraseFlashRegion, 3}),
       Report({0, dcEraseApplication, 1}), "its response code is 4"},
      {"device info, a status report", Report({0, dcDeviceInfo}), Report({0, dcDeviceInfo, 9}),
       nullptr},
      // A relay answer echoes the sub-command after the board's status, not its address,
      // count or character.
      {"set address", kSetAddress, AnswerTo(kSetAddress, 0), nullptr},
      {"set address, answered with a write-data's", kSetAddress, AnswerTo(kWriteData, 1),
       "its echoed sub-command is 2"},
      {"write data, answered with a set-address's", kWriteData, AnswerTo(kSetAddress, 1),
       "its echoed sub-command is 1"},
      {"relay, a status report", kWriteData, Report({0, dcDeviceInfo, 1, psWriteData}),
       "its response code is 2"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::optional<std::string> why = WhyNotTheAnswer(c.Request, c.Report);
    if (c.Why == nullptr) {
      EXPECT_FALSE(why) << *why;
    } else {
      EXPECT_EQ(why.value_or("taken"), c.Why);
    }
  }
  EXPECT_EQ(RequestDescription(kRead), "read memory (code 7) at 0xF00040");
  EXPECT_EQ(RequestDescription(kWriteData), "PWMDAC relay (code 16, sub-command 2)");
}

// What the module sends after a write, before its answer: the reports arrive in this order.
class AnswerWaitTest : public DriverTest {
 protected:
  void AnswerAfter(std::vector<TUSBBufferOut> before, bool answer = true) {
    Hid.Responder = nullptr;
    Hid.OnWrite = [this, before, answer](const TUSBBufferOut& w) {
      for (const TUSBBufferOut& r : before) Hid.SendReport(r);
      if (answer) Hid.SendReport(AnswerTo(w, 1, {0x5A, 0x5B}));
    };
  }
  TDiagnosticCapture Diagnostics;
};

TEST_F(AnswerWaitTest, StrayStatusReportGoesToTheStatusHandlerAndTheAnswerIsStillTaken) {
  Attach();
  TUSBBufferOut status = Report({0, dcDeviceInfo});
  status[kStatusBootloaderRunning] = 1;
  AnswerAfter({status});
  TOperandArray data(2, 0);
  std::string text;
  ASSERT_TRUE(UsbReadMemory(true, 0xF00040, 2, data, text)) << text;
  EXPECT_EQ(data, (TOperandArray{0x5A, 0x5B}));
  ASSERT_TRUE(PumpUntil([&] { return Statuses.size() == 1; }, 2000));
  EXPECT_TRUE(BootloaderRunning(Statuses[0]));
  EXPECT_TRUE(Diagnostics.Lines().empty());  // a status report is what it is
  EXPECT_EQ(Hid.Written.size(), 1u);         // nothing sent again
}

// The late or repeated answer of another command is dropped with a line that names the
// command and what came; the command takes its own answer after it.
TEST_F(AnswerWaitTest, AnswersOfOtherCommandsAreDroppedWithADiagnostic) {
  Attach();
  struct TCase {
    const char* Name;
    std::function<bool(std::string&)> Call;
    std::vector<TUSBBufferOut> Before;
    const char* Line;
  };
  TOperandArray data(2, 0);
  const TCase cases[] = {
      {"a read, after another read's answer",
       [&](std::string& t) { return UsbReadMemory(true, 0xF00040, 2, data, t); },
       {AnswerTo(Report({0, dcReadMemory, 0x10, 0x00, 0xF0, 0xFF, 2}), 0, {1, 2})},
       "Input report not taken as the answer of read memory (code 7) at 0xF00040: its echoed "
       "address is 0xF00010"},
      {"a write, after a read's answer",
       [](std::string& t) {
         return UsbWriteMemory(false, 0x1030, 2, {1, 2}, t);
       },
       {AnswerTo(kRead, 1)},
       "Input report not taken as the answer of write memory (code 5) at 0x001030: its response "
       "code is 7"},
      {"a board write, after its set-address's answer",
       [](std::string& t) {
         return UsbPwmdacWriteData(true, {1, 2}, 2, t);
       },
       {AnswerTo(kSetAddress, 1)},
       "Input report not taken as the answer of PWMDAC relay (code 16, sub-command 2): its "
       "echoed sub-command is 1"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Hid.Written.clear();
    Diagnostics.Clear();
    AnswerAfter(c.Before);
    std::string text;
    EXPECT_TRUE(c.Call(text)) << text;
    EXPECT_EQ(Diagnostics.Lines(), std::vector<std::string>{c.Line});
    EXPECT_EQ(Hid.Written.size(), 1u);
  }
  EXPECT_EQ(data, (TOperandArray{0x5A, 0x5B}));  // its own answer's data, not the other's
}

// Reports that are not the answer never end the wait, nor start its time-out again: with one
// arriving every few milliseconds, the command still ends at its own time-out, and the
// caller's data stays as it was.
TEST_F(AnswerWaitTest, ReportsThatAreNotTheAnswerLeaveTheTimeOutAsItWas) {
  Attach();
  Hid.Responder = nullptr;
  const TUSBBufferOut other = AnswerTo(Report({0, dcReadMemory, 0x10, 0, 0, 0, 2}), 0, {1, 2});
  const TTimerId timer = SetTimer(5, [&] { Hid.SendReport(other); });
  TOperandArray data(2, 0xEE);
  std::string text;
  EXPECT_FALSE(UsbReadMemory(false, 0x20, 2, data, text));
  KillTimer(timer);
  EXPECT_EQ(text, "!Command timeout");
  EXPECT_EQ(data, TOperandArray(2, 0xEE));
  EXPECT_TRUE(Diagnostics.Contains("its echoed address is 0x000010"));
  EXPECT_EQ(Hid.Written.size(), 1u);
}

}  // namespace
}  // namespace digin::test
