// The HID link: attach and detach, report reading, status report delivery, the command
// cycle and its time-outs.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "DriverFixture.h"
#include "support/DiagnosticCapture.h"

namespace digin::test {
namespace {

TEST_F(DriverTest, AttachIsSignalledOnceAndRefreshesNameAndSerial) {
  Hid.Plug();
  ASSERT_TRUE(PumpUntil([&] { return !Attaches.empty(); }, 2000));
  ASSERT_EQ(Attaches.size(), 1u);
  EXPECT_EQ(Attaches[0].Signal, saAttached);
  EXPECT_EQ(Attaches[0].Name, "DIGIN");
  EXPECT_EQ(Attaches[0].Serial, "SN0001");
  EXPECT_EQ(Hid.ReadNotifies, 1);
  EXPECT_GE(Hid.ItemCounts, 1);

  Attaches.clear();
  Hid.ProductName = "DIGIN 2";
  Hid.SerialNumber = "SN0002";
  PostAttachMarker();
  Hid.Notify(hnPlugged);
  EXPECT_TRUE(AttachMarkerAlone());  // no second signal
  EXPECT_EQ(Link().AttachedProductName(), "DIGIN 2");
  EXPECT_EQ(Link().AttachedProductSerialNumber(), "SN0002");
}

TEST_F(DriverTest, ChangeWithoutModuleClearsAttachedWithoutDetach) {
  Attach();
  Hid.Present = false;
  PostAttachMarker();
  Hid.Notify(hnChanged);
  EXPECT_TRUE(AttachMarkerAlone());  // no detach
  EXPECT_FALSE(Driver->DeviceAttached());
}

TEST_F(DriverTest, RemovalSignalsDetachWithTheOldNameAndRenewsTheRegistration) {
  Attach();
  const int connects = Hid.Connects;
  Hid.Unplug();
  ASSERT_TRUE(PumpUntil([&] { return !Attaches.empty(); }, 2000));
  EXPECT_EQ(Attaches[0].Signal, saDetached);
  EXPECT_EQ(Attaches[0].Name, "DIGIN");
  EXPECT_EQ(Attaches[0].Serial, "SN0001");  // removal keeps the serial number
  EXPECT_FALSE(Driver->DeviceAttached());
  EXPECT_EQ(Link().AttachedProductName(), "");
  EXPECT_EQ(Link().UsbHandle(), 0u);
  EXPECT_EQ(Hid.Connects, connects + 1);
  EXPECT_EQ(Hid.Disconnects, 1);
  // The renewed registration still hears the module.
  Hid.Plug();
  EXPECT_TRUE(PumpUntil([&] { return Attaches.size() == 2; }, 2000));
}

TEST_F(DriverTest, AttachAndDetachBeforeThePumpAreSeenAsDetach) {
  // Both notifications are handled in one turn of the main thread, so the attach's delivery
  // (which reads its arguments when it runs) can only run after the detach was raised.
  Hid.Present = true;
  Hid.NotifyNow(hnPlugged);
  Hid.Present = false;
  Hid.NotifyNow(hnUnplugged);
  ASSERT_TRUE(PumpUntil([&] { return !Attaches.empty(); }, 2000));
  EXPECT_EQ(Attaches.back().Signal, saDetached);
  for (const auto& a : Attaches) EXPECT_EQ(a.Signal, saDetached);
}

TEST_F(DriverTest, AnOvertakenSignalIsDeliveredOnceWithTheLatestValues) {
  // The module restarts: its detach is still waiting when its attach is raised. The window
  // hears one attach, not the same attach twice.
  Attach();
  Attaches.clear();
  Hid.Present = false;
  Hid.NotifyNow(hnUnplugged);
  Hid.Present = true;
  Hid.NotifyNow(hnPlugged);
  ASSERT_TRUE(PumpUntil([&] { return !Attaches.empty(); }, 2000));
  PostAttachMarker();
  ASSERT_TRUE(PumpUntil([&] { return Attaches.back().Name == kMarkerName; }, 2000));
  ASSERT_EQ(Attaches.size(), 2u);
  EXPECT_EQ(Attaches[0].Signal, saAttached);
}

TEST_F(DriverTest, RemovalWhileStillPresentDropsOnlyTheHandle) {
  Attach();
  PostAttachMarker();
  Hid.Notify(hnUnplugged);           // the library still lists the module
  EXPECT_TRUE(AttachMarkerAlone());  // no detach
  EXPECT_TRUE(Driver->DeviceAttached());
  EXPECT_EQ(Link().UsbHandle(), 0u);
  EXPECT_FALSE(Link().ExecuteCommand(Report({0, dcWriteComplete}), 50));
  EXPECT_TRUE(Hid.Written.empty());
  Hid.Notify(hnChanged);
  ProcessMessages();
  EXPECT_TRUE(Link().ExecuteCommand(Report({0, dcWriteComplete}), 1000));
}

TEST_F(DriverTest, ReportsWhileDetachedOrFromOtherDevicesAreNotRead) {
  Hid.Present = true;  // present, but no plug notification yet: not attached
  Hid.SendReport(Report({0, 7, 1}));
  ProcessMessages();                  // handles the notification
  EXPECT_EQ(Hid.Pending.size(), 1u);  // left unread in the library
  Hid.Pending.clear();

  Attach();
  Hid.Pending.push_back(Report({0, 2}));
  Hid.Notify(hnDataRead, 0x99);  // another device
  ProcessMessages();
  EXPECT_EQ(Hid.Pending.size(), 1u);
  EXPECT_TRUE(Statuses.empty());
}

TEST_F(DriverTest, StatusReportIsUnpackedAndDeliveredOnTheMainThread) {
  Attach();
  TUSBBufferOut report = Report({0, 2, 0xA, 0xB, 0xC});
  report[5] = 0x78, report[6] = 0x56, report[7] = 0x34, report[8] = 0x12;  // group 0 First
  report[9] = 1, report[13] = 0x33;                                        // Second, Flag
  report[5 + 9 * 5] = 0xEF;                                                // group 5 First
  report[58] = 0, report[59] = 0x05, report[60] = 0x02, report[61] = 1;
  report[62] = 0xD, report[63] = 0xE, report[64] = 0xF;
  Hid.SendReport(report);
  ASSERT_TRUE(PumpUntil([&] { return !Statuses.empty(); }, 2000));
  const TDeviceStatusReport& s = Statuses[0];
  EXPECT_EQ(s.ResponseCode, 2);
  EXPECT_EQ(s.InfoBytes, (std::array<std::uint8_t, 3>{0xA, 0xB, 0xC}));
  EXPECT_EQ(s.Groups[0].First, 0x12345678u);
  EXPECT_EQ(s.Groups[0].Second, 1u);
  EXPECT_EQ(s.Groups[0].Flag, 0x33);
  EXPECT_EQ(s.Groups[5].First, 0xEFu);
  EXPECT_FALSE(BootloaderRunning(s));
  EXPECT_EQ(s.BootloaderVersion, 0x0205);  // version 2.5, carried even when not running
  EXPECT_EQ(s.ApplicationPresent, 1);
  EXPECT_EQ(s.TailByte, 0xD);
  EXPECT_EQ(s.TailBytes, (std::array<std::uint8_t, 3>{0xD, 0xE, 0xF}));
}

TEST_F(DriverTest, StatusMailboxKeepsOnlyTheLatestAndSurvivesAFailingHandler) {
  TDiagnosticCapture diagnostics;
  Attach();
  std::vector<std::uint8_t> seen;
  Driver->SetDataAvailableEvent([&](TDeviceCommands type, const TDeviceStatusReport* r) {
    EXPECT_EQ(type, dcDeviceInfo);
    seen.push_back(r->InfoBytes[0]);
    if (seen.size() == 1) {
      // While this delivery runs, two more reports are read: the second replaces the first.
      Hid.Pending.push_back(Report({0, 2, 1}));
      Hid.Pending.push_back(Report({0, 2, 2}));
      Link().UsbWndProc(kHidNotifyMessage, hnDataRead, Hid.Handle);
      Link().UsbWndProc(kHidNotifyMessage, hnDataRead, Hid.Handle);
      throw std::runtime_error("handler failure");
    }
  });
  Hid.SendReport(Report({0, 2, 0}));
  ASSERT_TRUE(PumpUntil([&] { return seen.size() >= 2; }, 2000));
  // A later report shows that nothing else was delivered before it.
  Hid.SendReport(Report({0, 2, 3}));
  ASSERT_TRUE(PumpUntil([&] { return seen.back() == 3; }, 2000));
  EXPECT_EQ(seen, (std::vector<std::uint8_t>{0, 2, 3}));  // the failure stopped nothing
  EXPECT_EQ(diagnostics.Lines(),
            std::vector<std::string>{"status report handler failed: handler failure"});
}

// Only a status report answers the device information: a report of another code is not its
// answer, and neither answers it nor becomes a status report.
TEST_F(DriverTest, DeviceInfoIsAnsweredOnlyByAStatusReport) {
  TDiagnosticCapture diagnostics;
  Attach();
  Hid.Responder = [](const TUSBBufferOut&) { return Report({0, 7}); };
  std::string text;
  bool answered = true;
  EXPECT_TRUE(PutsNoStatusReport([&] { answered = UsbDeviceInfo(text); }));
  EXPECT_FALSE(answered);
  EXPECT_EQ(text, "!Command timeout");
  EXPECT_TRUE(Statuses.empty());
  EXPECT_TRUE(diagnostics.Contains(
      "Input report not taken as the answer of device info (code 2): its response code is 7"));
  Hid.Responder = [](const TUSBBufferOut&) { return Report({0, 2, 0, 0, 0}); };
  EXPECT_TRUE(UsbDeviceInfo(text));
  EXPECT_TRUE(PumpUntil([&] { return Statuses.size() == 1; }, 2000));  // after it returned
}

// Decision: the time-out is the end of a command, so ExecuteCommand returns only
// when the cycle has ended; the time-out runs from the write, however long the write took.
TEST_F(DriverTest, CommandEndsOnlyWithItsCycleAndTimesFromTheWrite) {
  Attach();
  Hid.Responder = nullptr;
  Hid.OnWrite = [](const TUSBBufferOut&) { SleepMsec(80); };
  TStopwatch stopwatch;
  EXPECT_FALSE(Link().ExecuteCommand(Report({0, dcWriteComplete}), 50));
  EXPECT_GE(stopwatch.ElapsedMilliseconds(), 130);
  EXPECT_TRUE(Link().CommandTimeout());
  // The next command is not disturbed by anything of the last one.
  Hid.OnWrite = nullptr;
  Hid.Responder = [](const TUSBBufferOut& w) { return AnswerTo(w, 0, {0x42}); };
  EXPECT_TRUE(Link().ExecuteCommand(Report({0, dcReadMemory}), 1000));
  EXPECT_EQ(Link().Answer()[kAnswerReadData], 0x42);
}

// Decision: an answer that arrives after its command timed out but before the next write is
// discarded; it can neither answer nor end the next command.
TEST_F(DriverTest, LateAnswerBeforeTheNextWriteIsDiscarded) {
  Attach();
  Hid.Responder = nullptr;
  EXPECT_FALSE(Link().ExecuteCommand(Report({0, dcReadMemory}), 30));
  Hid.SendReport(Report({0, dcReadMemory, 0x11}));  // the late answer, queued
  Hid.Pending.push_back(Report({0, dcReadMemory, 0x12}));
  Hid.Notify(hnDataRead, Hid.Handle);  // and one more read, both before the next write runs
  EXPECT_FALSE(Link().ExecuteCommand(Report({0, dcWriteComplete}), 100));
  EXPECT_TRUE(Hid.Pending.empty());  // they were read, and ignored

  // The first report after the write is the answer, even if another follows at once.
  Hid.Responder = [](const TUSBBufferOut& w) { return AnswerTo(w, 0, {0x21}); };
  Hid.OnWrite = [this](const TUSBBufferOut& w) {
    PostToMainThread([this, w] { Hid.SendReport(AnswerTo(w, 0, {0x22})); });
  };
  EXPECT_TRUE(Link().ExecuteCommand(Report({0, dcReadMemory}), 1000));
  ASSERT_TRUE(PumpUntil([&] { return Unit->ReceiveBuffer[kAnswerReadData] == 0x22; }, 2000));
  EXPECT_EQ(Link().Answer()[kAnswerReadData], 0x21);
}

TEST_F(DriverTest, RefusedWriteEndsByTimeout) {
  Attach();
  Hid.WriteResult = 0;
  std::string text;
  Hid.OnWrite = [this](const TUSBBufferOut&) { Hid.SendReport(Report({0, 6})); };  // unrelated
  TStopwatch stopwatch;
  EXPECT_FALSE(UsbWriteComplete(text));
  EXPECT_EQ(text, "!Command timeout");
  EXPECT_GE(stopwatch.ElapsedMilliseconds(), UsbTimeouts().MemoryCommandMsec);
}

TEST_F(DriverTest, ShutDownWithAPendingDeliveryNeitherBlocksNorCallsTheHandler) {
  Attach();
  bool called = false;
  Driver->SetDataAvailableEvent(
      [&](TDeviceCommands, const TDeviceStatusReport*) { called = true; });
  // The delivery thread's post reaches the wake hook on that thread: from then on it waits
  // for the main thread.
  TEvent posted(true);
  SetMainThreadHooks(
      [&] {
        if (!IsMainThread()) posted.Set();
      },
      nullptr);
  Hid.SendReport(Report({0, 2}));
  ProcessMessages();  // read
  const bool waiting = posted.WaitFor(5000);
  SetMainThreadHooks(nullptr, nullptr);
  ASSERT_TRUE(waiting);
  TStopwatch stopwatch;
  Driver.reset();
  Unit.reset();  // does not pump
  EXPECT_LT(stopwatch.ElapsedMilliseconds(), 1000);
  ProcessMessages();
  EXPECT_FALSE(called);
}

TEST_F(DriverTest, FreshUnitStartsClean) {
  EXPECT_EQ(UsbDelayMsec(), 0u);  // set by the fixture
  Driver.reset();
  Unit.reset();
  Unit = std::make_unique<TDriverUnit>();
  EXPECT_EQ(UsbDelayMsec(), kDefaultUsbDelayMsec);
  // The product's time-outs, which the tests otherwise shorten.
  const TUsbTimeouts& timeouts = UsbTimeouts();
  EXPECT_EQ(timeouts.EraseApplicationMsec, 10000u);
  EXPECT_EQ(timeouts.MemoryCommandMsec, 1000u);
  EXPECT_EQ(timeouts.SwitchToBootloaderWaitMsec, 1510u);
  EXPECT_EQ(timeouts.ResetDeviceWaitMsec, 510u);
  EXPECT_EQ(timeouts.FrontPollPauseMsec, 100u);
  EXPECT_EQ(GlobalKorvelUSBDriver, nullptr);
  std::string text;
  EXPECT_FALSE(UsbDeviceInfo(text));
  EXPECT_EQ(text, "!USB not initialised (dll.connect() not called?)");
}

}  // namespace
}  // namespace digin::test
