// The programs' entry points (digin_app): the options every program of the tool shares (which
// modules to talk to, the update server, the data folder, the timing), defined once for CLI11
// and checked once, the window's own command line, and the HID backend the programs choose.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "database/DatabaseSettings.h"
#include "update/ModuleBackup.h"
#include "update/TimingProfile.h"

namespace CLI {
class App;
}

namespace digin {

enum class TDeviceSource { Hardware, Socket, Simulated };
enum class TSimulatedModel { Rundamer, Pelto };

struct TAppOptions {
  TDeviceSource Device = TDeviceSource::Hardware;
  TSimulatedModel SimulatedModel = TSimulatedModel::Rundamer;
  std::string Simulate;                      // --simulate as given: "true" bare, else the model
  std::string SocketPath;                    // --device-socket
  std::optional<std::string> UpdateServer;   // --server, with a trailing '/' once checked
  std::optional<std::string> CaBundle;       // --ca-bundle
  std::string DataFolder;                    // --data-dir; empty: the documents folder
  bool QuickWaits = false;                   // --quick-waits
  bool Backup = false;                       // --backup: "Update!" backs up what it rewrites
  bool Help = false;                         // --help, -h
  bool Version = false;                      // --version (the window's)
  std::vector<std::string> TrustedKeyFiles;  // --trusted-key, each a minisign public-key file
  // Once checked: the build's key, the trusted-key folders' and the files' (TrustedKeys.h).
  std::vector<TPublicKey> TrustedKeys;
  std::vector<std::string> Words;  // every argument that is no option
  // digin-sim's options for the simulated module of --simulate (digin-cli's words after "--").
  std::vector<std::string> SimulatorWords;
};

// Adds --simulate[=MODEL], --device-socket, --server, --ca-bundle, --trusted-key, --data-dir
// and --quick-waits to `app`, bound to `options`: --device-socket must fit a socket address and
// --ca-bundle name an existing file. CheckAppOptions reads the rest.
void AddAppOptions(CLI::App& app, TAppOptions& options);

// After the parse: the options across each other (--simulate's model, --simulate against
// --device-socket, --quick-waits only with --simulate, an https:// server, which gets its
// trailing '/'), and loads the trusted keys. Empty when they go together, else the reason.
std::string CheckAppOptions(TAppOptions& options);
// Makes a missing --data-dir, as the window makes its data folder: once every option has been
// checked, so that a refused command line leaves nothing behind. Empty, or the reason.
std::string MakeDataFolder(const TAppOptions& options);

// The database settings of the build and the environment, with the options' changes.
TDatabaseSettings DatabaseSettingsFor(const TAppOptions& options);
// The product's waits, or the quick profile with --quick-waits.
TTimingProfile TimingFor(const TAppOptions& options);
// The backup before an update: off unless --backup.
TBackupSettings BackupSettingsFor(const TAppOptions& options);

}  // namespace digin
