/*
 * Holds an INI file as a list of lines with their endings, so that an edit touches only the lines
 * it concerns. Load finds the encoding, turns the bytes into UTF-8 and has Parse split them;
 * IndexKeys then maps each section and key to a line number. Lookups go through that map and read
 * the value from the line again with Classify. The map holds positions in FLines, so a change that
 * moves lines must be followed by IndexKeys. Edits stay in memory until Save, which encodes the
 * text as it was found.
 */
#include "platform/IniFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <fstream>

#include "platform/AtomicFile.h"
#include "platform/NoFollowOpen.h"
#include "platform/Text.h"

namespace digin {

namespace {

constexpr std::string_view kBomUtf8 = "\xEF\xBB\xBF";
constexpr std::string_view kBomUtf16LE = "\xFF\xFE";
constexpr std::string_view kBomUtf16BE = "\xFE\xFF";

// Takes the bytes after the byte-order mark. An odd byte at the end forms no unit and is dropped.
std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size());
  const auto unit = [&](std::size_t i) -> char32_t {
    // Through unsigned char, since a plain char may be signed and would spread its sign bit over
    // the other byte.
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0);
  };
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t ch = unit(i);
    if (ch >= 0xD800 && ch <= 0xDBFF && i + 3 < bytes.size()) {
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of 2 passes
        // over the low half just used.
        ch = 0x10000 + ((ch - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if (ch >= 0xD800 && ch <= 0xDFFF) ch = 0xFFFD;  // a lone surrogate
    AppendUtf8(out, ch);
  }
  return out;
}

std::string EncodeUtf16(std::u32string_view chars, bool bigEndian) {
  std::string out;
  out.reserve(chars.size() * 2);
  const auto put = [&](char32_t u) {
    const char hi = static_cast<char>((u >> 8) & 0xFF), lo = static_cast<char>(u & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  };
  for (char32_t ch : chars) {
    if (ch >= 0x10000) {
      // The reverse of DecodeUtf16: 0x1F600 leaves 0xF600, whose upper bits 0x3D give D83D and
      // whose lower ten bits 0x200 give DE00.
      ch -= 0x10000;
      put(0xD800 + (ch >> 10));
      put(0xDC00 + (ch & 0x3FF));
    } else {
      put(ch);
    }
  }
  return out;
}

bool SameName(std::string_view a, std::string_view b) {
  // The length test comes first, so names of different length are not upper-cased at all.
  return a.size() == b.size() && UpperCaseAscii(a) == UpperCaseAscii(b);
}

// A line's meaning for lookups.
enum class TLineKind { Other, Section, Key };

// Sets `name` for a section and both strings for a key. For Other they may be left from an earlier
// call or half filled, so callers must look at the kind first.
TLineKind Classify(std::string_view line, std::string& name, std::string& value) {
  const std::string text = Trim(line);
  if (text.empty() || text[0] == ';' || text[0] == '#') return TLineKind::Other;
  if (text[0] == '[') {
    // A header without its ']' still opens a section, named by the rest of the line. Text after
    // the ']' is ignored.
    const auto close = text.find(']');
    name = Trim(std::string_view(text).substr(
        1, close == std::string::npos ? std::string::npos : close - 1));
    return TLineKind::Section;
  }
  // The first '=' divides the line, so a value may hold more of them: "a=b=c" is key "a" with
  // value "b=c".
  const auto eq = text.find('=');
  if (eq == std::string::npos) return TLineKind::Other;
  name = Trim(std::string_view(text).substr(0, eq));
  value = Trim(std::string_view(text).substr(eq + 1));
  return name.empty() ? TLineKind::Other : TLineKind::Key;
}

// Each line break (CR LF, CR or LF) as one blank.
std::string OnOneLine(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\r' || value[i] == '\n') {
      // Passes over the LF of a CR LF pair, so "a\r\nb" becomes "a b" with one blank, not two.
      if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
      out += ' ';
    } else {
      out += value[i];
    }
  }
  return out;
}

// Concatenation by appending: GCC 12 warns falsely (-Wrestrict) on "literal" + string.
std::string Joined(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out += part;
  return out;
}

// The key of FKeyLines; empty for a section name that no line can hold.
std::string KeyOfLine(std::string_view section, std::string_view key) {
  // With no ']' in the section, the first ']' of the result is the divider, so two different pairs
  // cannot share an entry: "fw" and "ver" give "FW]VER".
  if (section.find(']') != std::string_view::npos) return {};
  return Joined({UpperCaseAscii(section), "]", UpperCaseAscii(key)});
}

// Refuses names that Classify would cut short or trim, since a line written with them would be
// read back under another name.
bool UsableName(std::string_view name) {
  return !Trim(name).empty() && name.find_first_of("\r\n=]") == std::string_view::npos &&
         Trim(name) == name;
}

}  // namespace

std::string DecodeIniText(std::string_view bytes, TIniEncoding& encoding) {
  if (bytes.starts_with(kBomUtf8)) {
    encoding = TIniEncoding::Utf8Bom;
    // The mark is cut off here and put back by EncodeIniText. Left in, it would stand before the
    // first line's '[' and hide that section.
    return Text8ToUtf8(bytes.substr(kBomUtf8.size()));
  }
  if (bytes.starts_with(kBomUtf16LE)) {
    encoding = TIniEncoding::Utf16LE;
    return DecodeUtf16(bytes.substr(2), false);
  }
  if (bytes.starts_with(kBomUtf16BE)) {
    encoding = TIniEncoding::Utf16BE;
    return DecodeUtf16(bytes.substr(2), true);
  }
  encoding = IsValidUtf8(bytes) ? TIniEncoding::Utf8 : TIniEncoding::Windows1252;
  return Text8ToUtf8(bytes);
}

std::string EncodeIniText(std::string_view text, TIniEncoding encoding) {
  switch (encoding) {
    case TIniEncoding::Utf8:
      return std::string(text);
    case TIniEncoding::Utf8Bom:
      return std::string(kBomUtf8) + std::string(text);
    case TIniEncoding::Utf16LE:
      return std::string(kBomUtf16LE) + EncodeUtf16(DecodeUtf8(text), false);
    case TIniEncoding::Utf16BE:
      return std::string(kBomUtf16BE) + EncodeUtf16(DecodeUtf8(text), true);
    case TIniEncoding::Windows1252:
      return Utf8ToWindows1252(text);
  }
  // Reached only by a value that is none of the enumerators; those all return above.
  return std::string(text);
}

TIniFile::TIniFile(std::string FileName) : FFileName(std::move(FileName)) {}

void TIniFile::Parse(std::string_view text) {
  FLines.clear();
  bool newlineSeen = false;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto brk = text.find_first_of("\r\n", start);
    if (brk == std::string_view::npos) {
      FLines.push_back({std::string(text.substr(start)), ""});
      break;
    }
    // CR LF counts as one ending of two bytes; a lone CR or LF is an ending of one.
    const std::size_t endLen =
        text[brk] == '\r' && brk + 1 < text.size() && text[brk + 1] == '\n' ? 2 : 1;
    TLine line{std::string(text.substr(start, brk - start)), std::string(text.substr(brk, endLen))};
    // Added lines take the ending of the first line. A text without a line break leaves FNewline
    // as it was.
    if (!newlineSeen) FNewline = line.Ending, newlineSeen = true;
    FLines.push_back(std::move(line));
    start = brk + endLen;
  }
  IndexKeys();
}

void TIniFile::IndexKeys() {
  FKeyLines.clear();
  bool inSection = false;
  std::string section, name, value;
  for (std::size_t i = 0; i < FLines.size(); ++i) {
    switch (Classify(FLines[i].Text, name, value)) {
      case TLineKind::Section:
        inSection = true;
        section = name;
        break;
      case TLineKind::Key:
        // The first of two equal keys wins: emplace keeps it.
        if (inSection) FKeyLines.emplace(KeyOfLine(section, name), i);
        break;
      case TLineKind::Other:
        break;
    }
  }
}

bool TIniFile::Load(bool missingIsEmpty, std::size_t maxBytes) {
  // Everything is reset before the file is opened, so a failed load leaves an empty object, not
  // the earlier contents.
  FLines.clear();
  FKeyLines.clear();
  FEncoding = TIniEncoding::Utf8;
  FNewline = "\r\n";
  // Below the data folder never through a link planted in place of an index file.
  std::string reason;
  const TUniqueFd in = OpenRegularFile(FFileName, O_RDONLY, 0, reason);
  if (!in.Valid()) {
    // Saved at once, before a later call can change errno.
    const int err = errno;
    if (err == ENOENT && missingIsEmpty) return true;
    // For these two errors the message from OpenRegularFile is used instead of the system's text.
    FError = err == ELOOP || err == EINVAL
                 ? reason
                 : "cannot read \"" + FFileName + "\": " + std::strerror(err);
    return false;
  }
  // Read no further than the limit: a file that is too large is refused, not held.
  std::string bytes;
  if (!ReadToEnd(in.Get(), bytes, maxBytes)) {
    FError = "cannot read \"" + FFileName + "\"";
    return false;
  }
  if (bytes.size() > maxBytes) {
    FError = "\"" + FFileName + "\" has more than " + std::to_string(maxBytes) + " bytes: not read";
    return false;
  }
  Parse(DecodeIniText(bytes, FEncoding));
  return true;
}

std::string TIniFile::Text() const {
  std::string text;
  // Each line brings its own ending, so a file with mixed line endings keeps them.
  for (const TLine& line : FLines) text += line.Text + line.Ending;
  return text;
}

bool TIniFile::Save() {
  return WriteFileAtomically(FFileName, EncodeIniText(Text(), FEncoding), FError);
}

std::size_t TIniFile::FindKey(std::string_view Section, std::string_view Key) const {
  const std::string key = KeyOfLine(Section, Key);
  if (key.empty()) return std::string::npos;
  const auto it = FKeyLines.find(key);
  return it == FKeyLines.end() ? std::string::npos : it->second;
}

std::string TIniFile::ReadString(std::string_view Section, std::string_view Key,
                                 std::string_view Default) const {
  const std::size_t i = FindKey(Section, Key);
  if (i == std::string::npos) return std::string(Default);
  std::string name, value;
  // The index holds key lines only, so Classify is sure to fill in `value` here.
  Classify(FLines[i].Text, name, value);
  return value;
}

long TIniFile::ReadInteger(std::string_view Section, std::string_view Key, long Default) const {
  const std::string text = ReadString(Section, Key, "");
  std::string_view digits = text;
  // std::from_chars takes a minus sign but no plus.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return Default;
  int value = 0;  // Windows integers are 32 bits; a longer number is no number
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text must be the number: "12a" stops early and 2147483648 is out of range, so both
  // give `Default`.
  if (ec != std::errc() || end != digits.data() + digits.size()) return Default;
  return value;
}

bool TIniFile::SectionExists(std::string_view Section) const {
  std::string name, value;
  // Goes through the lines because the index knows only sections that hold a key; an empty section
  // would be missed.
  for (const TLine& line : FLines)
    if (Classify(line.Text, name, value) == TLineKind::Section && SameName(name, Section))
      return true;
  return false;
}

bool TIniFile::ValueExists(std::string_view Section, std::string_view Key) const {
  return FindKey(Section, Key) != std::string::npos;
}

bool TIniFile::WriteString(std::string_view Section, std::string_view Key, std::string_view Value) {
  // UsableName has ruled out an empty key before Key[0] is read. A key with one of these first
  // characters would be read back as a section or a comment.
  if (!UsableName(Section) || !UsableName(Key) || Key[0] == '[' || Key[0] == ';' || Key[0] == '#') {
    FError =
        Joined({"\"", OnOneLine(Key), "\" in [", OnOneLine(Section), "] is not a usable name"});
    return false;
  }
  const std::string text = Joined({Key, "=", OnOneLine(Value)});
  const std::size_t existing = FindKey(Section, Key);
  if (existing != std::string::npos) {
    // Only the text changes. The line keeps its ending and position, so the index stays right
    // without a rebuild.
    FLines[existing].Text = text;
    return true;
  }
  // After the last key line of the first section of that name, so that blank lines and
  // comments that lead into the next section stay where they are.
  std::string name, value;
  std::size_t insertAt = std::string::npos;
  bool inSection = false, sectionFound = false;
  for (std::size_t i = 0; i < FLines.size(); ++i) {
    const TLineKind kind = Classify(FLines[i].Text, name, value);
    if (kind == TLineKind::Section) {
      // Stops at the next header, even one of the same name.
      if (sectionFound) break;
      inSection = SameName(name, Section);
      // Just below the header, which is where the line goes when the section has no keys yet.
      if (inSection) sectionFound = true, insertAt = i + 1;
    } else if (kind == TLineKind::Key && inSection) {
      // For "[A]", "x=1", a blank line and "[B]", this ends at 2: the new line goes between "x=1"
      // and the blank.
      insertAt = i + 1;
    }
  }
  // Without this a line added after an unterminated last line would run into it, as in "x=1y=2".
  if (!FLines.empty() && FLines.back().Ending.empty()) FLines.back().Ending = FNewline;
  if (sectionFound) {
    FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(insertAt), {text, FNewline});
  } else {
    FLines.push_back({Joined({"[", Section, "]"}), FNewline});
    FLines.push_back({text, FNewline});
  }
  IndexKeys();  // the lines after the new one moved
  return true;
}

}  // namespace digin
