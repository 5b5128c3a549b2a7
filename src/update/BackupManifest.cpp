/*
 * Stores a backup's manifest as an INI file and reads it back. Both directions use kSections,
 * built at compile time from the processor table, to pair a kind letter with its section name.
 * Writing fills the INI object entry by entry and calls Save only when every entry had a section.
 * Reading takes the sections in table order, adds an entry only after its file name, range and
 * digest length have passed, and at the end demands the version area. The image files themselves
 * are not opened here.
 */
#include "update/BackupManifest.h"

#include <array>
#include <cstdio>
#include <optional>
#include <string_view>

#include "firmware/DeviceVersion.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "update/FileDigest.h"
#include "update/Processors.h"

namespace digin {
namespace {

constexpr char kModuleSection[] = "BACKUP";
constexpr char kVersionAreaSection[] = "VERSION_AREA";

struct TSection {
  char Kind;
  const char* Name;
};
// The processors that have a backup, then the version area.
constexpr std::array<TSection, 4> kSections = [] {
  // Room for three processors and the version area. One more processor with a kind would index
  // past the end, which a constant expression does not allow, so the build stops until the array
  // is made larger.
  std::array<TSection, 4> sections{};
  std::size_t n = 0;
  for (const TProcessorFacts& p : kProcessors)
    if (p.Kind != 0) sections[n++] = {p.Kind, p.BackupSection};
  sections[n] = {kVersionAreaKind, kVersionAreaSection};
  return sections;
}();

// At least six digits, so 0x1000 becomes "0x001000". A larger value takes up to eight, which
// ParseHex still accepts.
std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(value));
  return text;
}

std::optional<std::uint32_t> ParseHex(std::string_view text) {
  // Three to ten characters are "0x" and one to eight digits, so the value built below cannot
  // overflow 32 bits.
  if (text.size() < 3 || text.size() > 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
    return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text.substr(2)) {
    // Stays -1 for a character that is no hex digit, and then the whole text is refused rather
    // than read in part.
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    // "0x1F" gives 1, then 1 * 16 + 15 = 31.
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

// A name that stays inside the backup's folder: no separator, not "." or "..".
bool PlainFileName(const std::string& name) {
  // Both slashes are refused on every platform. A zero byte is refused too, as C file functions
  // would end the name there.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos && name.find('\0') == std::string::npos;
}

// What each kind may cover: the memories the module has.
bool RangeFits(char kind, std::uint32_t first, std::uint32_t last) {
  // Last is the address of the last byte, not one past it, so a range of one byte has First equal
  // to Last.
  if (first > last) return false;
  if (kind == kVersionAreaKind)
    return first >= kVersionAreaBase && last < kVersionAreaBase + kVersionAreaSize;
  // An entry may cover less than the processor's memory; it only has to lie inside it.
  const TProcessorFacts* facts = FactsOfKind(kind);
  return facts != nullptr && first >= facts->Range.First && last <= facts->Range.Last;
}

}  // namespace

const TBackupFile* TBackupManifest::Find(char Kind) const {
  for (const TBackupFile& file : Files)
    if (file.Kind == Kind) return &file;
  return nullptr;
}

// The file name is simply appended, so Folder must end with a separator: "a/b/" gives
// "a/b/manifest.ini".
bool WriteBackupManifest(const std::string& Folder, const TBackupManifest& Manifest,
                         std::string& Error) {
  TIniFile ini(Folder + kManifestFileName);
  ini.WriteString(kModuleSection, "Model", Manifest.Model);
  ini.WriteString(kModuleSection, "Serial", ManifestSerial(Manifest.Serial));
  ini.WriteString(kModuleSection, "Created", Manifest.Created);
  ini.WriteString(kModuleSection, "BundleVersion", Manifest.BundleVersion);
  for (const TBackupFile& file : Manifest.Files) {
    const char* section = nullptr;
    for (const TSection& s : kSections)
      if (s.Kind == file.Kind) section = s.Name;
    if (section == nullptr) {
      Error = std::string("no manifest section for kind '") + file.Kind + "'";
      return false;
    }
    ini.WriteString(section, "File", file.File);
    ini.WriteString(section, "First", Hex(file.First));
    ini.WriteString(section, "Last", Hex(file.Last));
    // The version area has no version of its own. When it is read back, its ValidVersion keeps the
    // default, true.
    if (file.Kind != kVersionAreaKind) {
      ini.WriteString(section, "Version", file.Version);
      ini.WriteString(section, "FilenamePrefix", file.Prefix);
      ini.WriteString(section, "VersionValid", file.ValidVersion ? "1" : "0");
    }
    ini.WriteString(section, "Sha256", file.Sha256);
  }
  if (!ini.Save()) {
    Error = "cannot write the manifest: " + ini.Error();
    return false;
  }
  return true;
}

bool ReadBackupManifest(const std::string& Folder, TBackupManifest& Manifest, std::string& Error) {
  // Nothing of an earlier manifest survives. After a failure the entries accepted so far may
  // remain, so the result counts only when true is returned.
  Manifest = {};
  TIniFile ini(Folder + kManifestFileName);
  if (!ini.Load(false)) {
    Error = "no manifest in \"" + Folder + "\": " + ini.Error();
    return false;
  }
  if (!ini.SectionExists(kModuleSection)) {
    Error = std::string("the manifest has no [") + kModuleSection + "] section";
    return false;
  }
  Manifest.Model = ini.ReadString(kModuleSection, "Model", "");
  Manifest.Serial = ini.ReadString(kModuleSection, "Serial", "");
  Manifest.Created = ini.ReadString(kModuleSection, "Created", "");
  Manifest.BundleVersion = ini.ReadString(kModuleSection, "BundleVersion", "");
  for (const TSection& section : kSections) {
    // A processor may be absent from a backup; only the version area is required, which is checked
    // after the loop.
    if (!ini.SectionExists(section.Name)) continue;
    TBackupFile file;
    file.Kind = section.Kind;
    file.File = ini.ReadString(section.Name, "File", "");
    const std::optional<std::uint32_t> first = ParseHex(ini.ReadString(section.Name, "First", ""));
    const std::optional<std::uint32_t> last = ParseHex(ini.ReadString(section.Name, "Last", ""));
    file.Version = ini.ReadString(section.Name, "Version", "");
    file.Prefix = ini.ReadString(section.Name, "FilenamePrefix", "");
    file.Sha256 = ini.ReadString(section.Name, "Sha256", "");
    if (file.Kind != kVersionAreaKind) {
      // Manifests written before the key was kept: the version text tells.
      TVersionInfo record;
      record.SetVersion(file.Version);
      const std::string valid = ini.ReadString(section.Name, "VersionValid", "");
      // A missing key and an empty one count the same. Otherwise only "1" means valid, whatever
      // the version text says.
      file.ValidVersion = valid.empty() ? record.ValidVersion() : valid == "1";
    }
    if (!PlainFileName(file.File)) {
      Error = std::string("the manifest's [") + section.Name + "] file \"" + file.File +
              "\" is not a plain file name";
      return false;
    }
    // Both values must be present before they are dereferenced, so the order of these tests
    // matters.
    if (!first || !last || !RangeFits(file.Kind, *first, *last)) {
      Error = std::string("the manifest's [") + section.Name + "] range is not the module's";
      return false;
    }
    file.First = *first;
    file.Last = *last;
    // A SHA-256 has 32 bytes, written as 64 hex digits; only the length is checked here.
    if (file.Sha256.size() != 64) {
      Error = std::string("the manifest's [") + section.Name + "] has no SHA-256";
      return false;
    }
    // The entries follow the order of kSections, not that of the file, so the version area comes
    // last.
    Manifest.Files.push_back(std::move(file));
  }
  if (Manifest.Find(kVersionAreaKind) == nullptr) {
    Error = std::string("the manifest has no [") + kVersionAreaSection + "] section";
    return false;
  }
  return true;
}

std::string ManifestSerial(std::string_view Serial) {
  return Trim(Serial);
}

}  // namespace digin
