// Which backup a restore takes, and what putting a backup back would do to the module: a
// backup of a half-written processor is no state to go back to, and one that goes back to
// an older version or puts back an erased processor needs the operator's yes.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "update/BackupManifest.h"
#include "update/EngineState.h"

namespace digin {

// "controller", "dsp", "xmos" for an image's kind; nullptr for the version area.
const char* BackupProcessorName(char Kind);
// The backed-up processors whose version record was not valid when read.
std::vector<std::string> IncompleteProcessors(const TBackupManifest& Manifest);

// How far a backup's date may lie ahead of the clock and still be taken as made now: clocks
// of one machine drift, and the backup's name and manifest come from the same clock.
inline constexpr std::time_t kBackupClockSkewSeconds = 5 * 60;

// The time (UTC) a backup folder's name gives: its first fourteen digits as
// YYYYMMDDhhmmss, whatever separates them. None for a name without such a date.
std::optional<std::time_t> BackupNameTime(const std::string& Folder);
// The time (UTC) a manifest's Created gives, by the same rule; none when it gives no date.
std::optional<std::time_t> ManifestCreatedTime(const TBackupManifest& Manifest);
// Why a backup folder cannot be among a module's newest, or nothing: a name that gives no
// date, or a date in the name or the manifest beyond the clock's skew (a backup cannot have
// been made later than now; one that says so was not made by this tool on this clock).
std::optional<std::string> UndatableBackup(const std::string& Folder, std::time_t Now);

// The module's own backups folder (backups/<serial> below the data folder), ending in '/'.
std::string ModuleBackupsFolder(const std::string& DataFolder, const std::string& Serial);
// Folder is one of the module's own backups: a plain directory (no link) right inside the
// module's own backups folder, itself no link.
bool IsOwnBackupFolder(const std::string& DataFolder, const std::string& Serial,
                       const std::string& Folder);

// A newer backup a restore did not take, and why: "dsp had no valid version".
struct TPassedOverBackup {
  std::string Folder;
  std::string Reason;
};
struct TBackupPick {
  std::string Folder;  // empty: no backup is complete
  std::vector<TPassedOverBackup> PassedOver;
};
// The newest of the module's backups whose manifest reads, names the module (Serial, as the
// module gives it) and is not dated in the future, and whose processors all had valid records.
TBackupPick PickCompleteBackup(const std::vector<std::string>& FoldersOldestFirst,
                               const std::string& Serial, std::time_t Now);

// What the restore would do that the operator should confirm, one text each: an erased
// processor put back, a processor taken back to an older version than the module has.
std::vector<std::string> RestoreWarnings(const TBackupManifest& Manifest,
                                         const TEngineState& Module);

}  // namespace digin
