/*
 * Imports firmware files into a local database and checks what that leaves behind. A test
 * typically builds the database object on a fresh temporary folder, writes a file outside the
 * database, imports it, and then looks at the copy in the database folder, the section in the
 * index file and the record the object keeps in memory. The returned letter is the verdict: the
 * type letter from the file name on success, '?' when the import was refused or failed. The name
 * decides, not the content, so short texts such as "image" serve as firmware and make copies easy
 * to tell apart.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "database/IndexSections.h"
#include "database/TestServer.h"
#include "database/UpdateDatabase.h"
#include "platform/DataFolder.h"
#include "platform/IniFile.h"
#include "support/DiagnosticCapture.h"

namespace digin {
namespace {

namespace fs = std::filesystem;
using test::ReadWholeFile;
using test::WriteWholeFile;

class FirmwareImportTest : public ::testing::Test {
 protected:
  FirmwareImportTest() {
    // The address names this machine and a port meant to have no listener, so no test depends on
    // an update server or reaches a real one.
    settings_.UpdateServerAddress = "https://127.0.0.1:" + std::to_string(test::DeadPort()) + "/";
    // Pick writes straight into this folder, so it has to exist before a test body runs.
    fs::create_directory(picked_);
  }

  // A file the operator picks, outside the database.
  std::string Pick(const std::string& name, const std::string& bytes = ":00000001FF\n") {
    // Picking the same name again overwrites the earlier file, which lets a test import one name
    // twice with different bytes. The default content is just the Intel HEX end-of-file record.
    WriteWholeFile(picked_ + name, bytes);
    return picked_ + name;
  }
  std::string IndexValue(TUpdateFirwmareVersion& db, const char* section, const char* key) {
    TIniFile ini(db.GetIndexFilename());
    EXPECT_TRUE(ini.Load());
    return ini.ReadString(section, key, "<none>");
  }
  std::vector<std::string> DatabaseFiles(TUpdateFirwmareVersion& db) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(db.LocalDatabasePath()))
      names.push_back(entry.path().filename().string());
    // directory_iterator promises no order; sorting lets the tests compare with a fixed list. The
    // index file is listed too once it exists, so an empty result means that neither a copy nor an
    // index was written.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Declared first, so it exists before the other members are built and is destroyed after them.
  test::TDiagnosticCapture diagnostics_;
  test::TTempFolder docs_;
  // Members are initialized in declaration order, so docs_ must stay above this line. The path
  // already ends in a slash, which is why names are simply appended to it.
  std::string picked_ = docs_.Path() + "picked/";
  TDatabaseSettings settings_;
};

TEST_F(FirmwareImportTest, ImageIsCopiedAndEnteredInTheIndex) {
  TUpdateFirwmareVersion db(docs_.Path(), settings_);
  db.CheckLatestSoftwareVersion(false);  // the default index
  // The added section has keys that an import does not set. Info1 must survive below, which shows
  // that the import updates keys within the section instead of writing the section anew.
  WriteWholeFile(db.GetIndexFilename(),
                 ReadWholeFile(db.GetIndexFilename()) +
                     "[PWMDAC_DSP_FIRMWARE]\r\nInfoLines=1\r\nInfo1=kept\r\n");
  EXPECT_EQ(db.ImportFirmwareHexfile(Pick("PWMDACDSP W000.00.005.hex", "image")).Letter, 'W');
  EXPECT_EQ(ReadWholeFile(db.LocalDatabasePath() + "PWMDACDSP W000.00.005.hex"), "image");
  // The record is current right after the import, without another CheckLatestSoftwareVersion.
  EXPECT_EQ(db.LocalPWMDACDspUpdateInfo().FullFilename(), "PWMDACDSP W000.00.005.hex");
  const char* section = IndexSection(TIndexRecord::irPWMDACDsp).Name;
  EXPECT_EQ(IndexValue(db, section, kVersionKey), "W000.00.005");
  EXPECT_EQ(IndexValue(db, section, kFilenamePrefixKey), "PWMDACDSP");
  EXPECT_EQ(IndexValue(db, section, "Info1"), "kept");
  // The controller's section still holds the default index's placeholder version: importing one
  // type leaves the other sections as they were.
  EXPECT_EQ(IndexValue(db, IndexSection(TIndexRecord::irPic).Name, kVersionKey), "?000.00.000");

  // An image of the same name replaces the one in the database.
  EXPECT_EQ(db.ImportFirmwareHexfile(Pick("PWMDACDSP W000.00.005.hex", "newer")).Letter, 'W');
  EXPECT_EQ(ReadWholeFile(db.LocalDatabasePath() + "PWMDACDSP W000.00.005.hex"), "newer");
}

TEST_F(FirmwareImportTest, EachTypeLetterGoesToItsSectionAndRecord) {
  using TRecord = const TVersionInfo& (TUpdateFirwmareVersion::*)() const;
  // The member pointer in record selects the accessor that must show the new file, so one loop can
  // check all five letters against their own sections and records.
  struct Case {
    const char *prefix, *version;
    char letter;
    const char* section;
    TRecord record;
  };
  const Case cases[] = {
      {"PIC", "C001.02.003", 'C', "PIC_FIRMWARE", &TUpdateFirwmareVersion::LocalPicUpdateInfo},
      {"DSP", "D001.00.001", 'D', "DSP_FIRMWARE", &TUpdateFirwmareVersion::LocalDspUpdateInfo},
      {"XMOS", "X001.00.002", 'X', "XMOS_FIRMWARE", &TUpdateFirwmareVersion::LocalXmosUpdateInfo},
      {"PWMDACPIC", "P001.00.003", 'P', "PWMDAC_PIC_FIRMWARE",
       &TUpdateFirwmareVersion::LocalPWMDACPicUpdateInfo},
      {"PWMDACDSP", "W000.00.005", 'W', "PWMDAC_DSP_FIRMWARE",
       &TUpdateFirwmareVersion::LocalPWMDACDspUpdateInfo},
  };
  for (const Case& c : cases) {
    const std::string file = std::string(c.prefix) + " " + c.version + ".hex";
    SCOPED_TRACE(file);
    TUpdateFirwmareVersion db(docs_.Path(), settings_);
    // All cases share one folder. Without this, the sections entered by earlier cases would still
    // be in the index and the comparison of the whole file below would fail. In the first case
    // there is no index yet, and fs::remove accepts that.
    fs::remove(db.GetIndexFilename());
    EXPECT_EQ(db.ImportFirmwareHexfile(Pick(file)).Letter, c.letter);
    EXPECT_EQ((db.*c.record)().FullFilename(), file);
    // Compared byte for byte: for the first case exactly [PIC_FIRMWARE], Version=C001.02.003 and
    // FilenamePrefix=PIC, each ended by CR LF, and nothing else.
    EXPECT_EQ(ReadWholeFile(db.GetIndexFilename()), std::string("[") + c.section +
                                                        "]\r\nVersion=" + c.version +
                                                        "\r\nFilenamePrefix=" + c.prefix + "\r\n");
  }
}

TEST_F(FirmwareImportTest, FilesThatAreNoFirmwareAreNotImported) {
  TUpdateFirwmareVersion db(docs_.Path(), settings_);
  // The first name fails only by its lower-case type letter, the second has no version at all.
  for (const char* name : {"PIC c001.02.003.hex", "controller.hex"})
    EXPECT_EQ(db.ImportFirmwareHexfile(Pick(name)).Letter, '?') << name;
  EXPECT_EQ(db.ImportFirmwareHexfile(picked_ + "PIC C001.02.003.hex").Letter, '?');  // no such file
  // A name with a line break could not be entered in the index as it is.
  EXPECT_EQ(db.ImportFirmwareHexfile(Pick("PIC\nX C001.02.003.hex")).Letter, '?');
  // Checked once after all the refusals: none of them may leave a copy, or even create an index.
  EXPECT_TRUE(DatabaseFiles(db).empty());
  EXPECT_FALSE(db.LocalPicUpdateInfo().ValidVersion());
}

TEST_F(FirmwareImportTest, BImagesAreCopiedButEnteredNowhere) {
  TUpdateFirwmareVersion db(docs_.Path(), settings_);
  EXPECT_EQ(db.ImportFirmwareHexfile(Pick("Bundle B002.00.000.hex")).Letter, 'B');
  // The list holds the image alone, so no index file was created, although the import returned the
  // letter B as for a success.
  EXPECT_EQ(DatabaseFiles(db), std::vector<std::string>{"Bundle B002.00.000.hex"});
  EXPECT_FALSE(db.LocalDiginUpdateInfo().ValidVersion());
}

TEST_F(FirmwareImportTest, TwoBlanksBeforeTheVersion) {
  TUpdateFirwmareVersion db(docs_.Path(), settings_);
  EXPECT_EQ(db.ImportFirmwareHexfile(Pick("PIC  C001.02.003.hex")).Letter, 'C');
  // The copy keeps its name; the record and the index name the canonical one.
  EXPECT_EQ(DatabaseFiles(db),
            (std::vector<std::string>{"PIC  C001.02.003.hex", "selvarondigin.mol"}));
  EXPECT_EQ(db.LocalPicUpdateInfo().FullFilename(), "PIC C001.02.003.hex");
  // The prefix is entered without either blank, so prefix, one blank and version join to the
  // canonical name.
  EXPECT_EQ(IndexValue(db, IndexSection(TIndexRecord::irPic).Name, kFilenamePrefixKey), "PIC");
}

TEST_F(FirmwareImportTest, WithoutALocalIndexOnlyTheImportedSectionIsWritten) {
  TUpdateFirwmareVersion db(docs_.Path(), settings_);
  // The device has to be set before the import, because it chooses the folder: from here on the
  // database lies under Rundamer/DigIn/.
  db.SetSelvaronDevice(TSelvaronDevice::mdRundamer);
  EXPECT_EQ(db.ImportFirmwareHexfile(Pick("XMOS X001.00.002.hex")).Letter, 'X');
  EXPECT_EQ(ReadWholeFile(db.GetIndexFilename()),
            "[XMOS_FIRMWARE]\r\nVersion=X001.00.002\r\nFilenamePrefix=XMOS\r\n");
  EXPECT_EQ(db.LocalDatabasePath(), docs_.Path() + "Rundamer/DigIn/");
  // The next check reads it as it is: no default index, the other sections default.
  EXPECT_FALSE(db.CheckLatestSoftwareVersion(false));
  EXPECT_EQ(db.LocalXmosUpdateInfo().VersionStr(), "X001.00.002");
  EXPECT_FALSE(db.LocalPicUpdateInfo().ValidVersion());
  EXPECT_EQ(ReadWholeFile(db.GetIndexFilename()),
            "[XMOS_FIRMWARE]\r\nVersion=X001.00.002\r\nFilenamePrefix=XMOS\r\n");
}

TEST_F(FirmwareImportTest, FileAlreadyInTheDatabaseSurvives) {
  TUpdateFirwmareVersion db(docs_.Path(), settings_);
  const std::string inside = db.LocalDatabasePath() + "DSP D001.00.001.hex";
  WriteWholeFile(inside, "the only copy");
  // The second spelling leads to the same file by another path, so comparing path strings would
  // not notice that source and destination are one. Copying a file onto itself could empty the
  // only copy.
  for (const std::string& name :
       {inside, db.LocalDatabasePath() + "../DigIn/./DSP D001.00.001.hex"}) {
    EXPECT_EQ(db.ImportFirmwareHexfile(name).Letter, 'D') << name;
    EXPECT_EQ(ReadWholeFile(inside), "the only copy");
  }
  // The same file under another name (a hard link) is also left alone.
  fs::create_hard_link(inside, picked_ + "DSP D001.00.001.hex");
  // Here even resolved paths differ; only the identity of the file on disk shows that both names
  // lead to the same bytes.
  EXPECT_EQ(db.ImportFirmwareHexfile(picked_ + "DSP D001.00.001.hex").Letter, 'D');
  EXPECT_EQ(ReadWholeFile(inside), "the only copy");
}

TEST_F(FirmwareImportTest, FailedCopyLeavesTheIndexUnchanged) {
  TUpdateFirwmareVersion db(docs_.Path(), settings_);
  // Writes the default index first, so that there is content to compare after the failed import.
  db.CheckLatestSoftwareVersion(false);
  const std::string before = ReadWholeFile(db.GetIndexFilename());
  // A folder where the copy should go: the copy cannot replace it.
  fs::create_directory(db.LocalDatabasePath() + "PIC C001.02.003.hex");
  // The name is valid, so '?' comes from the failed copy alone. The index must not be changed in
  // that case, or it would name an image that the database does not hold.
  const char letter = db.ImportFirmwareHexfile(Pick("PIC C001.02.003.hex")).Letter;
  EXPECT_EQ(letter, '?');
  EXPECT_EQ(ReadWholeFile(db.GetIndexFilename()), before);
  EXPECT_TRUE(diagnostics_.Contains("Import of"));
}

// Another user who can write the database folder plants a link named as the import's copy:
// the import replaces the link, never writes (or keeps the mode of) what it points to.
TEST_F(FirmwareImportTest, ALinkAtTheCopysNameIsReplacedByAFileOfTheUsersAlone) {
  ASSERT_TRUE(PrepareDataFolder(docs_.Path()).Fit());
  TUpdateFirwmareVersion db(docs_.Path(), settings_);
  db.CheckLatestSoftwareVersion(false);
  const std::string target = docs_.Path() + "setuid-program";
  WriteWholeFile(target, "program");
  ASSERT_EQ(::chmod(target.c_str(), 04755), 0);
  const std::string source = Pick("DSP D001.00.007.hex", "image");
  // At the name: a link to another file, then one to the picked file itself.
  for (const std::string& aim : {target, source}) {
    SCOPED_TRACE(aim);
    const std::string copy = db.LocalDatabasePath() + "DSP D001.00.007.hex";
    // Removes the link or the file at that name, not what a link points to. The second round needs
    // it, as the first leaves a regular file there and create_symlink fails on an existing name.
    fs::remove(copy);
    fs::create_symlink(aim, copy);
    EXPECT_EQ(db.ImportFirmwareHexfile(source).Letter, 'D');
    // symlink_status looks at the entry itself; fs::status would follow a link that was left in
    // place and report a regular file all the same.
    const fs::file_status status = fs::symlink_status(copy);
    EXPECT_TRUE(fs::is_regular_file(status));
    // Exactly mode 0600: the copy takes its mode neither from the picked file nor from the link's
    // target.
    EXPECT_EQ(status.permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadWholeFile(copy), "image");
  }
  EXPECT_EQ(ReadWholeFile(target), "program");
  // The mode set above, 04755, is the set-user-ID bit plus 0755. Comparing all the mode bits shows
  // that the import did not change the target's mode either.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::mask,
            fs::perms::set_uid | fs::perms(0755));
}

}  // namespace
}  // namespace digin
