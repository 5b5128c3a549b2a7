/*
 * Checks TIniFile against real files in a temporary folder. A typical test puts exact bytes on
 * disk, loads them, reads or writes values by section and key, saves, and compares the resulting
 * bytes. Values go in and come out as UTF-8 whatever the file's encoding, so an expected value and
 * the expected file bytes can differ for the same text. The byte checks come after Save, whose
 * result tells whether the file could be written. Refusals show as a false result, for some of
 * them with a message in Error().
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/IniFile.h"

namespace digin {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own, made before the body and removed with its contents
// afterwards, so tests can reuse file names and run side by side.
class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "digin-ini-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer it is given, so it needs the writable
    // pattern.data(), and pattern holds the real folder name only after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }
  std::string Put(const std::string& name, const std::string& bytes) const {
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the path is returned. Binary mode and a std::string keep line breaks and the zero bytes of
    // UTF-16 text as they are.
    std::ofstream(PathOf(name), std::ios::binary) << bytes;
    return PathOf(name);
  }
  // Returns the raw content with no line-break conversion; a file that cannot be opened gives an
  // empty string.
  static std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    // The iteration order is unspecified, so a caller that expects more than one name would have
    // to sort them first.
    for (const auto& entry : fs::directory_iterator(folder_))
      names.push_back(entry.path().filename().string());
    return names;
  }

  fs::path folder_;
};

// Encodes each 16-bit unit as two bytes after a byte-order mark. The euro sign U+20AC splits into
// hi 0x20 and lo 0xAC, which gives AC 20 in little-endian order and 20 AC in big-endian order.
std::string Utf16(std::u16string_view text, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t c : text) {
    const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

TEST_F(IniFileTest, ReadsEveryEncodingAndWritesItBack) {
  struct Case {
    const char* name;
    std::string bytes;
    TIniEncoding encoding;
  };
  // This and utf8 must spell the same text, as all four cases expect one value. The last character
  // lies above U+FFFF and takes two units here, D83D DE00, but four bytes in UTF-8.
  const std::u16string text16 = u"[Notes]\r\nTitle=Gr\u00FC\u00DFe \u20AC \U0001F600\r\n";
  // The literal is split before the "e" because a hex escape takes every hex digit that follows:
  // \x9Fe would be read as one escape. The other literals here are split for the same reason.
  const std::string utf8 =
      "[Notes]\r\nTitle=Gr\xC3\xBC\xC3\x9F"
      "e \xE2\x82\xAC \xF0\x9F\x98\x80\r\n";
  const Case cases[] = {
      {"utf8", utf8, TIniEncoding::Utf8},
      {"utf8bom", "\xEF\xBB\xBF" + utf8, TIniEncoding::Utf8Bom},
      {"utf16le", Utf16(text16, false), TIniEncoding::Utf16LE},
      {"utf16be", Utf16(text16, true), TIniEncoding::Utf16BE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Put(c.name, c.bytes);
    TIniFile ini(path);
    ASSERT_TRUE(ini.Load());
    EXPECT_EQ(ini.Encoding(), c.encoding);
    // The names differ in case from those in the file, so this also checks that the lookup ignores
    // case.
    EXPECT_EQ(ini.ReadString("notes", "TITLE", ""),
              "Gr\xC3\xBC\xC3\x9F"
              "e \xE2\x82\xAC \xF0\x9F\x98\x80");
    // Rewriting the same value keeps every byte, byte-order mark included.
    ASSERT_TRUE(ini.WriteString("Notes", "Title", ini.ReadString("Notes", "Title", "")));
    ASSERT_TRUE(ini.Save()) << ini.Error();
    EXPECT_EQ(Bytes(path), c.bytes);
  }
}

TEST_F(IniFileTest, EightBitTextThatIsNotUtf8IsWindows1252AndStaysSo) {
  // "Grüße €" as Windows writes it, and a line the tool never touches.
  const std::string bytes =
      "[Notes]\r\nTitle=Gr\xFC\xDF"
      "e \x80\r\n; \xE9t\xE9\r\n";
  const std::string path = Put("cp1252.mol", bytes);
  TIniFile ini(path);
  ASSERT_TRUE(ini.Load());
  // The byte FC can never occur in valid UTF-8 and there is no byte-order mark, which leaves the
  // 8-bit reading.
  EXPECT_EQ(ini.Encoding(), TIniEncoding::Windows1252);
  EXPECT_EQ(ini.ReadString("Notes", "Title", ""),
            "Gr\xC3\xBC\xC3\x9F"
            "e \xE2\x82\xAC");
  // A character that Windows-1252 lacks becomes '?'; the rest keeps its bytes.
  ASSERT_TRUE(ini.WriteString("Notes", "Author",
                              "Z\xC3\xB6"
                              "e \xE2\x98\x83"));
  ASSERT_TRUE(ini.Save());
  // The new key goes right after the last key of its section, ahead of the trailing comment line.
  // That comment keeps its E9 bytes, and the letter U+00F6 is written as the single byte F6.
  EXPECT_EQ(Bytes(path),
            "[Notes]\r\nTitle=Gr\xFC\xDF"
            "e \x80\r\nAuthor=Z\xF6"
            "e ?\r\n; \xE9t\xE9\r\n");
}

// One file holds all the odd lines, so each lookup also shows that the lines around it do no harm.
// Spaces around section names, keys and values are dropped, while quotes and a later '#' stay part
// of the value.
TEST_F(IniFileTest, ReadingRules) {
  const std::string path = Put("rules.mol",
                               "Loose=before any section\n"
                               "; [Commented]\n"
                               "[  Programmer ]\n"
                               "  Version  =  2.5  \n"
                               "version=9\n"
                               "# Version=7\n"
                               "Quoted=\"a; b\" # not a comment\n"
                               "Empty=\n"
                               "no equals sign\n"
                               "=no name\n"
                               "[Other]\n"
                               "Version=3\n"
                               "[PROGRAMMER]\n"
                               "Late=found in a second section of the same name\n"
                               "[A]\n"
                               "B]C=a key may hold ']'\n");
  TIniFile ini(path);
  ASSERT_TRUE(ini.Load());
  EXPECT_EQ(ini.ReadString("PROGRAMMER", "VERSION", "-"), "2.5");  // first of equal keys
  EXPECT_EQ(ini.ReadString("programmer", "Quoted", "-"), "\"a; b\" # not a comment");
  EXPECT_EQ(ini.ReadString("programmer", "Empty", "-"), "");
  EXPECT_EQ(ini.ReadString("programmer", "Missing", "-"), "-");
  EXPECT_EQ(ini.ReadString("Other", "Version", "-"), "3");
  EXPECT_EQ(ini.ReadString("Commented", "Version", "-"), "-");
  // Lines ahead of the first header belong to no section, and an empty section name does not reach
  // them either.
  EXPECT_EQ(ini.ReadString("", "Loose", "-"), "-");
  EXPECT_EQ(ini.ReadString("Programmer", "Late", "-"),
            "found in a second section of the same name");
  EXPECT_EQ(ini.ReadString("A", "B]C", "-"), "a key may hold ']'");
  // Joined with ']' this pair and the one above would both read "A]B]C"; the two results show that
  // section and key are kept apart.
  EXPECT_EQ(ini.ReadString("A]B", "C", "-"), "-");  // no section name holds ']'
  EXPECT_TRUE(ini.SectionExists("other"));
  EXPECT_FALSE(ini.SectionExists("Commented"));
  // A key with nothing after '=' exists with an empty value, whereas a line without '=' is no key
  // at all.
  EXPECT_TRUE(ini.ValueExists("Programmer", "empty"));
  EXPECT_FALSE(ini.ValueExists("Programmer", "no equals sign"));
}

TEST_F(IniFileTest, IntegersThatAreNotNumbersReadAsTheDefault) {
  const std::string path = Put("numbers.mol",
                               "[N]\nplain=300\nsigned=-1\nplus=+7\nhex=0x10\ntrailing=12a\n"
                               "blank=\nhuge=99999999999\nfraction=1.5\n");
  TIniFile ini(path);
  ASSERT_TRUE(ini.Load());
  // The whole value must be a number in range: "12a" does not give 12 and "1.5" does not give 1.
  // 99999999999 is beyond 32 bits and gives the default even where long could hold it.
  const std::pair<const char*, long> cases[] = {{"plain", 300}, {"signed", -1},  {"plus", 7},
                                                {"hex", 0},     {"trailing", 0}, {"blank", 0},
                                                {"huge", 0},    {"fraction", 0}, {"missing", 0}};
  for (const auto& [key, expected] : cases)
    EXPECT_EQ(ini.ReadInteger("N", key, 0), expected) << key;
}

TEST_F(IniFileTest, WritesKeepEveryOtherLine) {
  const std::string original =
      "; made by hand\n"
      "Loose=kept\n"
      "\n"
      "[DIGIN_UPDATE]\n"
      "Version = B001.00.000\n"
      "InfoLines=1\n"
      "Info1=keep me\n"
      "\n"
      "; about the controller\n"
      "[PIC_FIRMWARE]\n"
      "Version=C001.00.000";  // no line break at the end
  const std::string path = Put("edit.mol", original);
  TIniFile ini(path);
  ASSERT_TRUE(ini.Load());
  // The matching line is replaced as a whole, so it takes the spelling of this call and loses the
  // spaces around '='; the section header keeps its own spelling.
  ASSERT_TRUE(ini.WriteString("digin_update", "VERSION", "B002.00.000"));   // in place
  ASSERT_TRUE(ini.WriteString("DIGIN_UPDATE", "ShortVersion", "2"));        // end of its section
  ASSERT_TRUE(ini.WriteString("PIC_FIRMWARE", "FilenamePrefix", "PIC"));    // after the last line
  ASSERT_TRUE(ini.WriteString("XMOS_FIRMWARE", "Version", "X001.00.000"));  // new section
  // Lookups find the lines where the insertions moved them.
  EXPECT_EQ(ini.ReadString("PIC_FIRMWARE", "Version", "-"), "C001.00.000");
  EXPECT_EQ(ini.ReadString("PIC_FIRMWARE", "FilenamePrefix", "-"), "PIC");
  EXPECT_EQ(ini.ReadString("DIGIN_UPDATE", "Info1", "-"), "keep me");
  EXPECT_EQ(ini.ReadString("XMOS_FIRMWARE", "Version", "-"), "X001.00.000");
  ASSERT_TRUE(ini.Save());
  // ShortVersion lands before the blank line that ends its section, so the comment about the next
  // section stays with that section. The last original line gains the break it lacked, and added
  // lines end in \n like the rest of the file.
  EXPECT_EQ(Bytes(path),
            "; made by hand\n"
            "Loose=kept\n"
            "\n"
            "[DIGIN_UPDATE]\n"
            "VERSION=B002.00.000\n"
            "InfoLines=1\n"
            "Info1=keep me\n"
            "ShortVersion=2\n"
            "\n"
            "; about the controller\n"
            "[PIC_FIRMWARE]\n"
            "Version=C001.00.000\n"
            "FilenamePrefix=PIC\n"
            "[XMOS_FIRMWARE]\n"
            "Version=X001.00.000\n");
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"edit.mol"});  // no temporary left
}

TEST_F(IniFileTest, NewFileIsEightBitTextWithoutByteOrderMark) {
  TIniFile ini(PathOf("new.mol"));
  ASSERT_TRUE(ini.Load());  // missing: empty
  ASSERT_TRUE(ini.WriteString("Notes", "Title",
                              "Gr\xC3\xBC\xC3\x9F"
                              "e"));
  ASSERT_TRUE(ini.Save());
  // With no existing line to follow, line breaks are CRLF, and the text is stored as UTF-8 bytes
  // without a mark in front.
  EXPECT_EQ(Bytes(PathOf("new.mol")),
            "[Notes]\r\nTitle=Gr\xC3\xBC\xC3\x9F"
            "e\r\n");

  TIniFile missing(PathOf("absent.mol"));
  // With false as its argument, Load treats a missing file as an error instead of an empty one.
  EXPECT_FALSE(missing.Load(false));
  EXPECT_NE(missing.Error().find("absent.mol"), std::string::npos);
}

TEST_F(IniFileTest, AFileOverTheLimitIsNotRead) {
  const std::string text = "[Notes]\r\nTitle=x\r\n";
  const std::string path = Put("limit.mol", text);
  TIniFile ini(path);
  // The limit is inclusive: the text has 18 bytes, so a limit of 18 loads it and 17 refuses it.
  ASSERT_TRUE(ini.Load(false, text.size()));
  EXPECT_EQ(ini.ReadString("Notes", "Title", "-"), "x");
  EXPECT_FALSE(ini.Load(false, text.size() - 1));
  EXPECT_NE(ini.Error().find("has more than " + std::to_string(text.size() - 1) + " bytes"),
            std::string::npos)
      << ini.Error();
  // Nothing of it is kept.
  EXPECT_EQ(ini.Text(), "");
  EXPECT_EQ(ini.ReadString("Notes", "Title", "-"), "-");
}

TEST_F(IniFileTest, NoValueOrNameBreaksTheFileIntoMoreLines) {
  TIniFile ini(PathOf("inject.mol"));
  // A value is repaired rather than refused: the \r\n pair becomes one space, and so does a lone
  // \r or \n. Otherwise the middle part would read back as a section header.
  ASSERT_TRUE(ini.WriteString("Notes", "RtfInfo", "one\r\n[PIC_FIRMWARE]\rVersion=C9\nend"));
  // Names are refused, not repaired, since a changed name would be a different key. Each of these
  // would read back differently: '=' ends a key early, ']' ends a section name, and a leading ';'
  // makes a comment.
  EXPECT_FALSE(ini.WriteString("Notes", "Key=Other", "x"));
  EXPECT_FALSE(ini.WriteString("Notes", "Two\nLines", "x"));
  EXPECT_FALSE(ini.WriteString("A]B", "Key", "x"));
  EXPECT_FALSE(ini.WriteString("Notes", "", "x"));
  EXPECT_FALSE(ini.WriteString("Notes", ";Key", "x"));
  ASSERT_TRUE(ini.Save());
  TIniFile back(PathOf("inject.mol"));
  ASSERT_TRUE(back.Load());
  EXPECT_EQ(back.ReadString("Notes", "RtfInfo", ""), "one [PIC_FIRMWARE] Version=C9 end");
  EXPECT_FALSE(back.SectionExists("PIC_FIRMWARE"));
  EXPECT_EQ(back.Text(), "[Notes]\r\nRtfInfo=one [PIC_FIRMWARE] Version=C9 end\r\n");
}

TEST_F(IniFileTest, FailedSaveLeavesNothingBehind) {
  TIniFile ini(PathOf("missing-folder/index.mol"));
  ASSERT_TRUE(ini.WriteString("A", "B", "C"));
  EXPECT_FALSE(ini.Save());
  EXPECT_NE(ini.Error().find("index.mol"), std::string::npos);
  // An empty listing means that Save neither created the missing folder nor left a temporary file
  // in the parent.
  EXPECT_TRUE(FolderNames().empty());
}

TEST_F(IniFileTest, WrittenFilesReadBackWithPythonConfigparser) {
  const std::string path = Put("py.mol", "\xEF\xBB\xBF[DIGIN_UPDATE]\nVersion=B001.00.000\n");
  TIniFile ini(path);
  ASSERT_TRUE(ini.Load());
  ASSERT_TRUE(ini.WriteString("DIGIN_UPDATE", "RtfInfo", "Line 1\rLine 2 % 100: done; ok"));
  ASSERT_TRUE(ini.WriteString("PROGRAMMER", "CurrentHelpVersion", "1,5"));
  ASSERT_TRUE(ini.WriteString("PIC_FIRMWARE", "FilenamePrefix", "My Board"));
  ASSERT_TRUE(ini.Save());
  const std::string out = PathOf("py.out");
  // Interpolation is off because the value holds a '%', which configparser would otherwise try to
  // expand; utf-8-sig skips the byte-order mark. Keys come out in lower case because configparser
  // folds them, while section names keep their case.
  const std::string script =
      "import configparser,sys\n"
      "c=configparser.ConfigParser(interpolation=None)\n"
      "c.read(sys.argv[1],encoding='utf-8-sig')\n"
      "open(sys.argv[2],'w').write(''.join(f'{s}.{k}={v}\\n' for s in c.sections() "
      "for k,v in c[s].items()))\n";
  // Put writes the script while the command is being built. The test needs python3 on the path,
  // and the single quotes keep the shell from splitting the paths.
  const std::string command =
      "python3 '" + Put("read.py", script) + "' '" + path + "' '" + out + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(Bytes(out),
            "DIGIN_UPDATE.version=B001.00.000\n"
            "DIGIN_UPDATE.rtfinfo=Line 1 Line 2 % 100: done; ok\n"
            "PROGRAMMER.currenthelpversion=1,5\n"
            "PIC_FIRMWARE.filenameprefix=My Board\n");
}

}  // namespace
}  // namespace digin
