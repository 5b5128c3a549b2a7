// The command set: framing, the exact output report of every command, how answers are read
// and judged, and the result texts.
#include <gtest/gtest.h>

#include <functional>

#include "DriverFixture.h"

namespace digin::test {
namespace {

using TCommandCall = std::function<bool(std::string&)>;

struct TLayoutCase {
  const char* Name;
  TCommandCall Call;
  std::vector<std::uint8_t> Expected;  // from byte 0; every later byte must be 0
};

TOperandArray Sequence(std::size_t count, std::uint8_t first = 1) {
  TOperandArray data(count);
  for (std::size_t i = 0; i < count; ++i) data[i] = std::uint8_t(first + i);
  return data;
}

std::vector<std::uint8_t> Concat(std::vector<std::uint8_t> head, const TOperandArray& tail) {
  for (std::uint8_t b : tail) head.push_back(b);
  return head;
}

TEST_F(DriverTest, EveryCommandSendsItsExactReport) {
  Attach();
  TOperandArray readBack(48, 0xEE);
  TPWMDACActive mode;
  const TOperandArray data16 = Sequence(16);
  const TOperandArray relayData = {0xA1, 0xA2, 0xA3};
  const std::vector<TLayoutCase> cases = {
      {"DeviceInfo", [](std::string& t) { return UsbDeviceInfo(t); }, {0, 2}},
      {"EraseApplication", [](std::string& t) { return UsbEraseApplication(t); }, {0, 4}},
      {"WriteMemory controller, 16 bytes",
       [&](std::string& t) { return UsbWriteMemory(false, 0xF00040, 16, data16, t); },
       Concat({0, 5, 0x40, 0x00, 0xF0, 0x00, 16}, data16)},
      {"WriteMemory flash, address above 24 bits",
       [](std::string& t) {
         return UsbWriteMemory(true, 0xAB123456, 2, {9, 8, 7}, t);
       },
       {0, 5, 0x56, 0x34, 0x12, 0xFF, 2, 9, 8}},
      {"WriteComplete", [](std::string& t) { return UsbWriteComplete(t); }, {0, 6}},
      {"ReadMemory",
       [&](std::string& t) { return UsbReadMemory(true, 0x000010, 48, readBack, t); },
       {0, 7, 0x10, 0, 0, 0xFF, 48}},
      {"Sign step 0",
       [](std::string& t) { return UsbSignApplication(0, 0x1000, 0, nullptr, t); },
       {0, 9, 0x00, 0x10, 0, 0, 0, 0}},
      {"Sign without data sends zeros",
       [](std::string& t) { return UsbSignApplication(2, 0, 32, nullptr, t); },
       {0, 9, 0, 0, 0, 0, 32, 2}},
      {"Sign with data",
       [](std::string& t) {
         const TOperandArray d = {7, 8, 9};
         return UsbSignApplication(1, 0x01020304, 3, &d, t);
       },
       {0, 9, 4, 3, 2, 1, 3, 1, 7, 8, 9}},
      {"EraseFlashRegion", [](std::string& t) { return UsbEraseFlashRegion(7, t); }, {0, 10, 7}},
      {"PwmdacSetAddress verify, controller",
       [](std::string& t) { return UsbPwmdacSetAddress(true, true, 0x1E1A0, t); },
       {0, 16, 0xA0, 0xE1, 0x01, 0x00, 0, 1, 'V'}},
      {"PwmdacSetAddress write, DSP",
       [](std::string& t) { return UsbPwmdacSetAddress(false, false, 0xFF123456, t); },
       {0, 16, 0x56, 0x34, 0x12, 0xFF, 0, 1, 'W'}},
      {"PwmdacWriteData",
       [&](std::string& t) { return UsbPwmdacWriteData(true, relayData, 3, t); },
       {0, 16, 0, 0, 0, 0, 3, 2, 'V', 0xA1, 0xA2, 0xA3}},
      {"PwmdacReboot application",
       [](std::string& t) { return UsbPwmdacReboot(true, t); },
       {0, 16, 0, 0, 0, 0, 0, 3}},
      {"PwmdacReboot other",
       [](std::string& t) { return UsbPwmdacReboot(false, t); },
       {0, 16, 0, 0, 0, 0, 0, 5}},
      {"PwmdacBootloader",
       [](std::string& t) { return UsbPwmdacBootloader(t); },
       {0, 16, 0, 0, 0, 0, 0, 6}},
      {"PwmdacVersion DSP",
       [](std::string& t) { return UsbPwmdacVersion(2, t); },
       {0, 16, 2, 0, 0, 0, 0, 8}},
      {"PwmdacMode",
       [&](std::string& t) { return UsbPwmdacMode(mode, t); },
       {0, 16, 3, 0, 0, 0, 0, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Hid.Written.clear();
    std::string text;
    EXPECT_TRUE(c.Call(text)) << text;
    ASSERT_EQ(Hid.Written.size(), 1u);
    TUSBBufferOut expected{};
    std::copy(c.Expected.begin(), c.Expected.end(), expected.begin());
    EXPECT_EQ(Hid.Written[0], expected);
  }
}

TEST_F(DriverTest, ModeCommandsSendTheirReportAndJudgeByTheAttachedFlag) {
  Attach();
  Hid.Responder = nullptr;  // the module restarts instead of answering
  std::string text;
  // Still attached at the end of the wait (the module has not gone yet): success.
  TStopwatch stopwatch;
  EXPECT_TRUE(UsbResetDevice(true, text));
  EXPECT_GE(stopwatch.ElapsedMilliseconds(), UsbTimeouts().ResetDeviceWaitMsec);
  EXPECT_EQ(Hid.Written.back(), Report({0, 8, 1}));
  EXPECT_TRUE(UsbResetDevice(false, text));
  EXPECT_EQ(Hid.Written.back(), Report({0, 8, 0}));

  // Goes away and comes back within the wait, once the window has seen it go: the events
  // arrive during it.
  Hid.OnWrite = [this](const TUSBBufferOut&) { Hid.Unplug(); };
  bool comeBack = true;
  // The window's attach handler asks for the device information at once: busy.
  std::string handlerText;
  Driver->SetAttachDetachEvent(
      [&](TSignalAttachedDetached s, const std::string& name, const std::string& serial) {
        Attaches.push_back({s, name, serial});
        if (s == saDetached && comeBack) Hid.Plug();
        if (s == saAttached) UsbDeviceInfo(handlerText);
      });
  stopwatch.Restart();
  EXPECT_TRUE(UsbSwitchToBootloader(text));
  EXPECT_EQ(handlerText, "!Command busy");
  EXPECT_GE(stopwatch.ElapsedMilliseconds(), UsbTimeouts().SwitchToBootloaderWaitMsec);
  EXPECT_EQ(Hid.Written.back(), Report({0, 128}));
  ASSERT_EQ(Attaches.size(), 2u);
  EXPECT_EQ(Attaches[0].Signal, saDetached);
  EXPECT_EQ(Attaches[1].Signal, saAttached);

  // Goes away for good: "!Command timeout"; a later return still reaches the window.
  comeBack = false;
  EXPECT_FALSE(UsbResetDevice(true, text));
  EXPECT_EQ(text, "!Command timeout");
  ASSERT_TRUE(PumpUntil([&] { return Attaches.size() == 3; }, 2000));
  EXPECT_EQ(Attaches[2].Signal, saDetached);
  Hid.Plug();
  EXPECT_TRUE(PumpUntil([&] { return Attaches.size() == 4; }, 2000));
}

TEST_F(DriverTest, RejectionsSendNothingAndRecordTheirText) {
  std::string text;
  SetUsbDelay(2000);
  bool pumped = false;
  PostToMainThread([&] { pumped = true; });
  EXPECT_FALSE(UsbWriteComplete(text));
  EXPECT_FALSE(pumped);  // not attached: no delay waited
  ProcessMessages();
  EXPECT_EQ(text, "!No device attached");
  EXPECT_EQ(LastResultStr(), "!No device attached");
  EXPECT_TRUE(Hid.Written.empty());

  Driver.reset();
  text.clear();
  EXPECT_FALSE(UsbEraseApplication(text));
  EXPECT_EQ(text, "!USB not initialised (dll.connect() not called?)");
}

// A handler that runs while a command waits gets "!Command busy"; the running command goes
// on and, taking the last result text as its own, reports that text with success.
TEST_F(DriverTest, CommandStartedWhileAnotherWaitsIsBusy) {
  Attach();
  std::string innerText;
  bool innerResult = true;
  // Queued before the answer: it runs while the command waits for it.
  Hid.OnWrite = [&](const TUSBBufferOut&) {
    PostToMainThread([&] { innerResult = UsbEraseFlashRegion(1, innerText); });
  };
  std::string text;
  EXPECT_TRUE(UsbWriteComplete(text));
  EXPECT_FALSE(innerResult);
  EXPECT_EQ(innerText, "!Command busy");
  EXPECT_EQ(text, "!Command busy");
  EXPECT_EQ(Hid.Written.size(), 1u);
  EXPECT_FALSE(Driver->CommandActive());
}

TEST_F(DriverTest, DelayIsKeptBeforeTheReportAndSkippedWhenZero) {
  Attach();
  SetUsbDelay(5);
  Hid.Clock.Restart();
  std::string text;
  ASSERT_TRUE(UsbWriteComplete(text));
  EXPECT_GE(Hid.WrittenAtMsec.back(), 5);

  SetUsbDelay(0);
  bool pumped = false;
  PostToMainThread([&] { pumped = true; });
  ASSERT_TRUE(BeginCommand(text));
  EXPECT_FALSE(pumped);  // neither paused nor pumped
  EndCommand(true, text);
  ProcessMessages();
}

TEST_F(DriverTest, TimeoutAndAnswersOfTheMemoryCommands) {
  Attach();
  std::string text;
  // The answer's bytes 7 on are the data read.
  Hid.Responder = [](const TUSBBufferOut& w) {
    TUSBBufferOut a = AnswerTo(w, 0);
    for (int i = 0; i < w[6]; ++i) a[7 + i] = std::uint8_t(0x80 + i);
    return a;
  };
  TOperandArray data(4, 0xEE);
  ASSERT_TRUE(UsbReadMemory(false, 0xF00000, 3, data, text));
  EXPECT_EQ(data, (TOperandArray{0x80, 0x81, 0x82, 0xEE}));
  TOperandArray shortData;
  ASSERT_TRUE(UsbReadMemory(false, 0, 2, shortData, text));  // grown to the count
  EXPECT_EQ(shortData, (TOperandArray{0x80, 0x81}));

  Hid.Responder = nullptr;
  TOperandArray untouched(4, 0x55);
  EXPECT_FALSE(UsbReadMemory(false, 0, 4, untouched, text));
  EXPECT_EQ(text, "!Command timeout");
  EXPECT_EQ(LastResultStr(), "!Command timeout");
  EXPECT_EQ(untouched, TOperandArray(4, 0x55));

  // The erase succeeds with an empty text whatever the command before left.
  Hid.Responder = [](const TUSBBufferOut& w) { return Report({0, w[1]}); };
  EXPECT_TRUE(UsbEraseApplication(text));
  EXPECT_EQ(text, "");
  // The others take the last result text as their own.
  EXPECT_TRUE(UsbEraseFlashRegion(0, text));
  EXPECT_EQ(text, "");
}

TEST_F(DriverTest, CountsThatDoNotFitAreRefusedBeforeAnythingIsSent) {
  Attach();
  std::string text;
  TOperandArray data(64, 1);
  EXPECT_FALSE(UsbWriteMemory(false, 0, kMaxMemoryCount + 1, data, text));
  EXPECT_FALSE(UsbWriteMemory(false, 0, 8, TOperandArray(4), text));
  EXPECT_FALSE(UsbReadMemory(false, 0, kMaxMemoryCount + 1, data, text));
  EXPECT_FALSE(UsbSignApplication(1, 0, kMaxSignCount + 1, nullptr, text));
  EXPECT_FALSE(UsbPwmdacWriteData(false, data, kMaxPwmdacWriteCount + 1, text));
  EXPECT_EQ(text, "!Operand count out of range");
  EXPECT_TRUE(Hid.Written.empty());
  EXPECT_FALSE(Driver->CommandActive());
  EXPECT_TRUE(UsbWriteMemory(false, 0, kMaxMemoryCount, data, text));  // the largest that fits
  EXPECT_EQ(Hid.Written.back()[64], 1);
}

}  // namespace
}  // namespace digin::test
