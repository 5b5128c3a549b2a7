// The menus of the window and the access word typed on it: import, the log, export, the
// synchronisation with the update server and its newer-version notice, and help.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "UpdateServer.h"
#include "WindowFixture.h"
#include "log/KrvLog.h"
#include "platform/FileWrite.h"
#include "platform/Locale.h"
#include "ui/model/UiSettings.h"

namespace digin::test {
namespace {

namespace fs = std::filesystem;

// Each test scripts the operator first and then clicks. Display.OpenFile, SaveFile and Answers
// hold what the dialogs return, while Display.Dialogs, FileDialogs and Opened record what the
// window showed or opened. The recorded lists grow over a whole test, so a test that clicks
// repeatedly clears them or counts on their total. The local index and the server settings are put
// in place before Start, and Plug then brings the module whose versions are compared with them.
TEST_F(WindowTest, AccessWordTypedOnTheWindow) {
  struct TCase {
    std::u32string Keys;
    bool SuperUser;
  };
  // Enter compares the whole text and then empties it. "supre\b\ber\r" shrinks to "sup" and grows
  // to "super", which matches; "su\rper\r" compares "su" and then "per", and neither does.
  const TCase cases[] = {
      {U"super\r", true},
      {U"SUPER\r", true},
      {U"SuPeR\r", true},
      {U"super\rSUPER\r", false},  // every match switches
      {U"super", false},           // not before Enter
      {U"xsuper\r", false},
      {U"super \r", false},
      {U"su\rper\r", false},
      {U"xsuper\rsuper\r", true},  // Enter empties the text: the next attempt starts clean
      {U"supre\b\ber\r", true},
      {U"superr\b\r", true},
      {U"\b\bsuper\r", true},      // nothing to remove
      {U"super\u00e9\b\r", true},  // Backspace removes a whole character
      {U"sup\x1b"
       U"er\r",
       true},  // a key without a character changes nothing
  };
  for (const TCase& c : cases) {
    // Printed as numbers because the control keys would be unreadable in a failure message.
    SCOPED_TRACE(::testing::PrintToString(std::vector<int>(c.Keys.begin(), c.Keys.end())));
    // A new window for each case: the mode is a toggle, so one left on by the case before would
    // invert the next result.
    Create();
    Type(c.Keys);
    EXPECT_EQ(Form->SuperUserMode(), c.SuperUser);
    EXPECT_EQ(Form->miTools.Visible(), c.SuperUser);
    // The window goes before the queue is emptied, so nothing it posted can run in the next case.
    Form.reset();
    ClearMainThreadQueue();
  }
}

TEST_F(WindowTest, LeavingSuperUserModeDisablesEveryInstallBoxAndKeepsItsState) {
  // A default offer equals the module's own versions, so only the two processors set here have
  // something to install.
  TOffer offer;
  offer.Dsp = "D001.00.001";
  offer.PwmdacController = "P001.00.001";
  WriteLocalIndex(offer);
  Start();
  Plug();
  Type(U"super\r");
  // Super-user mode enables the boxes without a newer version too.
  for (TCheckBox* box : Boxes()) EXPECT_TRUE(box->IsEnabled());
  ASSERT_TRUE(Form->cbPicInstall.Press());  // a choice by hand
  // In box order: controller chosen by hand, DSP checked by its offer, XMOS unchecked, PWM DAC
  // controller checked by its offer, PWM DAC DSP unchecked.
  const std::vector<bool> expected = {true, true, false, true, false};

  Type(U"super\r");
  ASSERT_FALSE(Form->SuperUserMode());
  std::vector<bool> checked;
  for (TCheckBox* box : Boxes()) {
    EXPECT_FALSE(box->IsEnabled());
    checked.push_back(box->IsChecked());
  }
  EXPECT_EQ(checked, expected);
}

// With nothing to install, only super-user mode enables Update!; leaving it must disable it
// at once, not at the next refresh.
TEST_F(WindowTest, LeavingSuperUserModeRefreshesUpdate) {
  // The offered versions equal the module's, which leaves the mode as the only reason for Update!
  // to be enabled.
  WriteLocalIndex(TOffer{});
  Start();
  Plug();
  ASSERT_FALSE(Form->bUpdate.IsEnabled());
  Type(U"super\r");
  EXPECT_TRUE(Form->bUpdate.IsEnabled());
  Type(U"super\r");
  EXPECT_FALSE(Form->bUpdate.IsEnabled());
}

// Super-user mode lets any run start, but not one without a module: typed, given on the
// command line, or both.
TEST_F(WindowTest, SuperUserModeWithoutAModuleLeavesUpdateDisabled) {
  WriteLocalIndex(TOffer{});
  Start({"super"});
  ASSERT_TRUE(Form->SuperUserMode());
  EXPECT_FALSE(Form->bUpdate.IsEnabled());
  // Switches the mode off and on again, so the same state is now reached by typing instead of by
  // the command line.
  Type(U"super\rsuper\r");
  ASSERT_TRUE(Form->SuperUserMode());
  EXPECT_FALSE(Form->bUpdate.IsEnabled());
  Plug();
  EXPECT_TRUE(Form->bUpdate.IsEnabled());
  Library->Unplug();
  // The window learns of the unplugging only while the main thread pumps; checking the button
  // straight away would test the old state.
  ASSERT_TRUE(PumpUntil([&] { return !Form->DeviceAttached(); }, 5000));
  EXPECT_FALSE(Form->bUpdate.IsEnabled());
}

// The word compared with is the build's: a variable in the environment cannot set it. The
// build keeps it as a salted hash, which takes the word in any case and nothing else.
TEST_F(WindowTest, TheAccessWordIsTheBuildsWhateverTheEnvironmentSays) {
  ::setenv("DIGIN_ACCESS_WORD", "guess", 1);
  const TUiSettings settings = DefaultUiSettings();
  ::unsetenv("DIGIN_ACCESS_WORD");
  EXPECT_TRUE(settings.SuperUserAccessHash.starts_with("$argon2id$"))
      << settings.SuperUserAccessHash;
  EXPECT_EQ(settings.SuperUserAccessHash.find(DIGIN_BUILD_ACCESS_WORD), std::string::npos);
  for (const auto& [typed, matches] :
       {std::pair{DIGIN_BUILD_ACCESS_WORD, true}, {"guess", false}, {"", false}})
    EXPECT_EQ(AccessWordMatches(settings.SuperUserAccessHash, typed), matches) << typed;
  const std::string upper = UpperCaseAscii(DIGIN_BUILD_ACCESS_WORD);
  EXPECT_TRUE(AccessWordMatches(settings.SuperUserAccessHash, upper));
  EXPECT_FALSE(AccessWordMatches(settings.SuperUserAccessHash, upper + "x"));
  EXPECT_FALSE(AccessWordMatches("", ""));
  // Two hashes of one word differ (their salts) and both take it.
  const std::string again = HashAccessWord(DIGIN_BUILD_ACCESS_WORD);
  EXPECT_NE(again, settings.SuperUserAccessHash);
  EXPECT_TRUE(AccessWordMatches(again, DIGIN_BUILD_ACCESS_WORD));
}

// --- import ---

class ImportTest : public WindowTest {
 protected:
  // The base fixture must come first because it provides Documents, and the index must exist
  // before the module is plugged in and its versions are compared.
  void SetUp() override {
    WindowTest::SetUp();
    fs::create_directories(Documents.Path() / "picked");
    WriteLocalIndex(TOffer{});
    Start();
    Plug();
  }
  // A file the operator picks, outside the database; its path.
  std::string Pick(const std::string& name) {
    const fs::path path = Documents.Path() / "picked" / name;
    // The content is just the Intel HEX end record, so the kind and version an import reports can
    // come only from the file's name.
    WriteWholeFile(path, ":00000001FF\r\n");
    return path.string();
  }
  // Imports the file and answers the message; the message's text, or "" for none.
  std::string Import(const std::string& file) {
    // Emptied so that the first dialog found afterwards belongs to this import.
    Display.Dialogs.clear();
    Display.OpenFile = file;
    EXPECT_TRUE(Form->miImport.Click());
    EXPECT_LE(Display.Dialogs.size(), 1u);
    return Display.Dialogs.empty() ? std::string() : Display.Dialogs[0].Text();
  }
};

TEST_F(ImportTest, ReportsTheImportedVersionAndOffersTheLocalDatabase) {
  struct TCase {
    std::string File;
    std::string Message;
    const TLabel* Offered;  // the offered version label that shows the imported version
    std::string Version;
  };
  const std::string info = "Information | Firmware import | ";
  const TCase cases[] = {
      {"DIGIN PIC C001.02.003.hex", info + "Controller firmware imported, version: C001.02.003",
       &Form->LblRemoteDbController, "C001.02.003"},
      {"DIGIN DSP D001.00.001.hex", info + "DSP firmware imported, version: D001.00.001",
       &Form->LblRemoteDbDSP, "D001.00.001"},
      {"DIGIN XMOS X001.00.002.hex", info + "XMOS firmware imported, version: X001.00.002",
       &Form->LblRemoteDbXMOS, "X001.00.002"},
      {"PWMDACPIC P001.00.003.hex",
       info + "PWMDAC Controller firmware imported, version: P001.00.003",
       &Form->LblRemotePWMDACPic, "P001.00.003"},
      {"PWMDACDSP W002.00.005.hex", info + "PWMDAC DSP firmware imported, version: W002.00.005",
       &Form->LblRemotePWMDACdsp, "W002.00.005"},
      {"controller.hex",
       "Error | Firmware import | Unable to import file (not a valid firmware-file)!", nullptr, ""},
      {"Bundle B002.00.000.hex", "", nullptr, ""},  // copied, entered nowhere: no message
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    Form->miForceLocalDatabase.SetChecked(false);
    const std::string file = Pick(c.File);
    EXPECT_EQ(Import(file), c.Message);
    // Only an import that succeeded makes the window work from the local database; the log
    // says which way it went.
    const bool failed = c.Message.starts_with("Error");
    EXPECT_EQ(Form->miForceLocalDatabase.Checked(), !failed);
    EXPECT_EQ(Lines().back(), failed ? kNotImportedLine + file + " (not a valid firmware file)"
                                     : kImportedLine + file + "; " + kForceLocalTicked);
    EXPECT_EQ(Form->LblOriginFirmwareUpdate.Text(), "local database (working offline)");
    if (c.Offered) {
      EXPECT_EQ(c.Offered->Text(), c.Version);
    }
  }
  EXPECT_EQ(Display.FileDialogs.back().Filter,
            "Selvaron DIGIN firmware files (*.hex)|*.hex|All files (*.*)|*.*");
  // The newer PWM DAC DSP firmware is now on offer.
  EXPECT_EQ(Row(4), "W001.00.000 orange | [x] Update with: W002.00.005 lime");
}

// On a full disk the import says so, naming the copy it could not write, not that the file is
// no firmware; the log view says that the log loses lines, and that it writes again later.
TEST_F(ImportTest, AFullDiskIsNamedAsSuchAndTheLogViewIsTold) {
  const std::string file = Pick("DIGIN DSP D001.00.001.hex");
  const fs::path copy =
      Documents.Path() / "Selvaron" / "Rundamer" / "DigIn" / "DIGIN DSP D001.00.001.hex";
  const std::string logFile = (Documents.Path() / "Selvaron" / kLogFileName).string();
  {
    const TScopedDiskRoom room(0);
    EXPECT_EQ(Import(file),
              "Error | Firmware import | Unable to import file (the disk is full: "
              "cannot write \"" +
                  copy.string() + "\")!");
    Form->AddLogLine("lost");
  }
  EXPECT_FALSE(fs::exists(copy));
  Form->AddLogLine("kept");
  const std::string warning = "Warning: the operation log " + logFile +
                              " cannot be written: No space left on device; lines are lost "
                              "until it can";
  EXPECT_EQ(std::count(Lines().begin(), Lines().end(), warning), 1);
  const std::string again = "Notice: the operation log " + logFile + " is written again";
  EXPECT_EQ(std::count(Lines().begin(), Lines().end(), again), 1);
  const std::string text = ReadWholeFile(logFile);
  EXPECT_EQ(text.find(">> lost"), std::string::npos);
  EXPECT_NE(text.find(">> kept"), std::string::npos);
}

TEST_F(ImportTest, CancelImportsNothing) {
  // An empty file name stands for a cancelled dialog.
  Display.OpenFile.reset();
  Form->miForceLocalDatabase.SetChecked(false);
  ASSERT_TRUE(Form->miImport.Click());
  EXPECT_TRUE(Display.Dialogs.empty());
  EXPECT_FALSE(Form->miForceLocalDatabase.Checked());
}

TEST_F(ImportTest, IndexThatCannotBeWrittenIsReported) {
  const fs::path folder = Documents.Path() / "Selvaron" / "Rundamer" / "DigIn";
  fs::remove(folder / kIndexFileName);
  fs::create_directory(folder / kIndexFileName);
  EXPECT_EQ(Import(Pick("DIGIN DSP D001.00.001.hex")),
            "Error | Firmware import | Firmware copied, but the firmware index could not be "
            "written!");
  EXPECT_TRUE(fs::exists(folder / "DIGIN DSP D001.00.001.hex"));
  EXPECT_FALSE(Form->miForceLocalDatabase.Checked());
  EXPECT_NE(Lines().back().find("the firmware index could not be written"), std::string::npos);
}

// Without a module the database has no model: an import asks for it (Cancel imports nothing),
// puts the file into that model's folder and shows the versions at once.
TEST_F(WindowTest, ImportWithoutAModuleAsksForTheModelAndShowsItsVersionsAtOnce) {
  TOffer pelto;
  pelto.Dsp = "D003.00.000";
  WriteLocalIndex(pelto, "Pelto");
  Start();
  const fs::path picked = Documents.Path() / "DIGIN PIC C001.02.003.hex";
  WriteWholeFile(picked, ":00000001FF\r\n");
  Display.OpenFile = picked.string();

  Display.Answers = {TModalResult::Cancel};
  ASSERT_TRUE(Form->miImport.Click());
  EXPECT_TRUE(Display.FileDialogs.empty()) << "no model, no file";
  ASSERT_EQ(Display.Dialogs.size(), 1u);
  EXPECT_EQ(Display.Dialogs[0].Text(),
            std::string("Confirmation | Firmware import | ") + kWhichModelQuestion);
  EXPECT_EQ(Display.Dialogs[0].Buttons, (std::vector<std::string>{"Pelto", "Rundamer", "Cancel"}));

  Display.Dialogs.clear();
  Display.Answers = {TModalResult::Yes};  // Pelto
  ASSERT_TRUE(Form->miImport.Click());
  ASSERT_EQ(Display.DialogTexts().size(), 2u);
  EXPECT_EQ(Display.DialogTexts()[1],
            "Information | Firmware import | Controller firmware imported, version: C001.02.003");
  EXPECT_TRUE(fs::exists(Documents.Path() / "Selvaron" / "Pelto" / "DigIn" / picked.filename()));
  EXPECT_FALSE(fs::exists(Documents.Path() / "Selvaron" / "DigIn" / picked.filename()));
  EXPECT_EQ(Form->LblRemoteDbController.Text(), "C001.02.003");
  EXPECT_EQ(Form->LblRemoteDbDSP.Text(), "D003.00.000") << "the rest of the model's database";
  EXPECT_FALSE(Form->LblRemotePWMDACPic.Visible()) << "a Pelto has no board";
  EXPECT_TRUE(Form->miForceLocalDatabase.Checked());

  // The model once chosen (or attached) is not asked again.
  Display.Dialogs.clear();
  ASSERT_TRUE(Form->miImport.Click());
  EXPECT_EQ(Display.Dialogs.size(), 1u);
}

// --- the log ---

TEST_F(WindowTest, SaveLogAsksBeforeReplacingAFile) {
  struct TCase {
    const char* What;
    std::optional<std::string> Existing;  // the file's content before
    TModalResult Answer;
    bool Saved;
  };
  const TCase cases[] = {
      {"new file", std::nullopt, TModalResult::Yes, true},
      {"replace declined", "old", TModalResult::No, false},
      {"replace cancelled", "old", TModalResult::Cancel, false},
      {"replace confirmed", "old", TModalResult::Yes, true},
  };
  Start();
  Form->AddLogLine("a line to keep");
  const std::string file = (Documents.Path() / "saved.txt").string();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove(file);
    if (c.Existing) WriteWholeFile(file, *c.Existing);
    Display.Dialogs.clear();
    Display.Answers = {c.Answer};
    Display.SaveFile = file;
    const std::size_t lines = Lines().size();
    ASSERT_TRUE(Form->miSaveLog.Click());

    if (c.Existing) {
      ASSERT_EQ(Display.Dialogs.size(), 1u);
      EXPECT_EQ(Display.Dialogs[0].Text(),
                "Confirmation | Save log | Logfile exists. Do you want to overwrite it?");
      EXPECT_EQ(Display.Dialogs[0].Buttons, (std::vector<std::string>{"Yes", "No", "Cancel"}));
    } else {
      EXPECT_TRUE(Display.Dialogs.empty());
    }
    EXPECT_EQ(Form->LastLogSaved(), c.Saved);
    if (c.Saved) {
      EXPECT_EQ(Lines().back(), "Logfile saved to " + file);
      EXPECT_NE(ReadWholeFile(file).find("a line to keep"), std::string::npos);
    } else {
      EXPECT_EQ(Lines().size(), lines);
      EXPECT_EQ(ReadWholeFile(file), *c.Existing);
    }
  }
  EXPECT_EQ(Display.FileDialogs.back().Filter, "Logfiles (*.txt)|*.txt|All files (*.*)|*.*");
  EXPECT_EQ(Display.FileDialogs.back().DefaultExt, ".txt");
}

TEST_F(WindowTest, SaveLogReportsAFailedCopyAndDoesNothingOnCancel) {
  Start();
  Display.SaveFile.reset();
  ASSERT_TRUE(Form->miSaveLog.Click());
  EXPECT_TRUE(Lines().empty());

  Display.SaveFile = (Documents.Path() / "missing" / "saved.txt").string();
  ASSERT_TRUE(Form->miSaveLog.Click());
  EXPECT_EQ(Lines(), std::vector<std::string>{"Failed to save log"});
  EXPECT_FALSE(Form->LastLogSaved());
  EXPECT_TRUE(Display.Dialogs.empty());
}

// --- export ---

TEST_F(WindowTest, ExportItemsNeedAModule) {
  Start();
  for (TMenuItem* item : {&Form->miExportControllerFirmware, &Form->miExportDspFirmware,
                          &Form->miExportXmosFirmware}) {
    // Click returns false for a disabled item and runs nothing, hence no file dialog below.
    EXPECT_FALSE(item->Click());
  }
  EXPECT_TRUE(Display.FileDialogs.empty());
  Plug();
  EXPECT_TRUE(Form->miExportDspFirmware.IsEnabled());
}

TEST_F(WindowTest, ExportSaysWhereTheImageWentOrThatItFailed) {
  Start({"DELAY", "0"});  // no pause before each of the many reads
  Plug();
  const std::string file = (Documents.Path() / "image.hex").string();
  Display.SaveFile = file;
  ASSERT_TRUE(Form->miExportControllerFirmware.Click());
  EXPECT_EQ(
      Display.DialogTexts(),
      std::vector<std::string>{
          "Information | Firmware export | The controller firmware is exported to:\r" + file});
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(Display.FileDialogs.back().Filter, "Firmwarefiles (*.hex)|*.hex|All files (*.*)|*.*");
  EXPECT_EQ(Display.FileDialogs.back().DefaultExt, ".hex");

  // A file that cannot be made fails each kind at once (a whole DSP image takes seconds).
  struct TCase {
    TMenuItem* Item;
    std::string Failure;
    std::string Suggested;  // the module's version of it, named as the database names it
  };
  const TCase cases[] = {
      {&Form->miExportControllerFirmware, "Failed to export controller firmware!",
       "DIGIN PIC C001.00.000.hex"},
      {&Form->miExportDspFirmware, "Failed to export DSP firmware!", "DIGIN DSP D001.00.000.hex"},
      {&Form->miExportXmosFirmware, "Failed to export XMOS firmware!",
       "DIGIN XMOS X001.00.000.hex"},
  };
  Display.SaveFile = (Documents.Path() / "missing" / "image.hex").string();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Item->Text());
    Display.Dialogs.clear();
    ASSERT_TRUE(c.Item->Click());
    EXPECT_EQ(Display.DialogTexts(),
              std::vector<std::string>{"Error | Firmware export | " + c.Failure});
    EXPECT_EQ(Display.FileDialogs.back().Title, c.Item->Text());
    EXPECT_EQ(Display.FileDialogs.back().FileName, c.Suggested);
  }

  Display.Dialogs.clear();
  Display.SaveFile.reset();
  ASSERT_TRUE(Form->miExportXmosFirmware.Click());
  EXPECT_TRUE(Display.Dialogs.empty());
}

// --- synchronisation and the newer-version notice ---

TEST_F(WindowTest, SyncOfflineFails) {
  WriteLocalIndex(TOffer{});
  Start();
  Plug();
  const std::string held = Form->LblAttachedController.Text();
  bool working = false;
  bool versionsKept = true;
  Display.OnModelChanged = [&] {
    working = working || Form->LblOriginFirmwareUpdate.Text() == kSyncingText;
    versionsKept = versionsKept && Form->LblAttachedController.Text() == held;
  };
  ASSERT_TRUE(Form->miSync.Click());
  Display.OnModelChanged = nullptr;
  EXPECT_TRUE(working);
  EXPECT_TRUE(versionsKept);
  EXPECT_NE(Form->LblOriginFirmwareUpdate.Text(), kSyncingText);
  // The line says why: the server did not answer.
  EXPECT_TRUE(Lines().back().starts_with("Failed to sync local update database: "))
      << Lines().back();
  EXPECT_GT(Lines().back().size(), std::string("Failed to sync local update database: ").size());
  EXPECT_FALSE(Form->LastSyncSucceeded());
  EXPECT_TRUE(Display.Dialogs.empty());
}

TEST_F(WindowTest, SyncFetchesTheRemoteDatabaseAndTellsOfANewerToolOnce) {
  const TScopedFormatSettings decimalComma(TFormatSettings{.DecimalSeparator = ","});
  TUpdateServer server;
  TOffer remote = With(&TOffer::Controller, "C001.00.002");
  remote.ProgrammerVersion = "9,5";
  server.Serve(remote);
  server.Use(Settings);
  WriteLocalIndex(TOffer{});
  Start();
  Plug();
  EXPECT_EQ(Display.DialogTexts(),
            std::vector<std::string>{
                "Information | Programmer application software | Version 9,500 is available. "
                "Please update this application with the new version from "
                "https://maker.example/\r(see also About screen)"});
  EXPECT_EQ(Display.Dialogs[0].Buttons, std::vector<std::string>{"Ok"});

  ASSERT_TRUE(Form->miSync.Click());
  EXPECT_EQ(Lines().back(), "Local update database synced with web database");
  EXPECT_TRUE(Form->LastSyncSucceeded());
  const fs::path folder = Documents.Path() / "Selvaron" / "Rundamer" / "DigIn";
  EXPECT_TRUE(fs::exists(folder / "DIGIN PIC C001.00.002.hex"));
  EXPECT_EQ(Row(0), "C001.00.000 orange | [x] Update with: C001.00.002 lime");
  // Another module, another check: the notice had its one chance.
  Plug();
  ASSERT_TRUE(Form->miSync.Click());
  EXPECT_EQ(Display.Dialogs.size(), 1u);
}

// A sync without a module asks for the model, fetches that model's database and shows its
// versions at once.
TEST_F(WindowTest, SyncWithoutAModuleAsksForTheModelAndShowsTheFetchedVersions) {
  TUpdateServer server;
  server.Serve(With(&TOffer::Controller, "C001.00.002"), "Rundamer");
  server.Use(Settings);
  Start();
  Display.Answers = {TModalResult::No};  // Rundamer
  ASSERT_TRUE(Form->miSync.Click());
  ASSERT_GE(Display.Dialogs.size(), 1u);
  EXPECT_EQ(Display.Dialogs[0].Text(),
            std::string("Confirmation | Sync local with web | ") + kWhichModelQuestion);
  EXPECT_EQ(Lines().back(), "Local update database synced with web database");
  EXPECT_TRUE(fs::exists(Documents.Path() / "Selvaron" / "Rundamer" / "DigIn" /
                         "DIGIN PIC C001.00.002.hex"));
  EXPECT_EQ(Form->LblOriginFirmwareUpdate.Text(), "remote Korvel database (working online)");
  EXPECT_EQ(Form->LblRemoteDbController.Text(), "C001.00.002");
  EXPECT_EQ(Form->LblRemotePWMDACdsp.Text(), "W001.00.000");
  EXPECT_TRUE(Form->LblRemotePWMDACdsp.Visible());
  EXPECT_EQ(Form->LblAttachedController.Text(), "...") << "no module, no module versions";
}

// A full disk during a sync is named as this computer's, with the file it could not write:
// the server sent what it should.
TEST_F(WindowTest, SyncOnAFullDiskSaysTheDiskAndTheFile) {
  TUpdateServer server;
  server.Serve(With(&TOffer::Controller, "C001.00.002"));
  server.Use(Settings);
  WriteLocalIndex(TOffer{});
  Start();
  Plug();
  {
    const TScopedDiskRoom room(0);
    ASSERT_TRUE(Form->miSync.Click());
  }
  EXPECT_FALSE(Form->LastSyncSucceeded());
  std::string line;
  for (const std::string& l : Lines())
    if (l.starts_with("Failed to sync local update database: ")) line = l;
  ASSERT_FALSE(line.empty());
  EXPECT_NE(line.find("the disk is full: cannot write \""), std::string::npos) << line;
  EXPECT_NE(Form->Database().DownloadFailure().find("cannot write \""), std::string::npos)
      << Form->Database().DownloadFailure();
  EXPECT_FALSE(fs::exists(Documents.Path() / "Selvaron" / "Rundamer" / "DigIn" /
                          "DIGIN PIC C001.00.002.hex"));
}

// A module plugged in while the model question is open names its own model: the operator's
// answer, given for no module, does not turn the attached Rundamer into a Pelto.
TEST_F(WindowTest, AModuleAttachedDuringTheModelQuestionKeepsItsModel) {
  TUpdateServer server;
  server.Serve(With(&TOffer::Controller, "C001.00.002"), "Rundamer");
  server.Use(Settings);
  Start();
  Display.WhileModal = [&] { Plug(); };
  Display.Answers = {TModalResult::Yes};  // Pelto
  ASSERT_TRUE(Form->miSync.Click());
  EXPECT_EQ(Form->DeviceModel(), TSelvaronDevice::mdRundamer);
  EXPECT_EQ(Form->Database().SelvaronDevice(), TSelvaronDevice::mdRundamer);
  EXPECT_EQ(Count("Firmware database of the model"), 0u);
  EXPECT_TRUE(fs::exists(Documents.Path() / "Selvaron" / "Rundamer" / "DigIn" /
                         "DIGIN PIC C001.00.002.hex"));
  EXPECT_TRUE(Form->LblRemotePWMDACdsp.Visible());
}

TEST_F(WindowTest, NoNoticeAfterAFirstCheckThatFailed) {
  TUpdateServer server;  // no index yet
  server.Use(Settings);
  WriteLocalIndex(TOffer{});
  Start();
  Plug();
  EXPECT_EQ(Form->LblOriginFirmwareUpdate.Text(), "local database (working offline)");

  TOffer remote;
  remote.ProgrammerVersion = "9,5";
  // The index appears only now, after the first check has failed and used up the chance for a
  // notice.
  server.Serve(remote);
  ASSERT_TRUE(Form->miSync.Click());
  EXPECT_EQ(Lines().back(), "Local update database synced with web database");
  EXPECT_TRUE(Display.Dialogs.empty());
}

// --- help ---

TEST_F(WindowTest, HelpOpensTheDocumentOfTheAttachedModel) {
  Start();
  Plug();
  const fs::path selvaron = Documents.Path() / "Selvaron";
  const fs::path here = selvaron / "Rundamer" / "DigIn" / kHelpFileName;
  ASSERT_TRUE(Form->miHelp.Click());
  EXPECT_TRUE(Display.Opened.empty());

  // Another model's document is not this module's help.
  fs::create_directories(selvaron / "Pelto" / "DigIn");
  WriteWholeFile(selvaron / "Pelto" / "DigIn" / kHelpFileName, "%PDF");
  ASSERT_TRUE(Form->miHelp.Click());
  EXPECT_TRUE(Display.Opened.empty());

  WriteWholeFile(here, "%PDF");
  ASSERT_TRUE(Form->miHelp.Click());
  EXPECT_EQ(Display.Opened, std::vector<std::string>{here.string()});
  EXPECT_TRUE(Display.Dialogs.empty());
}

// The window names where its operation log lies, to attach to a report or read by hand.
TEST_F(WindowTest, WhereIsTheLogNamesTheOperationLogsFile) {
  Start();
  ASSERT_TRUE(Form->miLogLocation.Click());
  const std::string path = (Documents.Path() / "Selvaron" / kLogFileName).string();
  EXPECT_EQ(Form->OperationLogPath(), path);
  EXPECT_EQ(Display.DialogTexts(),
            std::vector<std::string>{"Information | Operation log | " +
                                     std::string(kLogLocationText) + "\r" + path});
}

// Without an opener (xdg-open missing, or finding no program for it) the window says so and
// where the document or the address is; the same for the About window's link.
TEST_F(WindowTest, WithoutAnOpenerTheWindowSaysWhereTheDocumentIs) {
  Start();
  Plug();
  const fs::path help = Documents.Path() / "Selvaron" / "Rundamer" / "DigIn" / kHelpFileName;
  WriteWholeFile(help, "%PDF");
  const std::string why = std::string(kNoOpenerText) + "\r";
  struct TCase {
    bool There, Fails;
  };
  for (const TCase c : {TCase{false, false}, TCase{true, true}}) {
    SCOPED_TRACE(c.There ? "the opener fails" : "no opener");
    Display.OpenerThere = c.There;
    Display.OpenerFails = c.Fails;
    Display.Dialogs.clear();
    ASSERT_TRUE(Form->miHelp.Click());
    Display.ClickUrlInAbout = true;
    ASSERT_TRUE(Form->miAbout.Click());
    Display.ClickUrlInAbout = false;
    EXPECT_EQ(
        Display.DialogTexts(),
        (std::vector<std::string>{"Error | Help | " + why + help.string(),
                                  "Error | Web address | " + why + "https://maker.example/"}));
  }
}

}  // namespace
}  // namespace digin::test
