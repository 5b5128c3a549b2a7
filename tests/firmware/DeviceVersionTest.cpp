#include <gtest/gtest.h>

#include "firmware/DeviceVersion.h"
#include "support/TempDir.h"

namespace digin {
namespace {

struct SetVersionCase {
  std::string input;
  char type;
  unsigned major, minor, build;
  std::string special, versionStr;
  std::uint32_t versionInt;
};

class SetVersionTable : public ::testing::TestWithParam<SetVersionCase> {};

TEST_P(SetVersionTable, ParsesFieldsAtFixedPositions) {
  const SetVersionCase& c = GetParam();
  TVersionInfo info;
  EXPECT_TRUE(info.SetVersion(c.input));
  EXPECT_EQ(info.DeviceType(), c.type);
  EXPECT_EQ(info.Major(), c.major);
  EXPECT_EQ(info.Minor(), c.minor);
  EXPECT_EQ(info.Build(), c.build);
  EXPECT_EQ(info.Special(), c.special);
  EXPECT_EQ(info.VersionStr(), c.versionStr);
  EXPECT_EQ(info.VersionInt(), c.versionInt);
  EXPECT_EQ(info.ValidVersion(), c.type != '?');
}

INSTANTIATE_TEST_SUITE_P(
    Examples, SetVersionTable,
    ::testing::Values(
        SetVersionCase{"W000.00.005", 'W', 0, 0, 5, "", "W000.00.005", 5},
        SetVersionCase{"C001.02.003rc1", 'C', 1, 2, 3, "rc1", "C001.02.003rc1", 102003},
        SetVersionCase{"D012.34.567abcdef", 'D', 12, 34, 567, "abcd", "D012.34.567abcd", 1234567},
        SetVersionCase{"c001.00.000", '?', 1, 0, 0, "", "?001.00.000", 100000},
        SetVersionCase{"X1.2.3", 'X', 0, 3, 0, "", "X000.03.000", 3000},
        SetVersionCase{"", '?', 0, 0, 0, "", "?000.00.000", 0},
        // Erased device bytes (0xFF) read as character 255 and give 0.
        SetVersionCase{"P\u00FF\u00FF\u00FF.\u00FF\u00FF.\u00FF\u00FF\u00FF", 'P', 0, 0, 0, "",
                       "P000.00.000", 0},
        // Trailing non-digits make the field 0, not its leading digit.
        SetVersionCase{"B001.1a.002", 'B', 1, 0, 2, "", "B001.00.002", 100002},
        // Leading blanks and a sign are allowed; a negative number wraps to the field's
        // width, a key beyond 32 bits reads 0, a string beyond 15 characters is empty.
        SetVersionCase{"C  7.+5.009", 'C', 7, 5, 9, "", "C007.05.009", 705009},
        SetVersionCase{"C-01.00.000", 'C', 65535, 0, 0, "", "C65535.00.000", 0},
        SetVersionCase{"C-01.00.-01abcd", 'C', 65535, 0, 65535, "abcd", "", 0},
        // A special cut at its first NUL; one that starts with NUL is empty.
        SetVersionCase{std::string("C001.02.003a\0bc", 15), 'C', 1, 2, 3, "a", "C001.02.003a",
                       102003},
        SetVersionCase{std::string("C001.02.003\0\0xy", 15), 'C', 1, 2, 3, "", "C001.02.003",
                       102003},
        // Characters beyond ASCII count as one character each.
        SetVersionCase{"W001.00.000\u00E9\u00E8\u00EA\u00EBxx", 'W', 1, 0, 0,
                       "\u00E9\u00E8\u00EA\u00EB", "W001.00.000\u00E9\u00E8\u00EA\u00EB", 100000}));

TEST(VersionInfo, VersionIntIgnoresSpecialAndType) {
  TVersionInfo a, b, c;
  a.SetVersion("C001.02.003");
  b.SetVersion("C001.02.003rc1");
  c.SetVersion("X001.02.003");
  EXPECT_EQ(a.VersionInt(), b.VersionInt());
  EXPECT_EQ(a.VersionInt(), c.VersionInt());
}

TEST(VersionInfo, DefaultRecordAndFullFilenameLimits) {
  TVersionInfo info;
  EXPECT_FALSE(info.ValidVersion());
  EXPECT_EQ(info.FilenamePrefix(), "Firmware");
  EXPECT_EQ(info.FullFilename(), "Firmware ?000.00.000.hex");

  info.SetVersion("C001.02.003");
  info.SetFilenamePrefix("/data/fw/ABCDEFGHIJKLMNO.bin");  // 15 + 1 + 11 + 4 = 31
  EXPECT_EQ(info.FilenamePrefix(), "ABCDEFGHIJKLMNO");
  EXPECT_EQ(info.FullFilename(), "ABCDEFGHIJKLMNO C001.02.003.hex");
  info.SetFilenamePrefix("ABCDEFGHIJKLMNOP");  // one more: 32
  EXPECT_EQ(info.FullFilename(), "");

  info.SetVersion("C-01.00.-01abcd");  // VersionStr empty, so is the file name
  info.SetFilenamePrefix("PIC");
  EXPECT_EQ(info.FullFilename(), "");
}

TEST(VersionInfo, SetFilenamePrefixTakesNameWithoutExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\fw\\DSP board.hex", "DSP board"},
      {"/a.b/noext", "noext"},  // the point in a folder is no extension
      {"C:PIC.hex", "PIC"},     // a drive without a folder, as Windows names may start
      {"a:b.hex", "b"},
      {"PIC:1.hex", "PIC:1"},  // a colon past the drive's place is part of the name
      {"1:b.hex", "1:b"},      // no drive without a letter
      {"fw/C:PIC.hex", "C:PIC"},
      {"C:", ""},
      {"", "Firmware"},
  };
  for (const auto& [raw, prefix] : cases) {
    TVersionInfo info;
    info.SetFilenamePrefix(raw);
    EXPECT_EQ(info.FilenamePrefix(), prefix) << raw;
  }
}

struct FilenameCase {
  std::string folder;  // below the temp dir; may use '\' as a delimiter
  std::string name;
  char result;
  std::string prefix, versionStr, fullFilename;
};

class SetVersionByFilenameTable : public ::testing::TestWithParam<FilenameCase> {};

TEST_P(SetVersionByFilenameTable, ParsesExistingFileNames) {
  const FilenameCase& c = GetParam();
  test::TTempDir dir;
  std::filesystem::create_directories(dir.Path() / c.folder);
  const std::string path = (dir.Path() / c.folder / c.name).string();
  test::WriteWholeFile(path, ":00000001FF\r\n");

  TVersionInfo info;
  info.SetShortVersion(7);
  info.AddInfoLine("notes");
  EXPECT_EQ(info.SetVersionByFilename(path), c.result);
  EXPECT_EQ(info.FilenamePrefix(), c.prefix);
  EXPECT_EQ(info.VersionStr(), c.versionStr);
  EXPECT_EQ(info.FullFilename(), c.fullFilename);
  if (c.result != '?') {  // a parsed name keeps short version and notes
    EXPECT_EQ(info.ShortVersion(), 7);
    EXPECT_EQ(info.Info(), "notes");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Examples, SetVersionByFilenameTable,
    ::testing::Values(
        FilenameCase{"fw", "PWMDACDSP W000.00.005.hex", 'W', "PWMDACDSP", "W000.00.005",
                     "PWMDACDSP W000.00.005.hex"},
        FilenameCase{"", "My Board C001.02.003.hex", 'C', "My Board", "C001.02.003",
                     "My Board C001.02.003.hex"},
        FilenameCase{"", "PIC C001.02.003", 'C', "PIC", "C001.02.000", "PIC C001.02.000.hex"},
        FilenameCase{"", "controller.hex", '?', "Firmware", "?000.00.000",
                     "Firmware ?000.00.000.hex"},
        FilenameCase{"", "  Lead\t C002.00.001.HEX", 'C', "Lead", "C002.00.001",
                     "Lead C002.00.001.hex"},
        FilenameCase{"", "odd z001.00.000.hex", '?', "odd", "?001.00.000", "odd ?001.00.000.hex"}));

TEST(VersionInfo, SetVersionByFilenameWithBackslashFolders) {
  test::TTempDir dir;
  // On Linux a backslash is part of a name on disk, yet it still separates folders when
  // names are reduced, as names written on Windows would be.
  const std::string path = dir / "fw\\PWMDACDSP W000.00.005.hex";
  test::WriteWholeFile(path, "");
  TVersionInfo info;
  EXPECT_EQ(info.SetVersionByFilename(path), 'W');
  EXPECT_EQ(info.FilenamePrefix(), "PWMDACDSP");
}

TEST(VersionInfo, SetVersionByFilenameOfMissingFileLeavesRecord) {
  test::TTempDir dir;
  TVersionInfo info;
  info.SetVersion("C001.02.003");
  info.SetFilenamePrefix("PIC");
  EXPECT_EQ(info.SetVersionByFilename(dir / "PIC C009.09.009.hex"), '?');
  EXPECT_EQ(info.FullFilename(), "PIC C001.02.003.hex");
  EXPECT_EQ(info.SetVersionByFilename(dir.Path().string()), '?');  // a folder is no file
  EXPECT_EQ(info.VersionStr(), "C001.02.003");
}

TEST(VersionInfo, CopyObjFromKeepsOwnNotes) {
  TVersionInfo source, target;
  source.SetVersion("D003.04.005xy");
  source.SetFilenamePrefix("DSP");
  source.SetShortVersion(42);
  source.SetInfoTitle("source title");
  source.AddInfoLine("source notes");
  target.SetInfoTitle("own title");
  target.AddInfoLine("line 1");
  target.AddInfoLine("line 2");

  target.CopyObjFrom(source);
  EXPECT_EQ(target.FullFilename(), "DSP D003.04.005xy.hex");
  EXPECT_EQ(target.ShortVersion(), 42);
  EXPECT_EQ(target.InfoTitle(), "own title");
  EXPECT_EQ(target.Info(), "line 1\rline 2");
}

TEST(VersionInfo, SetVersionKeepsPrefixShortVersionAndNotes) {
  TVersionInfo info;
  info.SetFilenamePrefix("PIC");
  info.SetShortVersion(3);
  info.AddInfoLine("n");
  info.SetVersion("C001.00.000");
  EXPECT_EQ(info.FilenamePrefix(), "PIC");
  EXPECT_EQ(info.ShortVersion(), 3);
  EXPECT_EQ(info.Info(), "n");
  info.SetVersion("");  // an empty string resets everything
  EXPECT_EQ(info.FilenamePrefix(), "Firmware");
  EXPECT_EQ(info.ShortVersion(), 0);
  EXPECT_EQ(info.Info(), "");
}

}  // namespace
}  // namespace digin
