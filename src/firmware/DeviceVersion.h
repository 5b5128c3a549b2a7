// The firmware layer: version records, Intel HEX reading and writing (read once into a
// TFirmwareImage), and the module's version area (facts only).
//
// The version record of one firmware image and the device-model enumeration.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace digin {

using T3DigitEnum = std::uint16_t;  // 0..999
using T2DigitEnum = std::uint8_t;   // 0..99

enum class TSelvaronDevice : std::uint8_t { mdUnknown = 0, mdPelto = 1, mdRundamer = 2 };

// Type letters: the first character of a version string tells which image it is for.
inline constexpr char kBundleLetter = 'B';      // the update bundle: valid, yet no image of its own
inline constexpr char kControllerLetter = 'C';  // the module's controller (a PIC)
inline constexpr char kDspLetter = 'D';
inline constexpr char kXmosLetter = 'X';
inline constexpr char kPwmdacControllerLetter = 'P';
inline constexpr char kPwmdacDspLetter = 'W';
inline constexpr char kNoVersionLetter = '?';  // set by the record itself, never parsed
inline constexpr char kTypeLetters[] = {kBundleLetter, kControllerLetter,       kDspLetter,
                                        kXmosLetter,   kPwmdacControllerLetter, kPwmdacDspLetter};

// Case-sensitive: a lower-case letter is no type letter.
constexpr bool IsTypeLetter(char32_t c) {
  for (const char letter : kTypeLetters)
    if (c == static_cast<char32_t>(letter)) return true;
  return false;
}

// The identity of one firmware image: type letter, version number with its suffix, file
// name prefix, short version and release notes. Parsing never fails: bad numbers read
// as 0, an unknown type letter as '?'.
class TVersionInfo {
 public:
  TVersionInfo() { DefaultVersion(); }
  TVersionInfo(const TVersionInfo&) = default;
  TVersionInfo& operator=(const TVersionInfo&) = default;

  // "C001.02.003rc1": letter, 3-digit major, separator, 2-digit minor, separator,
  // 3-digit build, up to 4 characters of suffix, read at fixed positions. Always true.
  bool SetVersion(std::string_view RawVersionStr);
  // The file name without drive, folders and extension; "Firmware" when empty.
  void SetFilenamePrefix(std::string_view RawFilename);
  void DefaultVersion();
  // Parses an existing firmware file's name ("prefix C001.02.003.hex"); '?' when there is
  // no such file (record unchanged) or the name has no version part (record reset).
  char SetVersionByFilename(std::string_view FileName);
  // The version identity of another record; the release notes stay.
  void CopyObjFrom(const TVersionInfo& SourceVersionInfo);
  void ClearInfo();
  void SetInfoTitle(std::string_view Title) { FInfoTitle = Title; }
  void AddInfoLine(std::string_view Line);

  std::uint32_t VersionInt() const;
  std::string VersionStr() const;    // "" when longer than 15 characters
  std::string FullFilename() const;  // prefix, blank, VersionStr, ".hex"; "" over 31
  bool ValidVersion() const { return FDeviceType != kNoVersionLetter; }

  char DeviceType() const { return FDeviceType; }
  T3DigitEnum Major() const { return FMajor; }
  T2DigitEnum Minor() const { return FMinor; }
  T3DigitEnum Build() const { return FBuild; }
  const std::string& Special() const { return FSpecial; }
  const std::string& FilenamePrefix() const { return FFilenamePrefix; }
  std::uint8_t ShortVersion() const { return FShortVersion; }
  void SetShortVersion(std::uint8_t value) { FShortVersion = value; }
  const std::string& Info() const { return FInfo; }
  const std::string& InfoTitle() const { return FInfoTitle; }

 private:
  char FDeviceType = kNoVersionLetter;
  T3DigitEnum FMajor = 0;
  T2DigitEnum FMinor = 0;
  T3DigitEnum FBuild = 0;
  std::string FSpecial;  // 0..4 characters
  std::string FFilenamePrefix;
  std::uint8_t FShortVersion = 0;
  std::string FInfoTitle;
  std::string FInfo;  // lines joined by CR
};

}  // namespace digin
