// Every command of the device link against the simulated module, through the real driver:
// in-process, and as a digin-sim process on the device socket.
#include <gtest/gtest.h>

#include "firmware/VersionArea.h"
#include "platform/MainThread.h"
#include "support/SimHarness.h"

namespace digin {
namespace {

using test::TSimBackend;
using test::TSimHarness;

// Each test builds a fresh harness from simulator options, sends commands through the free Usb
// functions, and checks the returned text, the memory read back, or the events and status reports
// the harness collected. The Usb functions take no harness argument, so the harness has to stay in
// scope while they are called. Events and reports arrive as the main thread pumps, which is why
// the tests wait with PumpUntil or WaitEvents before looking at them. The fixture's tests run once
// for each backend; the process test at the end uses the socket alone, because it needs a process
// to kill.
class SimLinkTest : public ::testing::TestWithParam<TSimBackend> {
 protected:
  // EXPECT is used because ASSERT cannot return from a function that yields a value. A failed
  // start is therefore only recorded here, and each test repeats the check with ASSERT_TRUE to
  // stop.
  std::unique_ptr<TSimHarness> Start(std::vector<std::string> options) {
    auto h = std::make_unique<TSimHarness>(GetParam(), std::move(options));
    EXPECT_TRUE(h->Ready()) << h->Error();
    return h;
  }
  // The selector picks the memory: false for the controller's flash, true for the firmware flash.
  // A failed read is recorded but the buffer is still returned, so the caller's comparison runs as
  // well.
  std::vector<std::uint8_t> ReadMem(bool selector, std::uint32_t address, std::uint8_t count) {
    TOperandArray data(count, 0);
    std::string text;
    EXPECT_TRUE(UsbReadMemory(selector, address, count, data, text)) << text;
    return data;
  }
  // The length goes out as one byte, so data must stay below 256 bytes; 256 would be sent as 0.
  void WriteMem(bool selector, std::uint32_t address, const TOperandArray& data) {
    std::string text;
    EXPECT_TRUE(
        UsbWriteMemory(selector, address, static_cast<std::uint8_t>(data.size()), data, text))
        << text;
  }
};

TEST_P(SimLinkTest, AttachShowsIdentityAndDeviceInfoDeliversTheStatusReport) {
  auto h = Start({"--bootloader", "--serial", "DGN10042", "--bootloader-version", "3.1"});
  ASSERT_TRUE(h->Ready());
  ASSERT_EQ(h->Events.size(), 1u);
  EXPECT_EQ(h->Events[0].Signal, saAttached);
  EXPECT_EQ(h->Events[0].ProductName, "Selvaron DIGIN Bootloader");
  EXPECT_EQ(h->Events[0].SerialNumber, "DGN10042");

  std::string text;
  ASSERT_TRUE(UsbDeviceInfo(text)) << text;
  // The command's return does not mean that the report has reached StatusReports; the main thread
  // has to be pumped for it.
  ASSERT_TRUE(PumpUntil([&] { return !h->StatusReports.empty(); }, 2000));
  const TDeviceStatusReport& r = h->StatusReports[0];
  EXPECT_EQ(r.Groups[5].Flag, 1);
  // Major version in the high byte, minor in the low one: 3.1 gives 0x0301.
  EXPECT_EQ(r.BootloaderVersion, 0x0301);
  EXPECT_EQ(r.ApplicationPresent, 1);
}

TEST_P(SimLinkTest, MemoriesEraseAndSigning) {
  auto h = Start({"--bootloader"});
  ASSERT_TRUE(h->Ready());
  std::string text;
  // The erase comes first because programming can only clear bits: the pattern below reads back
  // exactly only over 0xFF.
  ASSERT_TRUE(UsbEraseApplication(text));
  EXPECT_EQ(text, "");

  TOperandArray block(kProgramBlockSize);
  for (int i = 0; i < kProgramBlockSize; ++i) block[i] = static_cast<std::uint8_t>(i * 3);
  WriteMem(false, 0x1020, block);
  ASSERT_TRUE(UsbWriteComplete(text));
  EXPECT_EQ(ReadMem(false, 0x1020, kProgramBlockSize), block);
  // Programming over programmed flash only clears bits: the verify sees it.
  WriteMem(false, 0x1020, TOperandArray(kProgramBlockSize, 0xF0));
  // Byte 0 of the pattern is 0x00, and 0x00 & 0xF0 stays 0x00; a plain overwrite would read 0xF0.
  EXPECT_EQ(ReadMem(false, 0x1020, 1)[0], 0x00);

  // The version area takes byte writes like an EEPROM.
  const std::uint32_t record = VersionAreaAddress(kControllerRecordOffset);
  WriteMem(false, record, TOperandArray{'C', '0', '0', '2'});
  // '2' is 0x32 and '3' is 0x33, so this write has to set bit 0. Flash that only clears bits would
  // keep 0x32 and still read '2'.
  WriteMem(false, record, TOperandArray{'C', '0', '0', '3'});
  EXPECT_EQ(ReadMem(false, record, 4), (std::vector<std::uint8_t>{'C', '0', '0', '3'}));

  // The firmware flash, erased by region.
  WriteMem(true, 0x1FFF0, TOperandArray(32, 0x11));
  // The 32 bytes straddle 0x20000, where region 2 begins: the 16 below it must keep 0x11 and the
  // 16 from it on must read 0xFF.
  ASSERT_TRUE(UsbEraseFlashRegion(2, text)) << text;
  EXPECT_EQ(ReadMem(true, 0x1FFF0, 32), [] {
    std::vector<std::uint8_t> v(32, 0x11);
    std::fill(v.begin() + 16, v.end(), 0xFF);
    return v;
  }());

  // Signing: the page handed over lands at 0x1000 with the bootloader's mark.
  TOperandArray page(32);
  for (int i = 0; i < 32; ++i) page[i] = static_cast<std::uint8_t>(0xA0 + i);
  // Signing takes three calls in this order: the first names the address, the second hands over
  // the page, the third finishes.
  ASSERT_TRUE(UsbSignApplication(0, 0x1000, 0, nullptr, text));
  ASSERT_TRUE(UsbSignApplication(1, 0, 32, &page, text));
  ASSERT_TRUE(UsbSignApplication(2, 0, 0, nullptr, text));
  std::vector<std::uint8_t> expected(page.begin(), page.end());
  // Bytes 6 and 7 went in as 0xA6 and 0xA7; they are the only two expected to differ from the page
  // handed over.
  expected[6] = 0x0D;
  expected[7] = 0x60;
  EXPECT_EQ(ReadMem(false, 0x1000, 32), expected);
  ASSERT_TRUE(UsbDeviceInfo(text));
  ASSERT_TRUE(PumpUntil([&] { return !h->StatusReports.empty(); }, 2000));
  // The erase at the top of the test removed the application, so this 1 comes from what was
  // written and signed since.
  EXPECT_EQ(h->StatusReports.back().ApplicationPresent, 1);
}

TEST_P(SimLinkTest, ApplicationModeDoesNotApplyControllerFlashWrites) {
  auto h = Start({});
  ASSERT_TRUE(h->Ready());
  // Zero clears every bit, so the write would show over any earlier content had it been applied.
  WriteMem(false, 0x2000, TOperandArray{0x00});   // answered ...
  EXPECT_EQ(ReadMem(false, 0x2000, 1)[0], 0xFF);  // ... but not applied
  WriteMem(true, 0x20000, TOperandArray{0x42});   // the firmware flash is
  EXPECT_EQ(ReadMem(true, 0x20000, 1)[0], 0x42);
}

// With a re-attach delay of 0 the detach and the attach may both be raised before the
// main thread pumps; the delivery then shows only the latest (the attach).
bool WaitForAttachOf(TSimHarness& h, const std::string& name) {
  return PumpUntil(
      [&] {
        // The last event is checked, not the number of events, so a merged detach and attach
        // passes too. Attached() is asked as well because a recorded event stays in the list after
        // the module has gone.
        return !h.Events.empty() && h.Events.back().Signal == saAttached &&
               h.Events.back().ProductName == name && h.Attached();
      },
      5000);
}

TEST_P(SimLinkTest, BootloaderSwitchAndRestartDetachAndReattach) {
  for (const char* reattach : {"0", "250"}) {
    SCOPED_TRACE(reattach);
    auto h = Start({"--reattach-ms", reattach});
    ASSERT_TRUE(h->Ready());
    std::string text;
    EXPECT_TRUE(UsbSwitchToBootloader(text)) << text;
    ASSERT_TRUE(WaitForAttachOf(*h, "Selvaron DIGIN Bootloader"));
    EXPECT_EQ(h->Events.back().SerialNumber, "DGN20001");
    // With a delay the list must be attach, detach, attach. With 0 the detach may be missing, so
    // the count is left unchecked.
    if (std::string(reattach) != "0") {
      ASSERT_EQ(h->Events.size(), 3u);
      EXPECT_EQ(h->Events[1].Signal, saDetached);
      EXPECT_EQ(h->Events[1].ProductName, "Selvaron DIGIN");
    }

    // Without a valid application a restart into it comes back as the bootloader.
    ASSERT_TRUE(UsbEraseApplication(text));
    // The module already is the bootloader, so the last event already matches what WaitForAttachOf
    // looks for. Waiting for a newer event first keeps the old attach from being taken for the one
    // after the restart.
    const std::size_t before = h->Events.size();
    EXPECT_TRUE(UsbResetDevice(true, text)) << text;
    ASSERT_TRUE(PumpUntil([&] { return h->Events.size() > before; }, 5000));
    ASSERT_TRUE(WaitForAttachOf(*h, "Selvaron DIGIN Bootloader"));
    ASSERT_TRUE(UsbDeviceInfo(text));
    ASSERT_TRUE(PumpUntil([&] { return !h->StatusReports.empty(); }, 2000));
    EXPECT_EQ(h->StatusReports.back().Groups[5].Flag, 1);
    EXPECT_EQ(h->StatusReports.back().ApplicationPresent, 0);
  }
}

TEST_P(SimLinkTest, RestartIntoTheApplication) {
  auto h = Start({"--bootloader"});
  ASSERT_TRUE(h->Ready());
  std::string text;
  // The same call as in the test above, but here the application is still present, so the module
  // comes back as the application.
  EXPECT_TRUE(UsbResetDevice(true, text)) << text;
  // The product name changes with this restart, so the earlier attach cannot match and no event
  // count is needed.
  ASSERT_TRUE(WaitForAttachOf(*h, "Selvaron DIGIN"));
  ASSERT_TRUE(UsbDeviceInfo(text));
  ASSERT_TRUE(PumpUntil([&] { return !h->StatusReports.empty(); }, 2000));
  EXPECT_EQ(h->StatusReports.back().Groups[5].Flag, 0);
}

TEST_P(SimLinkTest, PwmdacRelay) {
  auto h = Start({"--firmware-version", "pwmdac-controller=P001.02.003"});
  ASSERT_TRUE(h->Ready());
  std::string text;
  ASSERT_TRUE(UsbFrontTransmission(false, text)) << text;
  TPWMDACActive mode = TPWMDACActive::pwmNone;
  ASSERT_TRUE(UsbPwmdacMode(mode, text));
  EXPECT_EQ(mode, TPWMDACActive::pwmApplication);
  ASSERT_TRUE(UsbPwmdacVersion(1, text));
  EXPECT_EQ(text, "P001.02.003");
  // Only the controller's version was set by option; part 2 reports the simulator's default.
  ASSERT_TRUE(UsbPwmdacVersion(2, text));
  EXPECT_EQ(text, "W001.00.000");

  ASSERT_TRUE(UsbPwmdacBootloader(text)) << text;
  ASSERT_TRUE(UsbPwmdacMode(mode, text));
  EXPECT_EQ(mode, TPWMDACActive::pwmBootloader);
  ASSERT_TRUE(UsbPwmdacWriteVersionInfo(2, "W002.01.000", text)) << text;
  ASSERT_TRUE(UsbPwmdacVersion(2, text));
  EXPECT_EQ(text, "W002.01.000");

  // Write, then verify what was written, in the DSP's space.
  const TOperandArray data{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  ASSERT_TRUE(UsbPwmdacSetAddress(false, false, 0x400, text)) << text;
  ASSERT_TRUE(UsbPwmdacWriteData(false, data, 16, text)) << text;
  // The address is set again, now in verify mode, to return to the start of the data. Each verify
  // moves on by the bytes it compared, so repeating it with the same data fails.
  ASSERT_TRUE(UsbPwmdacSetAddress(true, false, 0x400, text)) << text;
  EXPECT_TRUE(UsbPwmdacWriteData(true, data, 16, text)) << text;
  EXPECT_FALSE(UsbPwmdacWriteData(true, data, 16, text));  // the next 16 bytes hold nothing
  EXPECT_NE(text.find("Fail"), std::string::npos);

  ASSERT_TRUE(UsbPwmdacReboot(true, text));
  // On success the text holds the answer "1", so a filled text alone does not mean failure here.
  EXPECT_EQ(text, "1");
  ASSERT_TRUE(UsbPwmdacMode(mode, text));
  EXPECT_EQ(mode, TPWMDACActive::pwmApplication);
  EXPECT_TRUE(UsbFrontTransmission(true, text)) << text;
}

TEST_P(SimLinkTest, InjectedFaultsReachTheToolAsTheirFailures) {
  // Each case pairs simulator options with a command that must return false and leave exactly the
  // given text.
  struct Case {
    std::vector<std::string> options;
    std::function<bool(std::string&)> command;
    const char* text;  // the failure text expected
  };
  const Case cases[] = {
      {{"--no-answer", "1"}, [](std::string& t) { return UsbDeviceInfo(t); }, "!Command timeout"},
      {{"--no-answer", "7:2"},
       [](std::string& t) {
         TOperandArray d(4);
         return UsbReadMemory(false, VersionAreaAddress(kControllerRecordOffset), 4, d, t) &&
                UsbReadMemory(false, VersionAreaAddress(kControllerRecordOffset), 4, d, t);
       },
       "!Command timeout"},
      {{"--board-silent"},
       [](std::string& t) { return UsbPwmdacVersion(1, t); },
       "!Command timeout"},
      {{"--model", "pelto"},
       [](std::string& t) {
         TPWMDACActive m;
         return UsbPwmdacMode(m, t);
       },
       "!Command timeout"},
      {{"--front-stuck"},
       [](std::string& t) { return UsbFrontTransmission(false, t); },
       "Front transmission still active"},
      // The second verify-mode address: the write-mode one before does not count.
      {{"--no-answer", "16.1.V:2"},
       [](std::string& t) {
         // The && chain stops at the first call that fails, so the text compared is that call's.
         return UsbPwmdacBootloader(t) && UsbPwmdacSetAddress(false, true, 0, t) &&
                UsbPwmdacSetAddress(true, true, 0, t) && UsbPwmdacSetAddress(true, true, 0, t);
       },
       "!Command timeout"},
      {{"--unplug-at", "16.1:1"},
       [](std::string& t) { return UsbPwmdacSetAddress(false, true, 0, t); },
       "!Command timeout"},
      {{"--erase-fail", "3"},
       [](std::string& t) { return UsbEraseFlashRegion(3, t); },
       "!Command timeout"},
      {{},
       [](std::string& t) { return RunCommand(TDeviceCommands(0x33), {}, 100, t); },
       "!Command timeout"},
  };
  for (const Case& c : cases) {
    // The last case has no options, so options[0] would read past an empty vector.
    SCOPED_TRACE(c.options.empty() ? std::string("unknown command") : c.options[0]);
    // A new module for each case, so occurrence counts such as ":2" start afresh and no fault
    // carries over.
    auto h = Start(c.options);
    ASSERT_TRUE(h->Ready());
    std::string text;
    EXPECT_FALSE(c.command(text));
    EXPECT_EQ(text, c.text);
  }
}

TEST_P(SimLinkTest, CorruptedReadBack) {
  auto h = Start({"--corrupt-read", "flash:0x10002"});
  ASSERT_TRUE(h->Ready());
  WriteMem(true, 0x10000, TOperandArray(4, 0x00));
  // The corrupted address 0x10002 is index 2 of the four bytes read from 0x10000; its neighbours
  // must stay as written.
  EXPECT_EQ(ReadMem(true, 0x10000, 4), (std::vector<std::uint8_t>{0, 0, 0xA5, 0}));
}

TEST_P(SimLinkTest, UnplugInTheMiddleEndsTheCommandWithTimeoutAndDetach) {
  auto h = Start({"--unplug-at", "2"});
  ASSERT_TRUE(h->Ready());
  std::string text;
  ASSERT_TRUE(UsbDeviceInfo(text));
  EXPECT_FALSE(UsbDeviceInfo(text));
  EXPECT_EQ(text, "!Command timeout");
  // The count includes the attach from the start, so the detach is event 2, at index 1.
  ASSERT_TRUE(h->WaitEvents(2));
  EXPECT_EQ(h->Events[1].Signal, saDetached);
  EXPECT_FALSE(h->Attached());
  // With the detach delivered, a new command is refused for want of a device, unlike the one
  // above, which lost its module while under way and timed out.
  EXPECT_FALSE(UsbDeviceInfo(text));
  EXPECT_EQ(text, "!No device attached");
}

INSTANTIATE_TEST_SUITE_P(Backends, SimLinkTest,
                         ::testing::Values(TSimBackend::InProcess, TSimBackend::Socket),
                         [](const auto& info) {
                           // The name becomes part of the test's name, so it must be unique and
                           // hold only letters, digits and underscores.
                           return info.param == TSimBackend::InProcess ? "InProcess" : "Socket";
                         });

// Killing digin-sim while a command waits for its answer: the command ends by its
// time-out, the tool sees the detach, nothing hangs.
TEST(SimProcessTest, KillingTheProcessMidCommandIsAnUnplug) {
  TSimHarness h(TSimBackend::Socket, {"--no-answer", "7:0"});
  ASSERT_TRUE(h.Ready()) << h.Error();
  // Set only after the attach, so that reports written while the driver was attaching cannot
  // trigger the kill.
  h.AfterWrite = [&h] { h.KillProcess(); };  // the report has gone out; no answer will come
  TOperandArray data(8, 0x5A);
  std::string text;
  EXPECT_FALSE(UsbReadMemory(false, VersionAreaAddress(kControllerRecordOffset), 8, data, text));
  EXPECT_EQ(h.Pid(), -1);  // killed during the command
  EXPECT_EQ(text, "!Command timeout");
  // The buffer was filled with 0x5A beforehand to show that a read that times out leaves the
  // caller's data untouched.
  EXPECT_EQ(data, TOperandArray(8, 0x5A));
  ASSERT_TRUE(h.WaitEvents(2));
  EXPECT_EQ(h.Events[1].Signal, saDetached);
  EXPECT_FALSE(h.Attached());
}

}  // namespace
}  // namespace digin
