/*
 * Exercises the firmware database with no server behind it: where its folders and index file lie,
 * how index text becomes version records and back, and what a check does when it can reach
 * nothing. Most tests build a database on the fixture's temporary folder, put an index there by
 * hand or through the database, then compare records, return values and often the exact bytes on
 * disk. The six records travel by position, in the order digin, pic, dsp, xmos, pwmPic, pwmDsp,
 * and the expected files list their sections in that same order. Numbers are also read and written
 * under both decimal separators, since the text depends on the current format settings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <type_traits>

#include "database/IndexSections.h"
#include "database/PaddedIndex.h"
#include "database/TestServer.h"
#include "database/UpdateDatabase.h"
#include "database/VersionNumber.h"
#include "platform/IniFile.h"
#include "platform/Locale.h"
#include "platform/MainThread.h"
#include "support/DiagnosticCapture.h"
#include "support/ShortTimeouts.h"

namespace digin {
namespace {

namespace fs = std::filesystem;
using test::ReadWholeFile;
using test::WriteWholeFile;

// Changes the decimal separator alone and leaves the other format settings at their defaults. The
// result has no effect until a TScopedFormatSettings takes it.
TFormatSettings WithSeparator(const char* separator) {
  TFormatSettings settings;
  settings.DecimalSeparator = separator;
  return settings;
}

// GoogleTest builds a new fixture for each test, so an index written by one test is not seen by
// the next. A database declared in a test body is destroyed before these members, while the folder
// and the capture still exist.
class LocalDatabaseTest : public ::testing::Test {
 protected:
  LocalDatabaseTest() {
    // The address is on the loopback interface with a port where no server answers, so a check
    // fails while connecting. The shortened connect timeout bounds the wait where the connection
    // is not refused at once.
    settings_.UpdateServerAddress = "https://127.0.0.1:" + std::to_string(test::DeadPort()) + "/";
    settings_.ConnectTimeoutMs = test::kTestConnectTimeoutMs;
  }
  test::TDiagnosticCapture diagnostics_;
  test::TTempFolder docs_;
  TDatabaseSettings settings_;
};

TEST_F(LocalDatabaseTest, DatabaseFolderFollowsTheModel) {
  TUpdateFirwmareVersion db(docs_.Path(), settings_);
  // No model is chosen yet, so the path has no model level and "DigIn/" follows the documents
  // folder directly. The folder is there before any check has run.
  EXPECT_EQ(db.LocalDatabasePath(), docs_.Path() + "DigIn/");
  EXPECT_TRUE(fs::is_directory(docs_.Path() + "DigIn"));
  EXPECT_EQ(db.GetRemoteDatabaseURL(), settings_.UpdateServerAddress + "DigIn/");

  db.SetSelvaronDevice(TSelvaronDevice::mdPelto);
  EXPECT_EQ(db.GetIndexFilename(), docs_.Path() + "Pelto/DigIn/selvarondigin.mol");
  WriteWholeFile(db.GetIndexFilename(),
                 "[PIC_FIRMWARE]\nVersion=C001.02.003\nFilenamePrefix=PIC\n");
  // The result is ignored: offline the check returns false, but it still reads the local index
  // into the local records, which is what the next line needs.
  db.CheckLatestSoftwareVersion(false);
  ASSERT_EQ(db.LocalPicUpdateInfo().VersionStr(), "C001.02.003");

  // The new folder exists at once; the records describe Pelto until the next check.
  db.SetSelvaronDevice(TSelvaronDevice::mdRundamer);
  EXPECT_EQ(db.LocalDatabasePath(), docs_.Path() + "Rundamer/DigIn/");
  EXPECT_TRUE(fs::is_directory(docs_.Path() + "Rundamer/DigIn"));
  EXPECT_EQ(db.GetRemoteDatabaseURL(), settings_.UpdateServerAddress + "Rundamer/DigIn/");
  EXPECT_EQ(db.LocalPicUpdateInfo().VersionStr(), "C001.02.003");

  // The documents folder may come without its trailing delimiter.
  TUpdateFirwmareVersion bare(docs_.Path().substr(0, docs_.Path().size() - 1), settings_);
  EXPECT_EQ(bare.LocalDatabasePath(), docs_.Path() + "DigIn/");
}

TEST_F(LocalDatabaseTest, ReadIndexFileEdgeCases) {
  TUpdateFirwmareVersion db(docs_.Path(), settings_);
  const std::string index = db.LocalDatabasePath() + "edge.mol";
  // The section and key in lower case are still found, so names match in either case. The lines
  // end in a bare LF here, while the database itself writes CRLF; the reader takes both.
  WriteWholeFile(index,
                 "[programmer]\ncurrenthelpversion=1,5\n"
                 "[DIGIN_UPDATE]\nVersion=B002.01.000\nShortVersion=300\nInfoTitle=Release 2\n"
                 "InfoLines=3\nInfo1=First\n"
                 "[PIC_FIRMWARE]\nVersion=C001.02.003\nFilenamePrefix=C:\\fw\\PIC.hex\n"
                 "InfoLines=3\nInfo1=\nInfo2=\nInfo3=Only line\n"
                 "[DSP_FIRMWARE]\nVersion=D001.00.001\n"
                 "[XMOS_FIRMWARE]\nVersion=X001.1a.002\nFilenamePrefix=XMOS\nInfoLines=many\n");
  TVersionInfo digin, pic, dsp, xmos, pwmPic, pwmDsp;
  // The record starts with a valid version, so the loop below can tell a record that is reset from
  // one that is merely left alone: the index has no section for it, and it must come back as the
  // default.
  pwmDsp.SetVersion("W009.09.009");
  ASSERT_TRUE(db.ReadIndexFile(index, digin, pic, dsp, xmos, pwmPic, pwmDsp, true));
  EXPECT_DOUBLE_EQ(db.CurrentHelpVersion(), 1.5);
  EXPECT_EQ(digin.VersionStr(), "B002.01.000");
  EXPECT_EQ(digin.ShortVersion(), 44);  // low 8 bits of 300
  EXPECT_EQ(digin.InfoTitle(), "Release 2");
  EXPECT_EQ(digin.Info(), "First\r\r");  // missing lines are empty ones
  // The folder and the extension of "C:\fw\PIC.hex" are dropped, which leaves the prefix "PIC";
  // the full name is then prefix, blank, version and ".hex".
  EXPECT_EQ(pic.FullFilename(), "PIC C001.02.003.hex");
  EXPECT_EQ(pic.Info(), "Only line");  // leading empty lines are lost
  // A section without a FilenamePrefix gets the default prefix "Firmware".
  EXPECT_EQ(dsp.FilenamePrefix(), "Firmware");
  // The middle field "1a" is not a number and becomes 00, while the letter and the other two
  // fields of X001.1a.002 survive. One bad field does not discard the whole version.
  EXPECT_EQ(xmos.VersionStr(), "X001.00.002");
  // InfoLines=many is not a number and counts as no lines, without making the read fail.
  EXPECT_EQ(xmos.Info(), "");
  for (const TVersionInfo* absent : {&pwmPic, &pwmDsp}) {
    EXPECT_FALSE(absent->ValidVersion());
    // An absent section yields the letter '?' and zeros, which ValidVersion refuses. The name can
    // still be formed, so callers have to ask ValidVersion rather than look for an empty name.
    EXPECT_EQ(absent->FullFilename(), "Firmware ?000.00.000.hex");
  }

  // No file: false, and no record changes.
  EXPECT_FALSE(db.ReadIndexFile(index + ".none", digin, pic, dsp, xmos, pwmPic, pwmDsp, true));
  EXPECT_EQ(pic.VersionStr(), "C001.02.003");
  EXPECT_DOUBLE_EQ(db.CurrentHelpVersion(), 1.5);
}

TEST_F(LocalDatabaseTest, AbsurdInfoLinesAreBounded) {
  TUpdateFirwmareVersion db(docs_.Path(), settings_);
  const std::string index = db.LocalDatabasePath() + "notes.mol";
  TVersionInfo digin, pic, dsp, xmos, pwmPic, pwmDsp;
  // The first case fails fast without the bound; the second would stall for an hour.
  for (const char* lines : {"1001", "2147483647"}) {
    SCOPED_TRACE(lines);
    // Info1000 is the last line within the bound and Info1001 the first beyond it. The ending
    // checked below therefore fails if the bound is off by one in either direction.
    WriteWholeFile(index, std::string("[DIGIN_UPDATE]\nVersion=B002.01.000\nInfoLines=") + lines +
                              "\nInfo1=First\nInfo1000=Last\nInfo1001=Beyond\n");
    ASSERT_TRUE(db.ReadIndexFile(index, digin, pic, dsp, xmos, pwmPic, pwmDsp, false));
    // Notes are joined by '\r', so 1000 lines have 999 breaks, the 998 empty lines between First
    // and Last included.
    ASSERT_EQ(std::count(digin.Info().begin(), digin.Info().end(), '\r'), 999);
    EXPECT_TRUE(digin.Info().starts_with("First\r\r"));
    EXPECT_TRUE(digin.Info().ends_with("\rLast"));
  }
}

TEST_F(LocalDatabaseTest, APaddedLocalIndexIsRefusedAtTheCapAndReadInLinearTime) {
  // Every section with the most release notes the reader takes, then junk lines to 1 MB: a
  // reader that searches the lines for each of its 6000 lookups took 19 s here.
  std::string text;
  for (const TIndexSection& section : kIndexSections) {
    // A section that has no type letter of its own takes 'B', so every section carries a complete
    // version. The comparison further down skips the first character because the letters differ.
    text += std::string("[") + section.Name +
            "]\r\nVersion=" + (section.TypeLetter ? section.TypeLetter : 'B') +
            "001.00.001\r\nInfoLines=1000\r\n";
    for (int line = 1; line <= 1000; ++line)
      text += "Info" + std::to_string(line) + "=Note " + std::to_string(line) + "\r\n";
  }
  text = test::PaddedIndex(text, 1000000);
  TDatabaseSettings settings = settings_;
  // The text has at least 1000000 bytes, far over the normal cap of 65536 and under this raised
  // one, so the same bytes are refused in one pass and read in the other.
  settings.MaxIndexBytes = 2000000;
  for (const bool overTheCap : {true, false}) {
    SCOPED_TRACE(overTheCap ? "over the cap" : "under a raised cap");
    diagnostics_.Clear();
    TUpdateFirwmareVersion db(docs_.Path(), overTheCap ? settings_ : settings);
    // Written anew in each pass, after the database exists, because the index path comes from the
    // database. The pass with the raised cap also edits the file.
    WriteWholeFile(db.GetIndexFilename(), text);
    // False in both passes, so the result cannot show whether the index was read;
    // LocalDatabaseAvailable on the next line does.
    EXPECT_FALSE(db.CheckLatestSoftwareVersion(false));  // the server is offline
    EXPECT_EQ(db.LocalDatabaseAvailable(), !overTheCap);
    // The elements are passed in the order of kIndexSections, which lets the loop below pair
    // records[i] with kIndexSections[i]. A section added or moved there has to be matched in this
    // call.
    TVersionInfo records[6];
    EXPECT_EQ(db.ReadIndexFile(db.GetIndexFilename(), records[0], records[1], records[2],
                               records[3], records[4], records[5], true),
              !overTheCap);
    // An edit refuses it too, and leaves it as it was.
    EXPECT_EQ(db.WriteCurrentHelpVersion(db.GetIndexFilename()), !overTheCap);
    if (overTheCap) {
      EXPECT_EQ(ReadWholeFile(db.GetIndexFilename()), text);
      EXPECT_TRUE(diagnostics_.Contains("the firmware index \"" + db.GetIndexFilename() +
                                        "\" has " + std::to_string(text.size()) +
                                        " bytes, more than the 65536 an index may have"))
          << testing::PrintToString(diagnostics_.Lines());
      continue;
    }
    for (std::size_t i = 0; i < kIndexSections.size(); ++i) {
      SCOPED_TRACE(kIndexSections[i].Name);
      EXPECT_EQ(records[i].VersionStr().substr(1), "001.00.001");
      EXPECT_EQ(std::count(records[i].Info().begin(), records[i].Info().end(), '\r'), 999);
      EXPECT_TRUE(records[i].Info().ends_with("\rNote 1000"));
    }
    // Read from the database's own record, which the check filled, and not from the array passed
    // to ReadIndexFile.
    EXPECT_EQ(db.LocalXmosUpdateInfo().VersionStr(), "X001.00.001");
  }
}

TEST_F(LocalDatabaseTest, WriteIndexFileKeepsWhatItDoesNotWrite) {
  TUpdateFirwmareVersion db(docs_.Path(), settings_);
  const std::string index = db.GetIndexFilename();
  WriteWholeFile(index,
                 "; local notes\r\n[DIGIN_UPDATE]\r\nVersion=B001.00.000\r\nInfoLines=1\r\n"
                 "Info1=Keep me\r\n[PIC_FIRMWARE]\r\nVersion=C001.00.000\r\n");
  TVersionInfo digin, pic, dsp, xmos, pwmPic, pwmDsp;
  digin.SetVersion("B002.00.000");
  digin.SetShortVersion(7);
  digin.AddInfoLine("Line one");
  // This note and the next look like a section header and a key. If their line breaks reached the
  // file as they are, the second would give the PIC section another version.
  digin.AddInfoLine("[PIC_FIRMWARE]");
  digin.AddInfoLine("Version=C999.99.999");
  pic.SetVersion("C001.02.003");
  pic.SetFilenamePrefix("PIC");
  ASSERT_TRUE(db.WriteIndexFile(index, digin, pic, dsp, xmos, pwmPic, pwmDsp));

  // The file is loaded again from disk by a separate reader, so the values checked are those that
  // were written and not what the database holds in memory.
  TIniFile ini(index);
  ASSERT_TRUE(ini.Load());
  const char* bundle = kDiginSection.Name;
  // The writer puts notes under RtfInfo and does not touch InfoLines or Info1, so the old values
  // stay although the record now has three notes.
  EXPECT_EQ(ini.ReadString(bundle, kInfoLinesKey, ""), "1");
  EXPECT_EQ(ini.ReadString(bundle, "Info1", ""), "Keep me");
  EXPECT_EQ(ini.ReadString(bundle, kShortVersionKey, ""), "7");
  // The notes' line breaks never start a line: nothing in them can pose as a key.
  EXPECT_EQ(ini.ReadString(bundle, kRtfInfoKey, ""), "Line one [PIC_FIRMWARE] Version=C999.99.999");
  EXPECT_EQ(ini.ReadString(IndexSection(TIndexRecord::irPic).Name, kVersionKey, ""), "C001.02.003");
  // The leading comment line and the section's place are kept, and Version is replaced where it
  // stood instead of being added at the end.
  EXPECT_TRUE(ReadWholeFile(index).starts_with("; local notes\r\n[DIGIN_UPDATE]\r\nVersion=B002"));

  // A folder that cannot be written: false with a diagnostic, nothing thrown.
  EXPECT_FALSE(db.WriteIndexFile(docs_.Path() + "no/such/folder/index.mol", digin, pic, dsp, xmos,
                                 pwmPic, pwmDsp));
  EXPECT_TRUE(diagnostics_.Contains("Cannot write the firmware index"));
}

// Every record goes to its own section and comes back from it: the six are told apart only
// by where they stand in the argument lists.
TEST_F(LocalDatabaseTest, EachRecordHasItsOwnSection) {
  TUpdateFirwmareVersion db(docs_.Path(), settings_);
  const std::string index = db.GetIndexFilename();
  // Each version has its own letter and number, and each prefix its own digit, so two swapped
  // records show up in the file as well as after reading.
  const char* versions[] = {"B001.00.001", "C002.00.002", "D003.00.003",
                            "X004.00.004", "P005.00.005", "W006.00.006"};
  std::array<TVersionInfo, 6> written;
  for (std::size_t i = 0; i < written.size(); ++i) {
    written[i].SetVersion(versions[i]);
    written[i].SetFilenamePrefix("Image" + std::to_string(i));
  }
  ASSERT_TRUE(db.WriteIndexFile(index, written[0], written[1], written[2], written[3], written[4],
                                written[5]));
  // The first section has a ShortVersion where the other five have a FilenamePrefix. "Image0" is
  // therefore not stored, and the first record reads back with the default prefix.
  EXPECT_EQ(ReadWholeFile(index),
            "[DIGIN_UPDATE]\r\nVersion=B001.00.001\r\nShortVersion=0\r\nRtfInfo=\r\n"
            "[PIC_FIRMWARE]\r\nVersion=C002.00.002\r\nFilenamePrefix=Image1\r\nRtfInfo=\r\n"
            "[DSP_FIRMWARE]\r\nVersion=D003.00.003\r\nFilenamePrefix=Image2\r\nRtfInfo=\r\n"
            "[XMOS_FIRMWARE]\r\nVersion=X004.00.004\r\nFilenamePrefix=Image3\r\nRtfInfo=\r\n"
            "[PWMDAC_PIC_FIRMWARE]\r\nVersion=P005.00.005\r\nFilenamePrefix=Image4\r\n"
            "RtfInfo=\r\n"
            "[PWMDAC_DSP_FIRMWARE]\r\nVersion=W006.00.006\r\nFilenamePrefix=Image5\r\n"
            "RtfInfo=\r\n");

  std::array<TVersionInfo, 6> read;
  ASSERT_TRUE(db.ReadIndexFile(index, read[0], read[1], read[2], read[3], read[4], read[5], false));
  for (std::size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(read[i].VersionStr(), versions[i]);
    EXPECT_EQ(read[i].FilenamePrefix(), i == 0 ? "Firmware" : "Image" + std::to_string(i));
  }
}

TEST_F(LocalDatabaseTest, StrToVersionNumberReadsBothSeparatorsOnAnyLocale) {
  // At most one separator is accepted, so "1.000,5" is no number and gives 0 instead of 1000.5.
  // Blanks around a number are ignored, but trailing text as in "1,5x" makes the whole text 0.
  const std::pair<const char*, double> cases[] = {
      {"1,5", 1.5}, {"1.5", 1.5},     {"2", 2},       {"", 0},     {"1.000,5", 0},
      {"abc", 0},   {" 2.25 ", 2.25}, {"-0,5", -0.5}, {"1,5x", 0}, {",5", 0.5}};
  for (const char* separator : {".", ","}) {
    TScopedFormatSettings locale(WithSeparator(separator));
    for (const auto& [text, expected] : cases)
      EXPECT_DOUBLE_EQ(StrToVersionNumber(text), expected) << text << " on " << separator;
  }
  TScopedFormatSettings comma(WithSeparator(","));
  EXPECT_EQ(VersionNumberToStr(2.007), "2,007");
  EXPECT_EQ(VersionNumberToStr(2), "2");
  // In binary floating point 0.1 + 0.2 is slightly more than 0.3 (0.30000000000000004); the text
  // is rounded so that this tail does not reach the index.
  EXPECT_EQ(VersionNumberToStr(0.1 + 0.2), "0,3");
}

TEST_F(LocalDatabaseTest, OfflineCheckCreatesTheDefaultIndex) {
  TUpdateFirwmareVersion db(docs_.Path(), settings_);
  // 0 means that nothing has been asked yet; a check that finds no remote index turns it into -1,
  // as seen below.
  EXPECT_EQ(db.WebProgrammerSoftwareVersion(), 0);
  EXPECT_FALSE(db.CheckLatestSoftwareVersion(false));
  EXPECT_TRUE(db.LocalDatabaseAvailable());
  EXPECT_FALSE(db.RemoteDatabaseAvailable());
  EXPECT_EQ(db.WebProgrammerSoftwareVersion(), -1);
  EXPECT_EQ(ReadWholeFile(db.GetIndexFilename()),
            "[DIGIN_UPDATE]\r\nVersion=?000.00.000\r\nShortVersion=0\r\nRtfInfo=\r\n"
            "[PIC_FIRMWARE]\r\nVersion=?000.00.000\r\nFilenamePrefix=Firmware\r\nRtfInfo=\r\n"
            "[DSP_FIRMWARE]\r\nVersion=?000.00.000\r\nFilenamePrefix=Firmware\r\nRtfInfo=\r\n"
            "[XMOS_FIRMWARE]\r\nVersion=?000.00.000\r\nFilenamePrefix=Firmware\r\nRtfInfo=\r\n"
            "[PWMDAC_PIC_FIRMWARE]\r\nVersion=?000.00.000\r\nFilenamePrefix=Firmware\r\n"
            "RtfInfo=\r\n"
            "[PWMDAC_DSP_FIRMWARE]\r\nVersion=?000.00.000\r\nFilenamePrefix=Firmware\r\n"
            "RtfInfo=\r\n"
            "[PROGRAMMER]\r\nCurrentHelpVersion=0\r\n");
  EXPECT_TRUE(diagnostics_.Contains("Remote database not available"));

  // An existing index is read, not replaced.
  WriteWholeFile(db.GetIndexFilename(),
                 "[XMOS_FIRMWARE]\nVersion=X001.00.002\nFilenamePrefix=XMOS\n");
  // Asking for a download changes nothing while the server is offline: the local index is still
  // read and its bytes stay as they are, LF line ends included.
  EXPECT_FALSE(db.CheckLatestSoftwareVersion(true));
  EXPECT_EQ(db.LocalXmosUpdateInfo().FullFilename(), "XMOS X001.00.002.hex");
  EXPECT_FALSE(db.LocalPicUpdateInfo().ValidVersion());
  EXPECT_EQ(ReadWholeFile(db.GetIndexFilename()),
            "[XMOS_FIRMWARE]\nVersion=X001.00.002\nFilenamePrefix=XMOS\n");

  // A database folder that cannot be made: false, nothing thrown.
  WriteWholeFile(docs_.Path() + "Pelto", "a file where the folder should be");
  db.SetSelvaronDevice(TSelvaronDevice::mdPelto);
  EXPECT_FALSE(db.CheckLatestSoftwareVersion(false));
  EXPECT_FALSE(db.LocalDatabaseAvailable());
}

// The build writes the project version into ToolVersion; a new default index takes it as the
// newest tool version known until a remote index says otherwise.
TEST_F(LocalDatabaseTest, ToolVersionIsTheProjectVersion) {
  // Checked at compile time, because the comparison with the parsed number below is exact and
  // relies on both sides being double.
  static_assert(std::is_same_v<decltype(ToolVersion), const double>);
  const char* source = std::getenv("DIGIN_SOURCE_DIR");
  ASSERT_NE(source, nullptr) << "run by ctest, which names the source folder";
  const std::string cmake = ReadWholeFile(std::string(source) + "/CMakeLists.txt");
  const std::string marker = "project(digin-programmer VERSION ";
  const auto at = cmake.find(marker);
  ASSERT_NE(at, std::string::npos);
  double project = 0;
  // from_chars ignores the locale and stops at the first character that cannot belong to the
  // number, so a version such as 1.2.3 would be read as 1.2.
  std::from_chars(cmake.data() + at + marker.size(), cmake.data() + cmake.size(), project);
  EXPECT_EQ(ToolVersion, project);

  TUpdateFirwmareVersion db(docs_.Path(), settings_);
  // Called directly, without a check, because a failed check would set the newest tool version to
  // -1.
  ASSERT_TRUE(db.CreateDefaultIndexFile());
  EXPECT_EQ(db.WebProgrammerSoftwareVersion(), ToolVersion);
}

TEST_F(LocalDatabaseTest, IndexFilesReadBackWithPythonConfigparser) {
  TScopedFormatSettings comma(WithSeparator(","));
  TUpdateFirwmareVersion db(docs_.Path(), settings_);
  ASSERT_TRUE(db.CreateDefaultIndexFile());
  const std::string index = db.GetIndexFilename();
  TVersionInfo digin, pic, dsp, xmos, pwmPic, pwmDsp;
  digin.SetVersion("B002.00.000");
  digin.AddInfoLine("100% new; see: notes");
  digin.AddInfoLine("# second line");
  pic.SetVersion("C001.02.003rc1");
  pic.SetFilenamePrefix("My Board");
  // Written over the default index, so the PROGRAMMER section, which this call does not write,
  // must still be there for Python to find.
  ASSERT_TRUE(db.WriteIndexFile(index, digin, pic, dsp, xmos, pwmPic, pwmDsp));
  const std::string out = docs_.Path() + "py.out";
  const std::string script = docs_.Path() + "read.py";
  // Interpolation is off because the '%' in "100% new" would otherwise be taken as its syntax. The
  // parser turns keys into lower case, hence the lower-case names in the expected output; ';' and
  // '#' inside a value stay part of it.
  WriteWholeFile(
      script,
      "import configparser,sys\n"
      "c=configparser.ConfigParser(interpolation=None)\n"
      "c.read(sys.argv[1],encoding='utf-8')\n"
      "open(sys.argv[2],'w').write(''.join(f'{s}.{k}={v}\\n' for s in c.sections() "
      "for k,v in c[s].items() if s in ('DIGIN_UPDATE','PIC_FIRMWARE','PROGRAMMER')))\n");
  // Needs python3 on the search path. A status other than 0 ends the test here, since the output
  // file would then be missing or incomplete.
  ASSERT_EQ(std::system(("python3 '" + script + "' '" + index + "' '" + out + "'").c_str()), 0);
  EXPECT_EQ(ReadWholeFile(out),
            "DIGIN_UPDATE.version=B002.00.000\n"
            "DIGIN_UPDATE.shortversion=0\n"
            "DIGIN_UPDATE.rtfinfo=100% new; see: notes # second line\n"
            "PIC_FIRMWARE.version=C001.02.003rc1\n"
            "PIC_FIRMWARE.filenameprefix=My Board\n"
            "PIC_FIRMWARE.rtfinfo=\n"
            "PROGRAMMER.currenthelpversion=0\n");
}

// A handler run by a pumping wait (a command's) must not take the database away from the
// operation that waits.
TEST(FirmwareDatabaseDeathTest, DestroyedInsideAPumpingWaitStopsTheProgram) {
  test::TTempFolder docs;
  // Built in the parent process, with the default settings. The reset below happens in the child
  // process of the death test, so the parent's database is destroyed normally at the end of the
  // test.
  auto db = std::make_unique<TUpdateFirwmareVersion>(docs.Path());
  // The posted handler runs inside PumpFor, which makes its reset happen during a pumping wait.
  // The child must end with this message on stderr; if it returned normally, the test would fail.
  EXPECT_DEATH(
      {
        BindMainThread();
        PostToMainThread([&] { db.reset(); });
        PumpFor(0);
      },
      "digin: the firmware database destroyed inside a pumping wait; stopping");
}

}  // namespace
}  // namespace digin
