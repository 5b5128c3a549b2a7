// Which firmware the window offers, how the module's versions compare with it row by row, the
// Install boxes it presets and when "Update!" may be pressed.
#include <gtest/gtest.h>

#include "UpdateServer.h"
#include "WindowFixture.h"

namespace digin::test {
namespace {

// The rows of a module holding the default versions, each current against the default offer.
const std::string kCurrentRows[kRowCount] = {
    "C001.00.000 lime | [ ] No update needed lime", "D001.00.000 lime | [ ] No update needed lime",
    "X001.00.000 lime | [ ] No update needed lime", "P001.00.000 lime | [ ] No update needed lime",
    "W001.00.000 lime | [ ] No update needed lime",
};

TEST_F(WindowTest, EachRowComparesTheModulesVersionWithTheOfferedOne) {
  struct TCase {
    std::string TOffer::*Target;
    std::string Device;   // empty: the module holds none
    std::string Offered;  // empty: the index lists none
    std::string Expected;
    bool Update;
  };
  using O = TOffer;
  const TCase cases[] = {
      {&O::Controller, "C001.00.001", "C001.00.000", "C001.00.001 lime | [ ] No update needed lime",
       false},
      {&O::Controller, "C001.00.000", "C001.00.000", kCurrentRows[0], false},
      {&O::Controller, "C001.00.000", "C001.00.001",
       "C001.00.000 orange | [x] Update with: C001.00.001 lime", true},
      {&O::Controller, "", "C001.00.000", "Not found orange | [x] Update with: C001.00.000 lime",
       true},
      // By number, not by text: the minor version outweighs any build.
      {&O::Controller, "C001.01.000", "C001.00.999", "C001.01.000 lime | [ ] No update needed lime",
       false},
      {&O::Controller, "C001.00.009", "C001.00.010",
       "C001.00.009 orange | [x] Update with: C001.00.010 lime", true},
      {&O::Dsp, "D002.00.000", "D001.00.000", "D002.00.000 lime | [ ] No update needed lime",
       false},
      {&O::Dsp, "D001.00.000", "D001.00.001",
       "D001.00.000 orange | [x] Update with: D001.00.001 lime", true},
      {&O::Dsp, "", "D001.00.000", "Not found orange | [x] Update with: D001.00.000 lime", true},
      // Nothing offered is not "up to date": no colour without a comparison.
      {&O::Dsp, "D001.00.000", "", "D001.00.000 white | [ ] No firmware available gray", false},
      {&O::Xmos, "X001.00.001", "X001.00.000", "X001.00.001 lime | [ ] No update needed lime",
       false},
      {&O::Xmos, "X001.00.000", "X001.01.000",
       "X001.00.000 orange | [x] Update with: X001.01.000 lime", true},
      {&O::Xmos, "", "X001.00.000", "Not found orange | [x] Update with: X001.00.000 lime", true},
      {&O::PwmdacController, "P002.00.000", "P001.00.000",
       "P002.00.000 lime | [ ] No update needed lime", false},
      {&O::PwmdacController, "P001.00.000", "P001.00.001",
       "P001.00.000 orange | [x] Update with: P001.00.001 lime", true},
      {&O::PwmdacController, "", "P001.00.000",
       "Not found orange | [x] Update with: P001.00.000 lime", true},
      {&O::PwmdacDsp, "W001.00.001", "W001.00.000", "W001.00.001 lime | [ ] No update needed lime",
       false},
      {&O::PwmdacDsp, "W001.00.000", "W002.00.000",
       "W001.00.000 orange | [x] Update with: W002.00.000 lime", true},
      {&O::PwmdacDsp, "", "W001.00.000", "Not found orange | [x] Update with: W001.00.000 lime",
       true},
  };
  Start({"DELAY", "0"});  // no pause before each command: the table plugs many modules
  for (const TCase& c : cases) {
    SCOPED_TRACE("module " + c.Device + ", offered " + c.Offered);
    int target = 0;
    while (kOfferSections[target].Version != c.Target) ++target;
    WriteLocalIndex(With(c.Target, c.Offered));
    Plug(Holding(With(c.Target, c.Device)));  // replaces the module of the case before
    EXPECT_EQ(Form->LblOriginFirmwareUpdate.Text(), "local database (working offline)");
    for (int row = 0; row < kRowCount; ++row)
      EXPECT_EQ(Row(row), row == target ? c.Expected : kCurrentRows[row]) << "row " << row;
    EXPECT_EQ(Form->LblAttachedBundleVersion.Text(), "B001.00.000");
    EXPECT_EQ(Form->LblAttachedBundleVersion.Color(), kColorLimeGreen);
    EXPECT_EQ(Form->bUpdate.IsEnabled(), c.Update);
    // The offered side names the database that lacks a version, never an empty one.
    if (c.Offered.empty()) {
      EXPECT_EQ(OfferedLabels()[target]->Text(), "not in the local database");
    }
  }
}

// Both modules sit in the bootloader with the same controller version and a current bundle.
// Without an application that version does not count: the row says "Not found" and the box is
// checked.
TEST_F(WindowTest, ControllerWithoutApplicationIsOfferedEvenWhenItsVersionIsEqual) {
  struct TCase {
    bool ApplicationPresent;
    std::string Controller;
  };
  const TCase cases[] = {
      {true, "C001.00.000 lime | [ ] No update needed lime"},
      {false, "Not found orange | [x] Update with: C001.00.000 lime"},
  };
  WriteLocalIndex(TOffer{});
  Start();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.ApplicationPresent);
    TSimModuleConfig module = Module();
    module.StartInBootloader = true;
    module.ApplicationPresent = c.ApplicationPresent;
    Plug(module);
    ASSERT_TRUE(Form->BootloaderAttached());
    EXPECT_EQ(Row(0), c.Controller);
    // With the bundle current, the controller's box alone decides whether the button is enabled.
    EXPECT_EQ(Form->bUpdate.IsEnabled(), !c.ApplicationPresent);
  }
}

// The update run reprograms the DSP and the XMOS with a bundle that is older or unreadable,
// even where their own versions are current.
TEST_F(WindowTest, BundleOutOfDateChecksDspAndXmos) {
  struct TCase {
    const char* What;
    std::string DeviceBundle;
    std::string OfferedBundle;
    std::string BundleLabel;
  };
  // In the first case B001.00.000 is below B001.00.001. In the second the module reports no bundle
  // at all, and that counts as out of date even though the offer is the default one.
  const TCase cases[] = {
      {"older", "B001.00.000", "B001.00.001", "B001.00.000"},
      {"unreadable", "", "B001.00.000", "Not found"},
  };
  Start();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    WriteLocalIndex(With(&TOffer::Bundle, c.OfferedBundle));
    Plug(Holding(With(&TOffer::Bundle, c.DeviceBundle)));
    EXPECT_EQ(Form->LblAttachedBundleVersion.Text(), c.BundleLabel);
    EXPECT_EQ(Form->LblAttachedBundleVersion.Color(), kColorOrange);
    EXPECT_EQ(Row(0), kCurrentRows[0]);
    // The version label stays lime because D001.00.000 is current, yet the box is checked and
    // names the very same version: here the bundle sets the box, not the row's own comparison.
    EXPECT_EQ(Row(1), "D001.00.000 lime | [x] Update with: D001.00.000 lime");
    EXPECT_EQ(Row(2), "X001.00.000 lime | [x] Update with: X001.00.000 lime");
    // The controller and the PWM DAC rows do not follow the bundle; they keep to their own
    // versions.
    EXPECT_EQ(Row(3), kCurrentRows[3]);
    EXPECT_TRUE(Form->bUpdate.IsEnabled());
  }
}

// With a current bundle in the bootloader, the bundle brings the DSP and XMOS images: their
// boxes stay off, also for a super-user, even when the DSP is out of date.
TEST_F(WindowTest, BootloaderWithCurrentBundleLeavesDspAndXmosToTheBundle) {
  // The DSP on offer is newer than the module's D001.00.000, so outside the bootloader its box
  // would be checked.
  WriteLocalIndex(With(&TOffer::Dsp, "D001.00.001"));
  for (const bool superUser : {false, true}) {
    SCOPED_TRACE(superUser);
    Start(superUser ? TArguments{"super"} : TArguments{});
    TSimModuleConfig module = Module();
    module.StartInBootloader = true;
    Plug(module);
    ASSERT_TRUE(Form->BootloaderAttached());
    // Row() adds this suffix when the box can be pressed, which is so for a super-user.
    const std::string enabled = superUser ? " enabled" : "";
    EXPECT_EQ(Row(0), kCurrentRows[0] + enabled);
    // Orange still tells that the DSP is out of date; only the box stays off.
    EXPECT_EQ(Row(1), "D001.00.000 orange | [ ] update via firmware orange");
    EXPECT_EQ(Row(2), "X001.00.000 lime | [ ] update via firmware lime");
    // Start() runs again with other arguments in the next pass, so the window of this pass has to
    // go first.
    Restart();
  }
}

TEST_F(WindowTest, PeltoHasNoPwmdacRows) {
  // Both versions are far above the module's, so on a Rundamer they would check rows 3 and 4 and
  // enable the button.
  TOffer offer;
  offer.PwmdacController = "P009.00.000";
  offer.PwmdacDsp = "W009.00.000";
  // Written to the Pelto's own index, the one the window reads once the DGN1 serial has set the
  // model.
  WriteLocalIndex(offer, "Pelto");
  Start();
  Plug(Holding(TOffer{}, "DGN10001"));
  ASSERT_EQ(Form->DeviceModel(), TSelvaronDevice::mdPelto);
  for (int row : {3, 4}) {
    EXPECT_FALSE(Boxes()[row]->Visible());
    // Unchecked as well as hidden: nobody could see or take off a box left on here.
    EXPECT_FALSE(Boxes()[row]->IsChecked());
    EXPECT_FALSE(DeviceLabels()[row]->Visible());
  }
  EXPECT_FALSE(Form->LblRemotePWMDACPic.Visible());
  for (int row : {0, 1, 2}) EXPECT_EQ(Row(row), kCurrentRows[row]);
  // Newer PWM DAC firmware on offer is nothing to update on a module without the board.
  EXPECT_FALSE(Form->bUpdate.IsEnabled());
}

TEST_F(WindowTest, ANewerBundleAloneEnablesUpdate) {
  // The newer bundle must enable the button with all boxes off; the equal one shows that it is the
  // bundle that does it.
  for (const std::string bundle : {"B001.00.001", "B001.00.000"}) {
    SCOPED_TRACE(bundle);
    WriteLocalIndex(With(&TOffer::Bundle, bundle));
    Start({"super"});
    Plug();
    // A super-user takes every box off and leaves super-user mode.
    for (TCheckBox* box : Boxes()) {
      // Press() toggles, so only checked boxes are pressed. With the newer bundle these are the
      // DSP's and the XMOS's; with the equal one there are none.
      if (box->IsChecked()) {
        EXPECT_TRUE(box->Press());
      }
    }
    // Typing the word again leaves the mode that the start argument turned on. Return ends the
    // input.
    Type(U"super\r");
    ASSERT_FALSE(Form->SuperUserMode());
    for (TCheckBox* box : Boxes()) EXPECT_FALSE(box->IsChecked());
    Form->RefreshUpdateButton();  // as the update run does at its end
    EXPECT_EQ(Form->bUpdate.IsEnabled(), bundle == "B001.00.001");
    Restart();
  }
}

TEST_F(WindowTest, SuperUserTakesAnOutOfDateBoxOffAndTheNextCheckPutsItBack) {
  TOffer offer;
  // The newer bundle keeps the XMOS box checked and the button enabled after the DSP's box is
  // taken off.
  offer.Bundle = "B001.00.001";
  offer.Dsp = "D001.00.001";
  WriteLocalIndex(offer);
  Start({"super"});
  Plug();
  ASSERT_EQ(Row(1), "D001.00.000 orange | [x] Update with: D001.00.001 lime enabled");

  ASSERT_TRUE(Form->cbDspInstall.Press());
  // The label stays orange and the box now says why, instead of naming a version to install.
  EXPECT_EQ(Row(1), "D001.00.000 orange | [ ] Firmware out of date orange enabled");
  EXPECT_EQ(Row(2), "X001.00.000 lime | [x] Update with: X001.00.000 lime enabled");
  EXPECT_TRUE(Form->bUpdate.IsEnabled());

  // The operator's choice is kept once; the next comparison checks the box again.
  Form->ShowDeviceVersionInfo();
  EXPECT_EQ(Row(1), "D001.00.000 orange | [x] Update with: D001.00.001 lime enabled");
}

TEST_F(WindowTest, OperatorCannotPressAnInstallBox) {
  WriteLocalIndex(With(&TOffer::Dsp, "D001.00.001"));
  Start();
  Plug();
  // Row 0 is unchecked and row 1 checked, so the test covers both switching a box on and switching
  // one off.
  const std::string before[] = {Row(0), Row(1)};
  EXPECT_FALSE(Form->cbPicInstall.Press());
  EXPECT_FALSE(Form->cbDspInstall.Press());
  EXPECT_EQ(Row(0), before[0]);
  EXPECT_EQ(Row(1), before[1]);
}

TEST_F(WindowTest, RemoteDatabaseIsOfferedUnlessLocalFirmwareIsForced) {
  TUpdateServer server;
  TOffer remote;
  // Bundle and controller are newer on the server than in the local index below, so the labels
  // show which of the two databases is in use.
  remote.Bundle = "B001.00.001";
  remote.Controller = "C001.00.002";
  server.Serve(remote);
  server.Use(Settings);
  WriteLocalIndex(TOffer{});
  Start();
  Plug();
  EXPECT_TRUE(Form->miForceLocalDatabase.IsEnabled());
  EXPECT_TRUE(Display.Dialogs.empty());  // the same tool version: no notice

  // Run twice, after the load and again after forcing is switched off, to show that the remote
  // offer comes back whole.
  const auto expectRemote = [&] {
    EXPECT_EQ(Form->LblOriginFirmwareUpdate.Text(), "remote Korvel database (working online)");
    EXPECT_EQ(Form->LblRemoteBundleVersion.Text(), "B001.00.001");
    EXPECT_EQ(Form->LblRemoteDbController.Text(), "C001.00.002");
    EXPECT_EQ(Form->LblRemoteDbDSP.Text(), "D001.00.000");
    EXPECT_EQ(Form->LblRemotePWMDACdsp.Text(), "W001.00.000");
    EXPECT_EQ(Row(0), "C001.00.000 orange | [x] Update with: C001.00.002 lime");
    // The DSP on offer equals the module's; the newer remote bundle is what checks its box.
    EXPECT_EQ(Row(1), "D001.00.000 lime | [x] Update with: D001.00.000 lime");
    EXPECT_EQ(Form->LblAttachedBundleVersion.Color(), kColorOrange);
  };
  expectRemote();

  // The comparison must run again on the click itself: no module is attached anew between here and
  // the checks.
  ASSERT_TRUE(Form->miForceLocalDatabase.Click());
  EXPECT_TRUE(Form->miForceLocalDatabase.Checked());
  EXPECT_EQ(Form->LblOriginFirmwareUpdate.Text(), "local database (forced working offline)");
  EXPECT_EQ(Form->LblRemoteBundleVersion.Text(), "B001.00.000");
  EXPECT_EQ(Form->LblRemoteDbController.Text(), "C001.00.000");
  for (int row = 0; row < kRowCount; ++row) EXPECT_EQ(Row(row), kCurrentRows[row]);
  EXPECT_EQ(Form->LblAttachedBundleVersion.Color(), kColorLimeGreen);
  EXPECT_FALSE(Form->bUpdate.IsEnabled());

  ASSERT_TRUE(Form->miForceLocalDatabase.Click());
  expectRemote();
}

TEST_F(WindowTest, ForcingLocalFirmwareOfflineKeepsTheOfflineText) {
  WriteLocalIndex(TOffer{});
  Start();
  Plug();
  EXPECT_FALSE(Form->miForceLocalDatabase.Click());  // nothing to force while offline
  // An import checks the item all the same.
  const std::string picked = (Documents.Path() / "DIGIN DSP D001.00.001.hex").string();
  // The content is just the Intel HEX end record, so the version D001.00.001 in the row below can
  // come only from the file's name.
  WriteWholeFile(picked, ":00000001FF\r\n");
  Display.OpenFile = picked;
  ASSERT_TRUE(Form->miImport.Click());
  EXPECT_TRUE(Form->miForceLocalDatabase.Checked());
  // Checked, yet the text does not say "forced": without a server there is no remote offer to set
  // aside.
  EXPECT_EQ(Form->LblOriginFirmwareUpdate.Text(), "local database (working offline)");
  EXPECT_EQ(Row(1), "D001.00.000 orange | [x] Update with: D001.00.001 lime");
}

TEST_F(WindowTest, UnreadableLocalDatabaseOffersNothing) {
  // A folder where the index should be: there is no database at all.
  std::filesystem::create_directories(Documents.Path() / "Selvaron" / "Rundamer" / "DigIn" /
                                      kIndexFileName);
  Start();
  Plug();
  // A different text from the offline one: the window cannot read this index, nor make a default
  // file where a folder stands.
  EXPECT_EQ(Form->LblOriginFirmwareUpdate.Text(), "No firmware versions available");
  for (TLabel* label :
       {&Form->LblRemoteBundleVersion, &Form->LblRemoteDbController, &Form->LblRemoteDbDSP,
        &Form->LblRemoteDbXMOS, &Form->LblRemotePWMDACPic, &Form->LblRemotePWMDACdsp}) {
    EXPECT_EQ(label->Text(), "...");
  }
  EXPECT_FALSE(Form->bInfoUpdate.IsEnabled());
  EXPECT_FALSE(Form->bUpdate.IsEnabled());
}

TEST_F(WindowTest, OfflineWithAnEmptyDatabaseSaysSoAndOffersNothing) {
  // No index: the window makes a default one, which names no firmware; nothing listens at
  // the server's address.
  Start();
  Plug();
  ASSERT_EQ(Count("is not reachable"), 1u);
  const std::string line = *std::find_if(Lines().begin(), Lines().end(), [](auto& l) {
    return l.find("is not reachable") != std::string::npos;
  });
  EXPECT_NE(line.find("https://127.0.0.1:9/Rundamer/DigIn/"), std::string::npos) << line;
  EXPECT_NE(line.find("the local firmware database is empty"), std::string::npos) << line;
  EXPECT_NE(line.find("("), std::string::npos) << "no reason: " << line;
  for (int row = 0; row < kRowCount; ++row) {
    EXPECT_EQ(Row(row), DeviceLabels()[row]->Text() + " white | [ ] No firmware available gray")
        << "row " << row;
    EXPECT_EQ(OfferedLabels()[row]->Text(), "not in any database") << "row " << row;
  }
  // Not "working offline" from a database that holds nothing; no colour, nothing to compare.
  EXPECT_EQ(Form->LblOriginFirmwareUpdate.Text(), "No firmware versions available");
  EXPECT_EQ(Form->LblRemoteBundleVersion.Text(), "local database empty, server not reached");
  EXPECT_EQ(Form->LblAttachedBundleVersion.Color(), kColorWhite);
  EXPECT_FALSE(Form->bUpdate.IsEnabled());
  EXPECT_EQ(Form->NoFirmwareReason(), line.substr(line.find("The update server")));

  // A database with versions: the line is not repeated and the rows compare again.
  WriteLocalIndex(TOffer{});
  Plug();
  EXPECT_EQ(Count("the local firmware database is empty"), 1u);
  EXPECT_EQ(Count("working from the local database"), 1u);
  EXPECT_EQ(Row(0), kCurrentRows[0]);
  EXPECT_TRUE(Form->NoFirmwareReason().empty());
}

TEST_F(WindowTest, InfoButtonShowsTheOfferedBundlesReleaseNotes) {
  struct TCase {
    std::string Title;
    std::vector<std::string> Lines;
    bool Enabled;
  };
  // A title or a single line of notes is enough to enable the button; only when both are empty
  // does it stay off.
  const TCase cases[] = {
      {"Release 1.1", {"Faster start", "Fixes"}, true},
      {"Release 1.1", {}, true},
      {"", {"Fixes"}, true},
      {"", {}, false},
  };
  Start({"DELAY", "0"});
  EXPECT_FALSE(Form->bInfoUpdate.IsEnabled());  // no database yet
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Title + ::testing::PrintToString(c.Lines));
    TOffer offer;
    offer.BundleInfoTitle = c.Title;
    offer.BundleInfo = c.Lines;
    WriteLocalIndex(offer);
    Plug();
    // Dialogs from before the click are dropped, so the first entry below belongs to it.
    Display.Dialogs.clear();
    ASSERT_EQ(Form->bInfoUpdate.IsEnabled(), c.Enabled);
    // Click() reports false on a disabled button, and then no dialog may appear.
    EXPECT_EQ(Form->bInfoUpdate.Click(), c.Enabled);
    if (!c.Enabled) {
      EXPECT_TRUE(Display.Dialogs.empty());
      continue;
    }
    std::string info;
    // The lines are joined with "\r" between them and none at the end: "Faster start" and "Fixes"
    // give "Faster start\rFixes". No lines give an empty message, and the dialog still opens for
    // the title.
    for (const std::string& line : c.Lines) info += (info.empty() ? "" : "\r") + line;
    ASSERT_EQ(Display.Dialogs.size(), 1u);
    EXPECT_EQ(Display.Dialogs[0].Text(), "Release information | " + c.Title + " | " + info);
    EXPECT_EQ(Display.Dialogs[0].Align, TTextAlign::Leading);
    EXPECT_EQ(Display.Dialogs[0].Buttons, std::vector<std::string>{"Ok"});
  }
}

}  // namespace
}  // namespace digin::test
