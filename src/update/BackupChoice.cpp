/*
 * Judges backups by their manifests alone, without opening an image file. PickCompleteBackup goes
 * from the newest folder back and stops at the first whose manifest reads and for which
 * IncompleteProcessors finds nothing. RestoreWarnings compares one manifest with the versions in
 * the engine state, so these must have been read from the module before. The version area's entry
 * drops out of both, because BackupProcessorName has no name for it.
 */
#include "update/BackupChoice.h"

namespace digin {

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

TBackupPick PickCompleteBackup(const std::vector<std::string>& FoldersOldestFirst) {
  TBackupPick pick;
  for (auto folder = FoldersOldestFirst.rbegin(); folder != FoldersOldestFirst.rend(); ++folder) {
    TBackupManifest manifest;
    std::string error;
    if (!ReadBackupManifest(*folder, manifest, error)) {
      pick.PassedOver.push_back(*folder + " (" + error + ")");
      continue;
    }
    const std::vector<std::string> incomplete = IncompleteProcessors(manifest);
    if (incomplete.empty()) {
      pick.Folder = *folder;
      return pick;
    }
    std::string names;
    for (const std::string& name : incomplete) names += (names.empty() ? "" : ", ") + name;
    pick.PassedOver.push_back(*folder + " (" + names + " had no valid version)");
  }
  // No folder qualified: Folder is still empty, and PassedOver gives the reason for each one,
  // newest first.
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
