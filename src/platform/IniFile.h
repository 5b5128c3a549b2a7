// INI files as the firmware index uses them: named sections and key=value lines, names
// matched without regard to letter case, edits that keep every other line and the file's
// encoding, and an atomic replacement of the file on save.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace digin {

// How a file's bytes hold its text; a file keeps its encoding when it is written back.
enum class TIniEncoding : std::uint8_t {
  Utf8,         // 8-bit text that is valid UTF-8 (also every new file)
  Windows1252,  // 8-bit text that is not valid UTF-8 (made on Windows)
  Utf8Bom,
  Utf16LE,  // with its byte-order mark
  Utf16BE,
};

// The text of an INI file held in memory. Reading: blanks around names and values are
// trimmed, lines beginning with ';' or '#' are comments, the first of two equal keys wins,
// values are taken verbatim. Lines before the first section belong to no section. A lookup
// costs the same however long the file is.
class TIniFile {
 public:
  // An empty file that Save creates as 8-bit text.
  explicit TIniFile(std::string FileName);

  // Reads the whole file; false (the reason in Error()) when it cannot be read or has more
  // than `maxBytes`. A file that does not exist is no error when `missingIsEmpty`: the object
  // stays empty.
  bool Load(bool missingIsEmpty = true, std::size_t maxBytes = SIZE_MAX);
  // Writes the text to a temporary file beside the target and renames it into place, so
  // the file is either the old one or the new one; false (the reason in Error()).
  bool Save();

  std::string ReadString(std::string_view Section, std::string_view Key,
                         std::string_view Default) const;
  // A decimal integer with an optional sign; anything else gives `Default`.
  long ReadInteger(std::string_view Section, std::string_view Key, long Default) const;
  bool SectionExists(std::string_view Section) const;
  bool ValueExists(std::string_view Section, std::string_view Key) const;

  // Replaces the key's line in place, or adds the key at the end of its section, or adds
  // the section at the end of the file. A line break in the value is written as one blank,
  // so no value can start a line of its own. False for a section or key name that could
  // not be read back as the same name (empty, or holding a line break, '=' or ']').
  bool WriteString(std::string_view Section, std::string_view Key, std::string_view Value);

  const std::string& FileName() const { return FFileName; }
  TIniEncoding Encoding() const { return FEncoding; }
  // The text as Save writes it, before encoding.
  std::string Text() const;
  const std::string& Error() const { return FError; }

 private:
  struct TLine {
    std::string Text;  // UTF-8, without its line ending
    std::string Ending;
  };
  // Index of the first key line matching, or npos.
  std::size_t FindKey(std::string_view Section, std::string_view Key) const;
  void Parse(std::string_view text);
  // Fills FKeyLines from FLines.
  void IndexKeys();

  std::string FFileName;
  TIniEncoding FEncoding = TIniEncoding::Utf8;
  std::vector<TLine> FLines;
  // The first line of each key, by "SECTION]KEY" in upper case (no section name holds ']').
  std::unordered_map<std::string, std::size_t> FKeyLines;
  std::string FNewline = "\r\n";  // for lines this object adds
  std::string FError;
};

// Bytes of a file to UTF-8 text, with the encoding found (byte-order mark, else UTF-8 when
// valid, else Windows-1252).
std::string DecodeIniText(std::string_view bytes, TIniEncoding& encoding);
// UTF-8 text to the bytes of a file in the given encoding (with its byte-order mark);
// characters that Windows-1252 lacks become '?'.
std::string EncodeIniText(std::string_view text, TIniEncoding encoding);

}  // namespace digin
