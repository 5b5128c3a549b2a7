// The programs' entry points (digin_app): the options every program of the tool shares (which
// modules to talk to, the update server, the data folder, the timing) and the HID backend
// they choose. Options start with "--"; every other argument is left, in its order, for the
// program: the window's command-line words ("USEMSEC", "DELAY 20", ...) have no dash.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "database/DatabaseSettings.h"
#include "update/ModuleBackup.h"
#include "update/TimingProfile.h"

namespace digin {

enum class TDeviceSource { Hardware, Socket, Simulated };
enum class TSimulatedModel { Rundamer, Pelto };

struct TAppOptions {
  TDeviceSource Device = TDeviceSource::Hardware;
  TSimulatedModel SimulatedModel = TSimulatedModel::Rundamer;
  std::string SocketPath;                   // --device-socket
  std::optional<std::string> UpdateServer;  // --server, with a trailing '/'
  std::optional<std::string> CaBundle;      // --ca-bundle
  std::string DataFolder;                   // --data-dir; empty: the documents folder
  bool QuickWaits = false;                  // --quick-waits
  bool Backup = false;                      // --backup: "Update!" backs up what it rewrites
  bool Help = false;                        // --help, -h
  std::vector<std::string> Words;           // every argument that is no option
};

// Reads the options out of `args` (the program's arguments without its name). "--" ends the
// options: what follows are words even when they start with dashes. Single-dash arguments
// other than -h are words too (Qt takes its own, such as -platform). False with the reason in
// `error` for an unknown option, a missing or bad value, or options that do not go together.
bool ParseAppOptions(const std::vector<std::string>& args, TAppOptions& options,
                     std::string& error);

// The lines --help prints for these options.
const char* AppOptionsHelp();

// The database settings of the build and the environment, with the options' changes.
TDatabaseSettings DatabaseSettingsFor(const TAppOptions& options);
// The product's waits, or the quick profile with --quick-waits.
TTimingProfile TimingFor(const TAppOptions& options);
// The backup before an update: off unless --backup.
TBackupSettings BackupSettingsFor(const TAppOptions& options);

}  // namespace digin
