// Putting a backup back: its manifest and checksums checked and every image read once and
// checked before anything is touched, a job that programs the backed-up images with the
// update's own sequences, and the version area written back byte for byte.
#pragma once

#include <string>

#include "firmware/DeviceVersion.h"
#include "update/BackupManifest.h"
#include "update/UpdateContext.h"

namespace digin {

// Reads the folder's manifest, each image into Images and the version area's bytes into
// VersionArea, each file once, checking the SHA-256 of the very bytes read and the image's
// rules: what was checked is what the restore writes. False with the reason in Error (nothing
// on the module is touched then).
bool OpenBackup(const std::string& Folder, TBackupManifest& Manifest, TImageSet& Images,
                std::string& VersionArea, std::string& Error);
// The job that programs the backup's images: each processor it holds is chosen, under the
// version the module had. No bundle version and no PWM DAC board: the version area is written
// back whole afterwards.
TUpdateJob RestoreJob(const std::string& Folder, const TBackupManifest& Manifest,
                      const TImageSet& Images, TSelvaronDevice Model);
// Writes the backed-up version area (the bytes OpenBackup checked) back, reads it back to
// compare, then reads the module's versions; true when every byte reads as backed up.
bool WriteVersionAreaBack(TUpdateContext& Context, const TBackupManifest& Manifest,
                          const std::string& VersionArea);

}  // namespace digin
