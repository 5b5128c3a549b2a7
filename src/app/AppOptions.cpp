/*
 * Turns the command-line options that the programs share into the settings they run with.
 * AddAppOptions binds the options to one TAppOptions, which the CLI11 parse fills. CheckAppOptions
 * has to follow the parse: it rejects combinations that clash, and writes the device source, the
 * completed server address and the loaded keys back into the same struct. MakeDataFolder and the
 * functions that build settings only read that struct, so before the check they would see raw
 * values.
 */
#include "app/AppOptions.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <system_error>

#include "database/RedactedAddress.h"
#include "database/TrustedKeys.h"
#include "platform/HidSocketPath.h"

namespace digin {

namespace {

// A check that adds nothing to the help line (the type name says it).
CLI::Validator Quiet(const CLI::Validator& check) {
  // Clears the description on a copy, since CLI::ExistingFile is a global that other options
  // share.
  return CLI::Validator(check).description("");
}

// CLI11 takes an empty string from a validator as success and other text as the error, which is
// also how CheckHidSocketPath answers.
const CLI::Validator kSocketPath([](const std::string& path) { return CheckHidSocketPath(path); },
                                 "");

}  // namespace

// The parse writes through references to `options`, also from the lambdas, so the struct must
// outlive it.
void AddAppOptions(CLI::App& app, TAppOptions& options) {
  // Being a flag, it takes a model only after "=": in "--simulate pelto" the second word is not
  // its value. option_text changes just the help; CheckAppOptions tests the model.
  app.add_flag("--simulate", options.Simulate,
               "A simulated module inside " + app.get_name() +
                   " instead of real hardware: a Rundamer, or with =pelto a Pelto")
      ->option_text("[=pelto|rundamer]");
  app.add_option("--device-socket", options.SocketPath,
                 "Talk to modules on the device socket PATH (digin-sim) instead of real "
                 "hardware")
      ->type_name("PATH")
      ->check(kSocketPath);
  // The callback runs only when the option is given, so the optional stays unset otherwise and
  // DatabaseSettingsFor keeps the default.
  app.add_option_function<std::string>(
         "--server", [&options](const std::string& address) { options.UpdateServer = address; },
         "The update server's https base address")
      ->type_name("URL");
  app.add_option_function<std::string>(
         "--ca-bundle", [&options](const std::string& bundle) { options.CaBundle = bundle; },
         "A PEM file of certificates to trust for the update server")
      ->type_name("FILE")
      ->check(Quiet(CLI::ExistingFile));
  app.add_option("--trusted-key", options.TrustedKeyFiles,
                 "Trust signatures by the minisign public key in FILE (repeatable); with any "
                 "trusted key, firmware and indexes need a good signature")
      ->type_name("FILE")
      ->allow_extra_args(false)  // one file each time: the words after it stay words
      ->check(Quiet(CLI::ExistingFile));
  app.add_option("--data-dir", options.DataFolder,
                 "The folder that holds Selvaron/ (database, log) instead of the documents "
                 "folder; made when missing")
      ->type_name("DIR");
  app.add_flag("--quick-waits", options.QuickWaits,
               "The quick timing profile (only for simulated modules: --simulate or "
               "--device-socket)");
}

// Stops at the first conflict, and by then earlier steps may have changed `options`; a caller
// should not go on with them after an error.
std::string CheckAppOptions(TAppOptions& options) {
  const bool simulate = !options.Simulate.empty();
  const bool socket = !options.SocketPath.empty();
  if (simulate && socket) return "--simulate and --device-socket exclude each other";
  if (simulate) {
    // A bare flag reads "true".
    const std::string& model = options.Simulate;
    if (model != "true" && model != "pelto" && model != "rundamer")
      return "--simulate: pelto or rundamer, not " + model;
    options.Device = TDeviceSource::Simulated;
    // Past the test above, a value other than "pelto" is "rundamer" or the bare flag's "true", and
    // both give a Rundamer.
    options.SimulatedModel = model == "pelto" ? TSimulatedModel::Pelto : TSimulatedModel::Rundamer;
  } else if (socket) {
    options.Device = TDeviceSource::Socket;
  }
  // The quick waits would cut a real module's restart short; the device socket's modules are
  // programs (digin-sim), and update --all's workers reach simulated modules only that way.
  if (options.QuickWaits && options.Device == TDeviceSource::Hardware)
    return "--quick-waits is for the simulated module only (--simulate, or digin-sim on "
           "--device-socket)";
  if (options.UpdateServer) {
    // Only https: the firmware comes from there.
    std::string& address = *options.UpdateServer;
    if (address.rfind("https://", 0) != 0 || address.size() <= 8)
      return "--server: an https:// address, not " + RedactedAddress(address);
    // An address ending in "/fw" becomes "/fw/"; one that has the slash stays as it is, so a
    // second check adds nothing.
    if (address.back() != '/') address += '/';
  }
  // Emptied first so that keys from an earlier check do not linger. Loading runs even when no
  // --trusted-key was given.
  options.TrustedKeys.clear();
  if (std::string error = LoadTrustedKeys(options.TrustedKeyFiles, options.TrustedKeys);
      !error.empty())
    return "--trusted-key: " + error;
  return {};
}

std::string MakeDataFolder(const TAppOptions& options) {
  if (options.DataFolder.empty()) return {};
  // Made when missing, as the window makes its data folder.
  const std::string& folder = options.DataFolder;
  // With an error code the filesystem calls report failure here instead of throwing.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // A folder that is already there is no error. is_directory writes to `ec` again, so the message
  // below gives the system's reason if there is one, else says that a file is in the way.
  if (!ec && std::filesystem::is_directory(folder, ec)) return {};
  return "--data-dir: cannot make the folder " + folder +
         (ec ? ": " + ec.message() : " (a file of that name is there)");
}

TDatabaseSettings DatabaseSettingsFor(const TAppOptions& options) {
  TDatabaseSettings settings = DefaultDatabaseSettings();
  // Overrides only what was given; an unset optional leaves the default in place.
  if (options.UpdateServer) settings.UpdateServerAddress = *options.UpdateServer;
  if (options.CaBundle) settings.CaBundle = *options.CaBundle;
  // Options that were never checked keep the build's key.
  if (!options.TrustedKeys.empty()) settings.TrustedKeys = options.TrustedKeys;
  return settings;
}

TTimingProfile TimingFor(const TAppOptions& options) {
  // Looks at the flag alone; refusing quick waits for real hardware is left to CheckAppOptions.
  return options.QuickWaits ? TTimingProfile::Quick() : TTimingProfile{};
}

TBackupSettings BackupSettingsFor(const TAppOptions& options) {
  TBackupSettings settings;
  // AddAppOptions registers no option for this field, so it stays false unless the program sets it
  // itself.
  settings.Enabled = options.Backup;
  return settings;
}

}  // namespace digin
