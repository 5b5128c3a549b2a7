// The hidapi backend: on this machine without the module it starts, finds nothing, stops;
// on a fake host (FakeHidapiSystem.h) its choice of module, and how failures and
// re-enumeration reach the link.
#include <gtest/gtest.h>

#include "hid/HidapiHidLibrary.h"
#include "platform/Documents.h"
#include "platform/FakeHidapiSystem.h"
#include "platform/MainThread.h"
#include "support/DiagnosticCapture.h"
#include "support/HidRecorder.h"

namespace digin {
namespace {

TEST(HidapiHidLibraryTest, StartsAndStopsCleanlyWithNoModulePresent) {
  const test::TDiagnosticCapture quiet;  // a machine without udev says so
  std::string error;
  int notifications = 0;
  {
    auto library = THidapiHidLibrary::Create(error);
    ASSERT_TRUE(library) << error;
    library->Connect([&](std::uint32_t, std::uint32_t, THidHandle) { ++notifications; });
    PumpFor(200);
    EXPECT_EQ(library->GetItemCount(), 0);
    EXPECT_EQ(library->GetHandle(0x04D8, 0xFF89), 0u);
    EXPECT_EQ(library->IsAvailable(0x04D8, 0xFF89), 0);
    std::uint8_t report[65] = {};
    EXPECT_EQ(library->Write(1, report), 0);
    EXPECT_EQ(library->Read(1, report), 0);
    library->Disconnect();
  }
  ClearMainThreadQueue();
  EXPECT_EQ(notifications, 0);
}

constexpr const char* kNode0 = "/dev/hidraw0";
constexpr const char* kNode1 = "/dev/hidraw1";

class HidapiFakeHostTest : public ::testing::Test {
 public:
  // The backend on a fake host with or without a udev monitor, rescanning every 10 ms
  // without one; with `Settings` and `InputFds` as the test left them.
  void Start(bool udevMonitor, const std::vector<std::pair<const char*, const char*>>& modules) {
    Host = std::make_shared<test::TFakeHidraw>(udevMonitor);
    Host->SetInputFds(InputFds);
    for (const auto& [node, serial] : modules) Host->Plug(node, serial);
    Settings.RescanPollMsec = 10;
    Settings.ReadPollMsec = 10;
    std::string error;
    Library = THidapiHidLibrary::Create(std::make_unique<test::TFakeHidraw::TSystem>(Host),
                                        Settings, error);
    ASSERT_TRUE(Library) << error;
  }
  void TearDown() override {
    Recorder.reset();
    Library.reset();
    ClearMainThreadQueue();
  }
  // Registers the recorder; with modules present the first notification is a list change.
  THidHandle Connect() {
    Recorder = std::make_unique<test::THidRecorder>(*Library);
    return Recorder->WaitFor(1) ? Recorder->Seen[0].Handle : 0;
  }
  bool WaitForRescans(int count) {
    const int until = Host->Enumerations() + count;
    return PumpUntil([&] { return Host->Enumerations() >= until; }, 3000);
  }
  // Pumps until `count` input reports of the device have been read from the library.
  std::vector<THidReportBytes> ReadReports(THidHandle handle, std::size_t count) {
    std::vector<THidReportBytes> reports;
    PumpUntil(
        [&] {
          THidReportBytes report;
          while (Library->Read(handle, report.data()) == 1) reports.push_back(report);
          return reports.size() >= count;
        },
        3000);
    return reports;
  }

  test::TDiagnosticCapture Diagnostics;  // first: it outlives the backend's threads
  THidapiSettings Settings;
  bool InputFds = true;
  std::shared_ptr<test::TFakeHidraw> Host;
  std::unique_ptr<THidapiHidLibrary> Library;
  std::unique_ptr<test::THidRecorder> Recorder;
  std::uint8_t Report[kHidReportSize] = {0, 2};
};

TEST_F(HidapiFakeHostTest, ListsEveryModuleAndTalksToTheChosenOneOnly) {
  Start(true, {{kNode0, "DGN10001"}, {kNode1, "DGN20002"}});
  // No pump yet: the first scan is in the list when the library is made.
  const auto list = Library->ListDevices(0x04D8, 0xFF89);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].SerialNumber, "DGN10001");
  EXPECT_EQ(list[1].SerialNumber, "DGN20002");
  EXPECT_EQ(list[1].ProductName, "Selvaron DIGIN");

  Library->SelectSerialNumber("DGN20002");
  EXPECT_EQ(Library->SelectedSerialNumber(), "DGN20002");
  const THidHandle handle = Connect();
  ASSERT_NE(handle, 0u);
  char serial[kHidStringBufferSize];
  Library->GetSerialNumber(handle, serial, sizeof serial);
  EXPECT_STREQ(serial, "DGN20002");
  ASSERT_EQ(Library->Write(handle, Report), 1);
  EXPECT_EQ(Host->Written(kNode1), 1u);
  EXPECT_EQ(Host->Written(kNode0), 0u);

  // The other module goes: a change of the list, the chosen one stays.
  Host->Unplug(kNode0);
  Host->Announce();
  ASSERT_TRUE(Recorder->WaitFor(2));
  EXPECT_EQ(Recorder->Seen[1].Kind, hnChanged);
  EXPECT_EQ(Recorder->Seen[1].Available, 1);
  EXPECT_EQ(Recorder->Seen[1].Handle, handle);
  EXPECT_EQ(Library->ListDevices(0x04D8, 0xFF89).size(), 1u);
}

// Whatever tells the backend that the module is not the one it opened, the link sees a
// removal, then an arrival under a new handle that reaches the module's new enumeration.
TEST_F(HidapiFakeHostTest, FailuresAndReenumerationAreARemovalThenAnArrival) {
  const struct {
    const char* name;
    bool udevMonitor;
    std::function<void(HidapiFakeHostTest&, THidHandle)> happen;
  } cases[] = {
      {"a read fails", true, [](auto& t, THidHandle) { t.Host->FailReads(kNode0); }},
      {"a write fails", true,
       [](auto& t, THidHandle h) {
         t.Host->FailWrites(kNode0);
         EXPECT_EQ(t.Library->Write(h, t.Report), 0);
       }},
      {"re-enumerated under the same node, udev monitor", true,
       [](auto& t, THidHandle) {
         t.Host->Reenumerate(kNode0);
         t.Host->Announce();  // once, after both: the scan sees the same node
       }},
      {"re-enumerated under the same node, no udev monitor", false,
       [](auto& t, THidHandle) { t.Host->Reenumerate(kNode0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.udevMonitor, {{kNode0, "DGN20001"}});
    const THidHandle first = Connect();
    ASSERT_NE(first, 0u);
    c.happen(*this, first);
    ASSERT_TRUE(Recorder->WaitFor(3));
    EXPECT_EQ(Recorder->Seen[1].Kind, hnUnplugged);
    EXPECT_EQ(Recorder->Seen[1].Available, 0);
    EXPECT_EQ(Recorder->Seen[2].Kind, hnPlugged);
    const THidHandle second = Recorder->Seen[2].Handle;
    EXPECT_NE(second, first);
    EXPECT_EQ(Host->Opens(kNode0), 2u);
    const std::size_t written = Host->Written(kNode0);
    EXPECT_EQ(Library->Write(second, Report), 1);
    EXPECT_EQ(Host->Written(kNode0), written + 1);
    EXPECT_EQ(Library->Write(first, Report), 0);
    TearDown();
  }
}

// A read that fails on a module already gone from the list is its removal alone: the next
// notification is the arrival of another module.
TEST_F(HidapiFakeHostTest, AFailedModuleThatIsNoLongerListedIsRemovedOnly) {
  Start(true, {{kNode0, "DGN20001"}});
  ASSERT_NE(Connect(), 0u);
  Host->Unplug(kNode0);  // udev has not told yet
  Host->FailReads(kNode0);
  ASSERT_TRUE(Recorder->WaitFor(2));
  EXPECT_EQ(Recorder->Seen[1].Kind, hnUnplugged);
  Host->Plug(kNode1, "DGN20002");
  Host->Announce();
  ASSERT_TRUE(Recorder->WaitFor(3));
  EXPECT_EQ(Recorder->Seen.size(), 3u);
  EXPECT_EQ(Recorder->Seen[2].Kind, hnPlugged);
}

// Without the access rule the module cannot be opened: one line for each enumeration of it,
// not one for every rescan; once it opens it arrives.
TEST_F(HidapiFakeHostTest, AModuleThatCannotBeOpenedIsReportedOncePerEnumeration) {
  Start(false, {});
  Host->Plug(kNode0, "DGN20001", /*refuseOpen=*/true);
  ASSERT_TRUE(WaitForRescans(3));
  Host->Reenumerate(kNode0);
  ASSERT_TRUE(WaitForRescans(3));
  const std::string line =
      "HID: cannot open /dev/hidraw0 (see " + DocumentPath("udev.md") + " for the access rule)";
  EXPECT_EQ(Diagnostics.Lines(),
            (std::vector<std::string>{"HID: no udev monitor, looking for devices every 10 ms", line,
                                      line}));
  // A module that is there is not "no module": the tool can say why it cannot talk to it.
  EXPECT_EQ(Library->UnopenableDevices(),
            std::vector<std::string>{"/dev/hidraw0: permission denied"});
  Recorder = std::make_unique<test::THidRecorder>(*Library);
  Host->RefuseOpen(kNode0, false);
  ASSERT_TRUE(Recorder->WaitFor(1));
  EXPECT_EQ(Recorder->Seen[0].Kind, hnPlugged);
  EXPECT_TRUE(Library->UnopenableDevices().empty());
}

// After a write the main thread's own wait reads the module's input from the node's second
// open, in order, each report once, with the report ID 0 in front and the rest zero-filled;
// a failure it meets there is the module's removal. Where the node has no second open,
// hidapi's reader thread does all of it.
TEST_F(HidapiFakeHostTest, AfterAWriteTheMainThreadReadsTheModuleItselfWhereItCan) {
  const struct {
    const char* name;
    bool inputFds;
    bool readOnMain;
  } cases[] = {
      {"input descriptor: the main thread reads", true, true},
      {"no input descriptor: hidapi's reader thread reads", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InputFds = c.inputFds;
    Settings.MainThreadIdle = std::chrono::hours(1);  // never taken back here
    Start(true, {{kNode0, "DGN20001"}});
    const THidHandle handle = Connect();
    ASSERT_NE(handle, 0u);
    ASSERT_EQ(Library->Write(handle, Report), 1);
    Host->Send(kNode0, std::vector<std::uint8_t>(kHidReportSize - 1, 0x11));
    Host->Send(kNode0, {0x42, 7});
    const auto reports = ReadReports(handle, 2);
    ASSERT_EQ(reports.size(), 2u);
    THidReportBytes full{};
    std::fill(full.begin() + 1, full.end(), 0x11);
    const THidReportBytes shortOne{0, 0x42, 7};
    EXPECT_EQ(reports[0], full);
    EXPECT_EQ(reports[1], shortOne);

    Host->FailReads(kNode0);
    ASSERT_TRUE(Recorder->WaitFor(3));
    EXPECT_EQ(Recorder->Seen[1].Kind, hnUnplugged);
    EXPECT_EQ(Recorder->Seen[2].Kind, hnPlugged);
    const test::TFakeHidraw::TReads reads = Host->Reads(kNode0);
    EXPECT_EQ(reads.ReportsOnMain, c.readOnMain ? 2u : 0u);
    EXPECT_EQ(reads.ReportsElsewhere, c.readOnMain ? 0u : 2u);
    EXPECT_EQ(reads.FailuresOnMain > 0, c.readOnMain);
    EXPECT_EQ(reads.FailuresElsewhere > 0, !c.readOnMain);
    TearDown();
  }
}

// A module written to that no pumping wait looks at goes back to its reader thread once the
// main thread has left it alone for MainThreadIdle: what it sends meanwhile still arrives.
TEST_F(HidapiFakeHostTest, TheReaderThreadTakesBackAModuleNoWaitLooksAt) {
  Settings.MainThreadIdle = std::chrono::milliseconds(20);
  Start(true, {{kNode0, "DGN20001"}});
  const THidHandle handle = Connect();
  ASSERT_NE(handle, 0u);
  ASSERT_EQ(Library->Write(handle, Report), 1);
  Host->Send(kNode0, {0x42});
  // No pump meanwhile: only the reader thread can read it.
  ASSERT_TRUE(Host->WaitForReports(kNode0, 1));
  EXPECT_EQ(Host->Reads(kNode0).ReportsElsewhere, 1u);
  const auto reports = ReadReports(handle, 1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0][1], 0x42);
}

}  // namespace
}  // namespace digin
