// digin-cli's exit codes: one name each, so that a bench script can tell why a run ended.
#pragma once

#include <string>

namespace digin::cli {

enum class TExitCode : int {
  Success = 0,         // the command did what it was asked
  Failed = 1,          // the update run, export, import, save or mode switch failed
  BadUsage = 2,        // unknown verb or option, a bad value, clashing options, an unusable data
                       // folder, an --only choice the attached module cannot take
  NoModule = 3,        // no module (or not the chosen one) showed itself, or the device is unusable
  DownloadFailed = 4,  // the firmware database: a download, the sync or an image is missing
  Stopped = 5,         // Ctrl-C (or SIGTERM): the operator stopped the command
  VerifyFailed = 6,    // verify: the module holds something else than the images
  Declined = 7,        // a question was answered "no", or could not be asked without --yes
  SeveralModules = 8,  // several modules are attached and --serial chose none
  AccessDenied = 9,    // --only or switch without the right super-user access word
  BackupFailed = 10,   // update: the backup before the first erase failed; nothing was erased
  NoBackup = 11,       // restore: the module has no backup (or DIR holds none)
  BackupRefused = 12,  // restore: the manifest or a checksum does not match, or another module's
  ImageRefused = 13,  // update, verify: an image cannot be programmed as it stands; nothing touched
  ModuleChanged = 14,     // update, restore: another module came back after a restart; not touched
  SeveralFailures = 15,   // update --all: modules failed in different ways; the summary names each
  ProblemsFound = 16,     // doctor: something stands in the way of an update (each says what to do)
  ModuleBusy = 17,        // another process has the module open; the message names it
  SignatureRefused = 18,  // update, import, sync: no good signature by a trusted key; untouched
};

inline int ExitStatus(TExitCode code) {
  return static_cast<int>(code);
}

// The code's name for --json ("success", "update-failed", ...).
const char* ExitCodeName(TExitCode code);
// The table that --help and the man page end with.
std::string ExitCodeHelp();

}  // namespace digin::cli
