#include "update/BackupChoice.h"

#include <filesystem>
#include <system_error>

#include "platform/Text.h"
#include "update/ModuleBackup.h"

namespace digin {
namespace fs = std::filesystem;
namespace {

// The first fourteen digits of a text as a UTC time (YYYYMMDDhhmmss); none when there are
// fewer or they give no date.
std::optional<std::time_t> DigitsTime(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    if (c >= '0' && c <= '9') digits += c;
    if (digits.size() == 14) break;
  }
  if (digits.size() < 14) return std::nullopt;
  const auto number = [&](std::size_t at, std::size_t count) {
    return std::stoi(digits.substr(at, count));
  };
  std::tm utc{};
  utc.tm_year = number(0, 4) - 1900;
  utc.tm_mon = number(4, 2) - 1;
  utc.tm_mday = number(6, 2);
  utc.tm_hour = number(8, 2);
  utc.tm_min = number(10, 2);
  utc.tm_sec = number(12, 2);
  if (utc.tm_mon < 0 || utc.tm_mon > 11 || utc.tm_mday < 1 || utc.tm_mday > 31 ||
      utc.tm_hour > 23 || utc.tm_min > 59 || utc.tm_sec > 60)
    return std::nullopt;
  return ::timegm(&utc);
}

std::string FolderName(const std::string& Folder) {
  return fs::path(Folder).lexically_normal().parent_path().filename().string();
}

}  // namespace

const char* BackupProcessorName(char Kind) {
  switch (Kind) {
    case 'C':
      return "controller";
    case 'D':
      return "dsp";
    case 'X':
      return "xmos";
    default:
      return nullptr;
  }
}

std::vector<std::string> IncompleteProcessors(const TBackupManifest& Manifest) {
  std::vector<std::string> names;
  for (const TBackupFile& file : Manifest.Files)
    if (const char* name = BackupProcessorName(file.Kind); name && !file.ValidVersion)
      names.push_back(name);
  return names;
}

std::optional<std::time_t> BackupNameTime(const std::string& Folder) {
  return DigitsTime(FolderName(Folder.empty() || Folder.back() == '/' ? Folder : Folder + "/"));
}

std::optional<std::time_t> ManifestCreatedTime(const TBackupManifest& Manifest) {
  return DigitsTime(Manifest.Created);
}

std::optional<std::string> UndatableBackup(const std::string& Folder, std::time_t Now) {
  const std::optional<std::time_t> named = BackupNameTime(Folder);
  if (!named) return "its name gives no date";
  if (*named > Now + kBackupClockSkewSeconds) return "dated in the future";
  TBackupManifest manifest;
  std::string error;
  if (ReadBackupManifest(Folder, manifest, error)) {
    const std::optional<std::time_t> created = ManifestCreatedTime(manifest);
    if (created && *created > Now + kBackupClockSkewSeconds)
      return "its manifest is dated in the future";
  }
  return std::nullopt;
}

std::string ModuleBackupsFolder(const std::string& DataFolder, const std::string& Serial) {
  return BackupsFolder(DataFolder) + SafeSerialName(Serial) + "/";
}

bool IsOwnBackupFolder(const std::string& DataFolder, const std::string& Serial,
                       const std::string& Folder) {
  std::error_code ec;
  const fs::path module = fs::path(ModuleBackupsFolder(DataFolder, Serial)).parent_path();
  if (!fs::is_directory(fs::symlink_status(module, ec))) return false;
  // Without a trailing '/', which would resolve a link in place of the backup.
  const fs::path backup = fs::absolute(fs::path(Folder).lexically_normal(), ec);
  const fs::path leaf = backup.has_filename() ? backup : backup.parent_path();
  if (ec || leaf.filename().empty() || leaf.filename().string().front() == '.') return false;
  if (!fs::is_directory(fs::symlink_status(leaf, ec))) return false;
  return fs::equivalent(leaf.parent_path(), module, ec) && !ec;
}

TBackupPick PickCompleteBackup(const std::vector<std::string>& FoldersOldestFirst,
                               const std::string& Serial, std::time_t Now) {
  TBackupPick pick;
  for (auto folder = FoldersOldestFirst.rbegin(); folder != FoldersOldestFirst.rend(); ++folder) {
    TBackupManifest manifest;
    std::string error;
    if (!ReadBackupManifest(*folder, manifest, error)) {
      pick.PassedOver.push_back({*folder, error});
      continue;
    }
    if (manifest.Serial != ManifestSerial(Serial)) {
      pick.PassedOver.push_back(
          {*folder, "its manifest names module " + PrintableText(manifest.Serial)});
      continue;
    }
    if (const std::optional<std::string> why = UndatableBackup(*folder, Now)) {
      pick.PassedOver.push_back({*folder, *why});
      continue;
    }
    const std::vector<std::string> incomplete = IncompleteProcessors(manifest);
    if (incomplete.empty()) {
      pick.Folder = *folder;
      return pick;
    }
    std::string names;
    for (const std::string& name : incomplete) names += (names.empty() ? "" : ", ") + name;
    pick.PassedOver.push_back({*folder, names + " had no valid version"});
  }
  return pick;
}

std::vector<std::string> RestoreWarnings(const TBackupManifest& Manifest,
                                         const TEngineState& Module) {
  std::vector<std::string> warnings;
  for (const TBackupFile& file : Manifest.Files) {
    const char* name = BackupProcessorName(file.Kind);
    if (!name) continue;
    if (!file.ValidVersion) {
      warnings.push_back(std::string("it puts back the ") + name +
                         " as it was backed up: without a valid version (erased or half "
                         "written), so it would be left without firmware");
      // Without a valid version there is nothing to compare, so this processor gets just the one
      // warning.
      continue;
    }
    // Kinds without a name were skipped above, so the last branch can only be 'X'.
    const TVersionInfo& now = file.Kind == 'C'   ? Module.FDevicePicUpdateInfo
                              : file.Kind == 'D' ? Module.FDeviceDspUpdateInfo
                                                 : Module.FDeviceXmosUpdateInfo;
    TVersionInfo backedUp;
    backedUp.SetVersion(file.Version);
    // An equal or newer backup gives no warning, nor does a module whose own version is not valid,
    // since nothing would be lost.
    if (now.ValidVersion() && backedUp.VersionInt() < now.VersionInt())
      warnings.push_back(std::string("it takes the ") + name + " back from " + now.VersionStr() +
                         " to the older " + file.Version);
  }
  return warnings;
}

}  // namespace digin
