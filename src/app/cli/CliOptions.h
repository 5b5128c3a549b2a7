// digin-cli's command line: one verb and its arguments, the options every verb shares (those
// of every program from app/AppOptions.h, and digin-cli's own), and the words after "--" that
// go to the simulated module of --simulate (digin-sim's options).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ExitCodes.h"
#include "Terminal.h"
#include "app/AppOptions.h"
#include "firmware/DeviceVersion.h"
#include "update/Processors.h"

namespace digin::cli {

enum class TVerb {
  List,
  Status,
  Update,
  Verify,
  Export,
  Import,
  Sync,
  SaveLog,
  Switch,
  Restore,
  Backups,
  History,
  Doctor
};

// "list", "save-log", ... as typed.
const char* VerbName(TVerb verb);

// The processors, in the window's row order: --only names them by their CLI names.
inline constexpr int kProcessorCount = static_cast<int>(kImageTargetCount);

struct TCliOptions {
  TVerb Verb = TVerb::Status;
  // Modules, server, data folder, timing; SimulatorWords: the words after "--".
  TAppOptions Shared;
  std::string Serial;  // --serial; empty: the only module
  bool ForceLocal = false;
  std::optional<std::uint32_t> DelayMsec;  // --delay, by the rule of the window's DELAY
  bool Yes = false;
  bool Json = false;
  TVerbosity Verbosity = TVerbosity::Normal;  // -q/--quiet, -v/--verbose
  bool DryRun = false;                        // update --dry-run: the plan, touching nothing
  std::uint32_t WaitMsec = 3000;              // --wait: how long a module has to show itself
  // A worker of update --all: its progress stream goes to this descriptor (-1: none).
  int ProgressFd = -1;
  // The arguments before "--" as given, from which update --all makes its workers' own.
  std::vector<std::string> Arguments;

  // The verbs' own arguments.
  std::vector<bool> Only;   // update --only: kProcessorCount entries; empty: the window's choice
  bool All = false;         // update --all: every attached module, a worker process each
  bool AllBackups = false;  // backups --all: the folders killed backups left too
  bool Backup = true;       // update: the backup before the first erase (--no-backup)
  std::size_t KeepBackups = 5;  // update --keep-backups: the newest kept per module
  std::string BackupFolder;     // restore DIR; empty: the attached module's newest
  bool Pwmdac = false;          // verify --pwmdac
  char ExportKind = 'C';        // export: 'C', 'D' or 'X'
  std::string File;             // export, import, save-log
  bool ToBootloader = false;    // switch
};

struct TParsedCommandLine {
  std::optional<TCliOptions> Options;  // none: the program ends with Exit
  TExitCode Exit = TExitCode::Success;
  std::string Output;  // --help or --version text for standard output
  std::string Error;   // the reason of a bad usage, for standard error
  // What the command line asked for as far as it could be read, for a bad usage's JSON.
  bool Json = false;
  std::string Command;  // the verb; empty: none
  bool All = false;
};

// Reads the arguments (without the program's name).
TParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

}  // namespace digin::cli
