#include <gtest/gtest.h>

#include "platform/Text.h"

namespace digin {
namespace {

TEST(Text, Utf8DecodingKeepsStrayBytes) {
  // Valid UTF-8 decodes to its characters; a stray byte stands for itself.
  EXPECT_EQ(DecodeUtf8("a\u00E9\u20AC"), U"a\u00E9\u20AC");
  EXPECT_EQ(DecodeUtf8("x\xFF\xC3"), U"x\u00FF\u00C3");
  EXPECT_EQ(DecodeUtf8("\xC0\x80"), U"\u00C0\u0080");  // overlong: not UTF-8
  EXPECT_EQ(EncodeUtf8(U"\u00FF\U0001F600"), "\u00FF\U0001F600");
  EXPECT_EQ(CharCount("\u00E9t\u00E9"), 3u);
  EXPECT_EQ(LeftChars("\u00E9t\u00E9s", 3), "\u00E9t\u00E9");
}

TEST(Text, EightBitFilesReadAsUtf8OrWindows1252) {
  EXPECT_TRUE(IsValidUtf8("caf\u00E9"));
  EXPECT_EQ(Text8ToUtf8("caf\u00E9"), "caf\u00E9");
  EXPECT_EQ(Text8ToUtf8("caf\xE9 \x80 \x93"), "caf\u00E9 \u20AC \u201C");
}

TEST(Text, DeviceBytesAreOneCharacterEach) {
  const std::uint8_t bytes[] = {'C', 0xFF, 0xE9, 0x00};
  const std::string text = DeviceBytesToText(bytes, 4);
  EXPECT_EQ(text, std::string("C\u00FF\u00E9\0", 6));
  EXPECT_EQ(TextToDeviceBytes(text), std::string("C\xFF\xE9\0", 4));
  EXPECT_EQ(TextToDeviceBytes("\u20AC"), "\xAC");  // beyond one byte: its low byte
}

// Escape and OSC sequences, line breaks, DEL, C1 and stray bytes from a device or an index
// reach no terminal, log line or file name as they came; nor do characters that hide or
// reorder text.
TEST(Text, PrintableTextHasNoControlCharacters) {
  const struct {
    std::string In;
    std::string Out;
  } cases[] = {
      {"DGN20001", "DGN20001"},
      {"\x1b[31mRED\x1b]0;title\x07", "?[31mRED?]0;title?"},
      {"A\r\nB\tC\x7f", "A??B?C?"},
      {"\xc2\x9b"
       "C1",
       "?C1"},                                                   // U+009B, a CSI of its own
      {"\xff\xfe", "\xc3\xbf\xc3\xbe"},                          // stray bytes stand for themselves
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},  // text stays text
      // Bidi overrides, isolates and invisible marks at the ends of each range; their
      // neighbours (U+200A, U+2010, U+2029, U+202F, U+2065, U+206A) are kept.
      {"a\u200bb\u200fc\u202ad\u202ee\u2066f\u2069g", "a?b?c?d?e?f?g"},
      {"\u200a\u2010\u2029\u202f\u2065\u206a", "\u200a\u2010\u2029\u202f\u2065\u206a"},
      {"invoice\u202egpj.exe", "invoice?gpj.exe"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PrintableText(c.In), c.Out);
    EXPECT_TRUE(IsValidUtf8(PrintableText(c.In)));
  }
}

TEST(Text, FileNamesAndPlainNames) {
  EXPECT_EQ(ExtractFileName("/a/b/c.hex"), "c.hex");
  EXPECT_EQ(ExtractFileName("C:\\fw\\x.hex"), "x.hex");
  EXPECT_EQ(ExtractFileName("plain"), "plain");
  for (const char* bad : {"", ".", "..", "a/b", "..\\x", "/abs"})
    EXPECT_FALSE(IsPlainFileName(bad)) << bad;
  EXPECT_FALSE(IsPlainFileName(std::string("a\0b", 3)));
  for (const char* good : {"PIC C001.02.003.hex", "...", "a:b"})
    EXPECT_TRUE(IsPlainFileName(good)) << good;
  EXPECT_EQ(Trim(" \t x y \r\n"), "x y");
  EXPECT_EQ(UpperCaseAscii("useMsec"), "USEMSEC");
}

}  // namespace
}  // namespace digin
