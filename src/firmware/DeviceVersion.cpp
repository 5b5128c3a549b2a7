/*
 * Turns version text at fixed character positions into a record's type letter, numbers and suffix,
 * and builds version strings and file names back from them. Text from a file name first loses its
 * folders and extension, is split at a blank into prefix and version, and then takes the same
 * parsing path as a bare version string. Unreadable input becomes 0 or '?' rather than an error,
 * so callers judge the result by the type letter. The builders work the other way and return an
 * empty string when the text would be too long.
 */
#include "firmware/DeviceVersion.h"

#include <filesystem>
#include <optional>

#include "platform/Text.h"

namespace digin {

namespace {

constexpr std::size_t kMaxVersionStrChars = 15;
constexpr std::size_t kMaxFullFilenameChars = 31;
constexpr std::size_t kSpecialChars = 4;
constexpr std::size_t kSpecialScanChars = 10;

// Characters [pos, pos+count) of a text counted from 1, cut short at its end.
std::u32string Copy(const std::u32string& text, std::size_t pos, std::size_t count) {
  // The check on 0 keeps pos - 1 from wrapping, and the one on the size keeps substr from
  // throwing; a text too short for a field therefore gives an empty field.
  if (pos < 1 || pos > text.size()) return {};
  return text.substr(pos - 1, count);
}

// A whole integer with optional leading blanks and sign, nothing after the digits.
std::optional<long long> ParseInteger(const std::u32string& field) {
  std::size_t i = 0;
  while (i < field.size() && field[i] == U' ') ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == U'+' || field[i] == U'-')) negative = field[i++] == U'-';
  // Catches an empty field, blanks alone and a lone sign, which would otherwise pass as 0.
  if (i == field.size()) return std::nullopt;
  long long value = 0;
  for (; i < field.size(); ++i) {
    if (field[i] < U'0' || field[i] > U'9') return std::nullopt;
    value = value * 10 + (field[i] - U'0');
  }
  return negative ? -value : value;
}

// One number field: all characters 255 (what erased device bytes give) read as 0, so does
// anything that is not an integer; the value is kept in the field's width.
template <typename T>
T ParseField(const std::u32string& text, std::size_t pos, std::size_t width) {
  const std::u32string field = Copy(text, pos, width);
  if (field.size() == width && field.find_first_not_of(U'\u00FF') == std::u32string::npos) return 0;
  const auto value = ParseInteger(field);
  return value ? static_cast<T>(*value) : T{0};
}

std::string Padded(unsigned value, std::size_t width) {
  std::string digits = std::to_string(value);
  // Pads but never shortens: 7 in width 3 gives "007", while 1000 stays "1000", so the callers
  // check the total length.
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

// A name written on Windows may start with a drive ("C:PIC.hex"); a colon anywhere else is
// part of the name, as it may be on Linux.
std::string_view WithoutDrive(std::string_view path) {
  const bool drive = path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return drive ? path.substr(2) : path;
}

// The file-name part of a path with its extension removed.
std::string BaseNameWithoutExtension(std::string_view path) {
  std::string name = ExtractFileName(WithoutDrive(path));
  // Only the last dot counts: "prefix C001.02.003.hex" keeps its version dots, but the same name
  // without ".hex" would lose ".003".
  const auto dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

}  // namespace

bool TVersionInfo::SetVersion(std::string_view RawVersionStr) {
  if (RawVersionStr.empty()) {
    DefaultVersion();
    return true;
  }
  // Decoding comes first so that the positions below count characters, not bytes. In
  // "C001.02.003rc1" the numbers start at 2, 6 and 9 and the suffix at 12; the separators at 5 and
  // 8 are skipped unchecked.
  const std::u32string text = DecodeUtf8(RawVersionStr);
  FDeviceType = IsTypeLetter(text[0]) ? static_cast<char>(text[0]) : kNoVersionLetter;
  FMajor = ParseField<T3DigitEnum>(text, 2, 3);
  FMinor = ParseField<T2DigitEnum>(text, 6, 2);
  FBuild = ParseField<T3DigitEnum>(text, 9, 3);
  std::u32string special = Copy(text, 12, kSpecialScanChars).substr(0, kSpecialChars);
  const auto nul = special.find(U'\0');
  if (nul != std::u32string::npos) special.erase(nul);
  FSpecial = EncodeUtf8(special);
  return true;
}

void TVersionInfo::SetFilenamePrefix(std::string_view RawFilename) {
  FFilenamePrefix = RawFilename.empty() ? "Firmware" : BaseNameWithoutExtension(RawFilename);
}

void TVersionInfo::DefaultVersion() {
  FDeviceType = kNoVersionLetter;
  FMajor = 0;
  FMinor = 0;
  FBuild = 0;
  FSpecial.clear();
  FShortVersion = 0;
  SetFilenamePrefix("");
  ClearInfo();
}

char TVersionInfo::SetVersionByFilename(std::string_view FileName) {
  std::error_code ec;
  if (FileName.empty() || !std::filesystem::is_regular_file(std::string(FileName), ec))
    return kNoVersionLetter;
  const std::string name = BaseNameWithoutExtension(FileName);
  const auto dot = name.rfind('.');
  // Searching backwards from the last dot passes over a blank inside the suffix: "my unit
  // C001.02.003 b" still splits before the 'C'.
  const auto blank = dot == std::string::npos ? std::string::npos : name.rfind(' ', dot);
  if (blank == std::string::npos) {
    DefaultVersion();
    return kNoVersionLetter;
  }
  // A dot follows the blank, so this text is never empty and SetVersion does not reset the record:
  // short version and release notes stay.
  SetVersion(std::string_view(name).substr(blank + 1));
  FFilenamePrefix = Trim(std::string_view(name).substr(0, blank));
  // This is also '?' when the letter is unknown, although numbers and prefix have then been
  // replaced.
  return FDeviceType;
}

void TVersionInfo::CopyObjFrom(const TVersionInfo& SourceVersionInfo) {
  FDeviceType = SourceVersionInfo.FDeviceType;
  FMajor = SourceVersionInfo.FMajor;
  FMinor = SourceVersionInfo.FMinor;
  FBuild = SourceVersionInfo.FBuild;
  FSpecial = SourceVersionInfo.FSpecial;
  FFilenamePrefix = SourceVersionInfo.FFilenamePrefix;
  FShortVersion = SourceVersionInfo.FShortVersion;
}

void TVersionInfo::ClearInfo() {
  FInfo.clear();
  FInfoTitle.clear();
}

void TVersionInfo::AddInfoLine(std::string_view Line) {
  if (!FInfo.empty()) FInfo += '\r';
  FInfo += Line;
}

std::uint32_t TVersionInfo::VersionInt() const {
  // 1.02.003 gives (1 * 100 + 2) * 1000 + 3 = 102003. The sum is 64 bits wide because a major of
  // 65535 would exceed 32 bits; such a value yields 0, the same as version 0.00.000.
  const std::uint64_t value = (std::uint64_t{FMajor} * 100 + FMinor) * 1000 + FBuild;
  return value > UINT32_MAX ? 0 : static_cast<std::uint32_t>(value);
}

std::string TVersionInfo::VersionStr() const {
  std::string text(1, FDeviceType);
  text += Padded(FMajor, 3) + "." + Padded(FMinor, 2) + "." + Padded(FBuild, 3) + FSpecial;
  // Letter, padded numbers and dots take 11 characters and a full suffix 4, exactly the limit;
  // only a number wider than its padding can exceed it.
  return CharCount(text) > kMaxVersionStrChars ? std::string() : text;
}

std::string TVersionInfo::FullFilename() const {
  const std::string version = VersionStr();
  if (version.empty()) return {};
  std::string name = FFilenamePrefix + " " + version + ".hex";
  // Blank and ".hex" take 5 characters, which leaves the prefix 15 without a suffix and 11 with a
  // full one.
  return CharCount(name) > kMaxFullFilenameChars ? std::string() : name;
}

}  // namespace digin
