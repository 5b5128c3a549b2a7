/*
 * Keeps the name and meaning of each exit code in one table and answers from it in two ways.
 * ExitCodeName searches it for a single code, while ExitCodeHelp prints every row in table order.
 * The numbers are not repeated here: they come from the enum through ExitStatus, so the help
 * cannot disagree with what the process returns.
 */
#include "ExitCodes.h"

#include <cstdio>

namespace digin::cli {

namespace {

// The texts are string literals, so the pointer ExitCodeName returns stays valid for the whole run
// and needs no freeing.
struct TExitCodeText {
  TExitCode Code;
  const char* Name;
  const char* Meaning;
};

// Has one row for each value of TExitCode, in the enum's order. The compiler does not check this:
// a code added without a row would be named "unknown" and be absent from the help.
constexpr TExitCodeText kExitCodes[] = {
    {TExitCode::Success, "success", "the command did what it was asked"},
    {TExitCode::Failed, "failed", "the update run, export, import, save-log or switch failed"},
    {TExitCode::BadUsage, "bad-usage",
     "unknown verb or option, bad value, clashing options, unusable data folder, an --only "
     "choice the module cannot take"},
    {TExitCode::NoModule, "no-module", "no module (or not the chosen one), or no device access"},
    {TExitCode::DownloadFailed, "download-failed",
     "firmware database: download or sync failed, image missing"},
    {TExitCode::Stopped, "stopped", "stopped by Ctrl-C or SIGTERM"},
    {TExitCode::VerifyFailed, "verify-failed", "verify: the module differs from the images"},
    {TExitCode::Declined, "declined", "a question was answered no (or needs --yes)"},
    {TExitCode::SeveralModules, "several-modules",
     "several modules attached: choose with --serial"},
    {TExitCode::AccessDenied, "access-denied",
     "--only or switch without the right super-user access word"},
    {TExitCode::BackupFailed, "backup-failed",
     "update: the backup before the first erase failed, nothing erased"},
    {TExitCode::NoBackup, "no-backup", "restore: no backup of the module (or in DIR)"},
    {TExitCode::BackupRefused, "backup-refused",
     "restore: a checksum or the manifest does not match, or another module's backup"},
    {TExitCode::ImageRefused, "image-refused",
     "update, verify: an image cannot be programmed as it stands, nothing touched"},
    {TExitCode::ModuleChanged, "module-changed",
     "update, restore: another module came back after a restart, not touched"},
    {TExitCode::SeveralFailures, "several-failures",
     "update --all: modules failed in different ways (the summary names each)"},
    {TExitCode::ProblemsFound, "problems-found",
     "doctor: a problem stands in the way of an update, each says what to do"},
    {TExitCode::ModuleBusy, "module-busy",
     "another process has the module open (the message names it), not touched"},
    {TExitCode::SignatureRefused, "signature-refused",
     "update, import, sync: no good signature by a trusted key, nothing touched"},
};

}  // namespace

const char* ExitCodeName(TExitCode code) {
  for (const TExitCodeText& text : kExitCodes)
    if (text.Code == code) return text.Name;
  return "unknown";
}

std::string ExitCodeHelp() {
  std::string help = "Exit codes:\n";
  for (const TExitCodeText& text : kExitCodes) {
    // Number, name column and spaces take 22 characters, which leaves 136 for the meaning beside
    // the newline and the terminator. snprintf would cut a longer row, its newline included, and
    // the next row would run on from it.
    char line[160];
    std::snprintf(line, sizeof line, " %2d  %-16s %s\n", ExitStatus(text.Code), text.Name,
                  text.Meaning);
    help += line;
  }
  return help;
}

}  // namespace digin::cli
