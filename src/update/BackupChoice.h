// Which backup a restore takes, and what putting a backup back would do to the module: a
// backup of a half-written processor is no state to go back to, and one that goes back to
// an older version or puts back an erased processor needs the operator's yes.
#pragma once

#include <string>
#include <vector>

#include "update/BackupManifest.h"
#include "update/EngineState.h"

namespace digin {

// "controller", "dsp", "xmos" for an image's kind; nullptr for the version area.
const char* BackupProcessorName(char Kind);
// The backed-up processors whose version record was not valid when read.
std::vector<std::string> IncompleteProcessors(const TBackupManifest& Manifest);

struct TBackupPick {
  std::string Folder;  // empty: no backup is complete
  // The newer backups passed over, each with why: "FOLDER (dsp had no valid version)".
  std::vector<std::string> PassedOver;
};
// The newest backup whose manifest reads and whose processors all had valid records.
TBackupPick PickCompleteBackup(const std::vector<std::string>& FoldersOldestFirst);

// What the restore would do that the operator should confirm, one text each: an erased
// processor put back, a processor taken back to an older version than the module has.
std::vector<std::string> RestoreWarnings(const TBackupManifest& Manifest,
                                         const TEngineState& Module);

}  // namespace digin
