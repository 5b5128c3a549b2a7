// Start-up, the command line, the idle moment and shut-down of the window.
#include <gtest/gtest.h>

#include "UpdateServer.h"
#include "WindowFixture.h"
#include "driver/DriverUnit.h"

namespace digin::test {
namespace {

// Create() without Settle() leaves the window booting, so everything up to the Settle() call is
// checked in the state before the first idle moment.
TEST_F(WindowTest, StartsWithoutArgumentsInTheNoDeviceState) {
  Create();
  EXPECT_TRUE(Form->AppIsBooting());
  EXPECT_FALSE(GlobalKrvLog.UseMsec());
  EXPECT_EQ(Form->UsbDelay(), 5u);
  // The form and the driver unit each hold a delay, and the driver's must already match before any
  // module is attached.
  EXPECT_EQ(DriverUnit()->UsbDelayMsec, 5u);
  EXPECT_FALSE(Form->SuperUserMode());
  EXPECT_FALSE(Form->miTools.Visible());
  for (TCheckBox* box : {&Form->cbPicInstall, &Form->cbDspInstall, &Form->cbXmosInstall,
                         &Form->cbPWMDACPicInstall, &Form->cbPWMDACDspInstall}) {
    EXPECT_FALSE(box->Visible());
  }
  EXPECT_FALSE(Form->bUpdate.IsEnabled());
  EXPECT_EQ(Form->lblDeviceStatus.Text(), "no device attached");
  EXPECT_EQ(Form->LblOriginFirmwareUpdate.Text(), "No firmware versions available");
  EXPECT_EQ(Form->gbLog.Text(), "Update");
  EXPECT_FALSE(Form->miExportControllerFirmware.IsEnabled());
  EXPECT_FALSE(Form->miForceLocalDatabase.IsEnabled());
  EXPECT_TRUE(Form->miUseDelay.Checked());
  EXPECT_FALSE(Form->LbAttachedPWMDACPIC.Visible());
  EXPECT_TRUE(Lines().empty());  // the start-up detach names no device
  // The folder and the log file exist as soon as the window is created, before start-up has ended.
  EXPECT_TRUE(std::filesystem::is_directory(Documents.Path() / "Selvaron"));
  EXPECT_TRUE(std::filesystem::exists(Documents.Path() / "Selvaron" / kLogFileName));
  Settle();
  EXPECT_FALSE(Form->AppIsBooting());
}

TEST_F(WindowTest, CommandLineWords) {
  struct TCase {
    TArguments Args;
    bool UseMsec;
    std::uint32_t Delay;
    bool SuperUser;
  };
  // Words match in any case but only whole and without a leading '-' or '/'. DELAY takes its value
  // from the next word, so "DELAY=20" leaves the default 5. The last valid value wins and a bad
  // one changes nothing: 10 then 30 gives 30, and 30 then "y" stays 30. The bounds 0 and 10000 are
  // both accepted. SUPER given twice leaves the mode off.
  const TCase cases[] = {
      {{"usemsec"}, true, 5, false},
      {{"UseMsec"}, true, 5, false},
      {{"-USEMSEC"}, false, 5, false},
      {{"/USEMSEC"}, false, 5, false},
      {{"DELAY", "20"}, false, 20, false},
      {{"delay", " 20 "}, false, 20, false},
      {{"DELAY", "x"}, false, 5, false},
      {{"DELAY", "10", "DELAY", "30"}, false, 30, false},
      {{"DELAY", "30", "DELAY", "y"}, false, 30, false},
      {{"DELAY"}, false, 5, false},
      {{"DELAY=20"}, false, 5, false},
      // A negative delay would wait for weeks before every command; above 10 s is a mistake.
      {{"DELAY", "-1"}, false, 5, false},
      {{"DELAY", "10001"}, false, 5, false},
      {{"DELAY", "10000"}, false, 10000, false},
      {{"DELAY", "0"}, false, 0, false},
      {{"SUPER"}, false, 5, true},
      {{"super", "Super"}, false, 5, false},
      {{"superx"}, false, 5, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Args));
    Create(c.Args);
    EXPECT_EQ(GlobalKrvLog.UseMsec(), c.UseMsec);
    EXPECT_EQ(Form->UsbDelay(), c.Delay);
    EXPECT_EQ(DriverUnit()->UsbDelayMsec, c.Delay);
    EXPECT_EQ(Form->SuperUserMode(), c.SuperUser);
    EXPECT_EQ(Form->miTools.Visible(), c.SuperUser);
    // The window goes first, then the queue is emptied, so that nothing still queued for this
    // case's window runs in the next one.
    Form.reset();
    ClearMainThreadQueue();
  }
}

// The word is given both ways, as an argument and as typed keys ended by Enter (13), and neither
// may leave it in the log.
TEST_F(WindowTest, AccessWordNeverReachesTheLog) {
  Start({"super"});
  ASSERT_TRUE(Form->SuperUserMode());
  Form->FormKeyDown(0, U's');
  Form->FormKeyDown(0, U'u');
  Form->FormKeyDown(0, U'p');
  Form->FormKeyDown(0, U'e');
  Form->FormKeyDown(0, U'r');
  Form->FormKeyDown(13, 0);
  // The window is destroyed and the log closed before the file is read, so lines written at
  // shut-down are searched as well.
  Form.reset();
  GlobalKrvLog.CloseLog();
  const std::string log = ReadWholeFile(Documents.Path() / "Selvaron" / kLogFileName);
  EXPECT_EQ(log.find("super"), std::string::npos);
}

TEST_F(WindowTest, UseDelayItemSwitchesBetweenTheDelayAndNone) {
  Start({"DELAY", "12"});
  // Without SUPER the Tools menu starts hidden, so it is shown before its item is clicked.
  Form->miTools.SetVisible(true);
  ASSERT_TRUE(Form->miUseDelay.Click());
  EXPECT_FALSE(Form->miUseDelay.Checked());
  EXPECT_EQ(DriverUnit()->UsbDelayMsec, 0u);
  ASSERT_TRUE(Form->miUseDelay.Click());
  // The second click brings back the 12 from the command line, not the default 5.
  EXPECT_EQ(DriverUnit()->UsbDelayMsec, 12u);
}

TEST_F(WindowTest, AttachDuringStartUpChecksTheDatabaseOnceAtTheFirstIdleMoment) {
  Create();
  // The window is still booting here, since Create() was called and not Start().
  Form->DeviceAttachDetach(saAttached, "Selvaron DIGIN", "DGN20001");
  // Shown at once, the database checked only when the start-up has ended.
  EXPECT_EQ(Count("Selvaron DIGIN [DGN20001] connected"), 1u);
  EXPECT_TRUE(Form->DeviceAttached());
  EXPECT_FALSE(Form->Database().LocalDatabaseAvailable());
  // Pumping the queue lets start-up end; the wait gives up after 5000 ms.
  PumpUntil([&] { return !Form->AppIsBooting(); }, 5000);
  EXPECT_TRUE(Form->Database().LocalDatabaseAvailable());  // the check made the default index
  EXPECT_EQ(Form->LblOriginFirmwareUpdate.Text(), "No firmware versions available");
}

TEST_F(WindowTest, ExitClosesTheWindow) {
  Start();
  // The click only asks for the close: the form still exists afterwards and can be queried.
  ASSERT_TRUE(Form->miExit.Click());
  EXPECT_EQ(Display.CloseRequests, 1);
  EXPECT_TRUE(Form->CloseQuery());
}

// A data folder that others can write is refused: the window says so and why nothing is
// offered, and blames no update server for it.
TEST_F(WindowTest, ARefusedDataFolderIsTheReasonGivenForNoFirmware) {
  // A working server with an offer is in place, so the refused folder is the only reason left for
  // having no firmware.
  TUpdateServer server;
  server.Serve(TOffer{});
  server.Use(Settings);
  const std::filesystem::path folder = Documents.Path() / "Selvaron";
  std::filesystem::create_directories(folder);
  // The permissions are opened before Start(), because the window must find the folder already
  // writable by group and others.
  std::filesystem::permissions(folder, std::filesystem::perms::all);
  Start();
  Plug();
  const std::string refusal = "the data folder " + folder.string() +
                              " is writable by others: run chmod go-w " + folder.string();
  EXPECT_EQ(Count("The data folder is refused: " + refusal), 1u);
  EXPECT_EQ(Count("No firmware to offer: " + refusal), 1u);
  EXPECT_EQ(Count("is not reachable"), 0u);
  // This must be an ASSERT: front() on an empty list is undefined.
  ASSERT_FALSE(Display.Dialogs.empty());
  EXPECT_EQ(Display.Dialogs.front().Title, "Data folder");
}

}  // namespace
}  // namespace digin::test
