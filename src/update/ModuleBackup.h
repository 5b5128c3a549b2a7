// The backup of what a run will rewrite, read before anything is erased: each processor's
// image as a HEX file in the export's format and the raw version area, below the data folder
// in backups/<serial>/<date-time>/ with a manifest; and the list of a module's backups.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DataFolderLock.h"
#include "platform/Text.h"
#include "update/BackupManifest.h"
#include "update/FirmwareExport.h"
#include "update/UpdateContext.h"

namespace digin {

// The raw version area a backup holds: the bundle's short version up to the area's end.
inline constexpr std::uint32_t kBackupVersionAreaFirst = 0xF0002F;
inline constexpr std::uint32_t kBackupVersionAreaLast = 0xF000FF;
inline constexpr char kVersionAreaFileName[] = "version-area.bin";

struct TBackupSettings {
  bool Enabled = false;
  // The ranges read, by default the export's.
  std::array<TImageRange, 3> Ranges = {*ExportRange('C'), *ExportRange('D'), *ExportRange('X')};
  // Backups kept per module, the newest; at least one.
  std::size_t Keep = 5;
};

struct TBackupRequest {
  std::string DataFolder;  // ending in '/'
  std::string Serial;      // the module's, as it gives it
  std::string Model;       // "Pelto", "Rundamer"
  bool Controller = false;
  bool Dsp = false;
  bool Xmos = false;
  TBackupSettings Settings;
};

// DataFolder + "backups/".
std::string BackupsFolder(const std::string& DataFolder);

// The whole backup and its pruning hold the data folder's lock (waiting while another process
// has it). Reads the chosen processors' ranges and the version area (48 bytes a read, the verify
// pass's size) into a new backup folder, which appears under its final name only once every
// file and the manifest are written; then prunes the module's backups to Settings.Keep.
// A partial folder that a killed backup of the module left is removed first (no live backup
// has one while the lock is held). True with the folder (ending in '/') in Folder; false with
// the reason in Error, leaving nothing behind.
bool BackupModule(TUpdateContext& Context, const TBackupRequest& Request, std::string& Folder,
                  std::string& Error);

// The complete backups (a manifest in place) of one module, oldest first, each ending in '/'.
std::vector<std::string> ListBackups(const std::string& DataFolder, std::string_view Serial);
// The folders a killed backup of the module left (".DATE-TIME.partial/"), oldest first; the
// module's next backup removes them.
std::vector<std::string> ListPartialBackups(const std::string& DataFolder, std::string_view Serial);
// The folder names below backups/ that hold at least one backup (or, with Partial, one left by
// a killed backup), sorted.
std::vector<std::string> BackedUpModules(const std::string& DataFolder, bool Partial = false);
// Removes the oldest backups of a module beyond Keep (at least one stays), holding the data
// folder's lock, so that a restore in another process keeps the backup it uses; removes
// nothing (with a diagnostic) when the lock's wait ends without it. One without a date in
// its name, or dated in the future, is neither counted nor removed.
void PruneBackups(const std::string& DataFolder, std::string_view Serial, std::size_t Keep,
                  const TDataFolderWait& Wait = {});

}  // namespace digin
