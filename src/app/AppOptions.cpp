#include "app/AppOptions.h"

#include <filesystem>
#include <system_error>

#include "platform/HidSocketPath.h"

namespace digin {

namespace {

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// "--name=value" or "--name value"; false with the reason when there is no value.
bool TakeValue(const std::vector<std::string>& args, std::size_t& i, const std::string& name,
               std::string& value, std::string& error) {
  const std::string& arg = args[i];
  if (arg.size() > name.size() && arg[name.size()] == '=') {
    value = arg.substr(name.size() + 1);
  } else if (i + 1 < args.size()) {
    value = args[++i];
  } else {
    error = name + " needs a value";
    return false;
  }
  if (value.empty()) {
    error = name + " needs a value";
    return false;
  }
  return true;
}

bool Is(const std::string& arg, const std::string& name) {
  return arg == name || StartsWith(arg, name + "=");
}

}  // namespace

bool ParseAppOptions(const std::vector<std::string>& args, TAppOptions& options,
                     std::string& error) {
  bool deviceChosen = false;
  const auto chooseDevice = [&](TDeviceSource source) {
    if (deviceChosen && options.Device != source) {
      error = "--simulate and --device-socket exclude each other";
      return false;
    }
    deviceChosen = true;
    options.Device = source;
    return true;
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      options.Words.insert(options.Words.end(), args.begin() + static_cast<long>(i) + 1,
                           args.end());
      break;
    }
    if (arg == "--help" || arg == "-h") {
      options.Help = true;
    } else if (arg == "--simulate") {
      if (!chooseDevice(TDeviceSource::Simulated)) return false;
    } else if (StartsWith(arg, "--simulate=")) {
      if (!chooseDevice(TDeviceSource::Simulated)) return false;
      const std::string model = arg.substr(std::string("--simulate=").size());
      if (model == "rundamer") {
        options.SimulatedModel = TSimulatedModel::Rundamer;
      } else if (model == "pelto") {
        options.SimulatedModel = TSimulatedModel::Pelto;
      } else {
        error = "--simulate takes pelto or rundamer, not \"" + model + "\"";
        return false;
      }
    } else if (Is(arg, "--device-socket")) {
      if (!chooseDevice(TDeviceSource::Socket)) return false;
      if (!TakeValue(args, i, "--device-socket", options.SocketPath, error)) return false;
      if (const std::string why = CheckHidSocketPath(options.SocketPath); !why.empty()) {
        error = "--device-socket: " + why;
        return false;
      }
    } else if (Is(arg, "--server")) {
      std::string address;
      if (!TakeValue(args, i, "--server", address, error)) return false;
      // The tool trusts what the server sends only over a checked TLS connection.
      if (!StartsWith(address, "https://") || address.size() == std::string("https://").size()) {
        error = "--server takes an https:// address, not \"" + address + "\"";
        return false;
      }
      if (address.back() != '/') address += '/';
      options.UpdateServer = address;
    } else if (Is(arg, "--ca-bundle")) {
      std::string bundle;
      if (!TakeValue(args, i, "--ca-bundle", bundle, error)) return false;
      std::error_code ec;
      if (!std::filesystem::is_regular_file(bundle, ec)) {
        error = "--ca-bundle: no such file: " + bundle;
        return false;
      }
      options.CaBundle = bundle;
    } else if (Is(arg, "--data-dir")) {
      if (!TakeValue(args, i, "--data-dir", options.DataFolder, error)) return false;
    } else if (arg == "--quick-waits") {
      options.QuickWaits = true;
    } else if (arg == "--backup") {
      options.Backup = true;
    } else if (StartsWith(arg, "--")) {
      error = "unknown option " + arg;
      return false;
    } else {
      options.Words.push_back(arg);
    }
  }
  // The quick profile drops the pauses a real module needs while it erases and restarts.
  if (options.QuickWaits && options.Device != TDeviceSource::Simulated && !options.Help) {
    error = "--quick-waits is only for the simulated module (--simulate)";
    return false;
  }
  return true;
}

const char* AppOptionsHelp() {
  return "Modules:\n"
         "  (default)                  the DIGIN modules on this computer's USB (hidraw)\n"
         "  --simulate[=MODEL]         a simulated module inside the program: rundamer (with\n"
         "                             its PWM DAC board, serial number DGN20001; the default)\n"
         "                             or pelto (DGN10001)\n"
         "  --device-socket PATH       modules on a device socket (digin-sim, or any program\n"
         "                             that speaks it; docs/device-socket.md)\n"
         "  --quick-waits              the quick timing profile: no fixed pauses for a real\n"
         "                             module's restarts (demos; only with --simulate)\n"
         "Firmware database:\n"
         "  --server URL               the update server (https://...; DIGIN_UPDATE_SERVER)\n"
         "  --ca-bundle FILE           trust the certificates in this PEM file instead of the\n"
         "                             system's (DIGIN_CA_BUNDLE)\n"
         "  --data-dir DIR             keep the tool's data (log, local database) in\n"
         "                             DIR/Selvaron/ instead of the documents folder\n"
         "Update:\n"
         "  --backup                   before the first erase, back up the controller, DSP\n"
         "                             and XMOS images and the version area that the run\n"
         "                             rewrites into DIR/Selvaron/backups/ (the PWM DAC\n"
         "                             board cannot be read back: it has no backup)\n"
         "  -h, --help                 this text\n";
}

TDatabaseSettings DatabaseSettingsFor(const TAppOptions& options) {
  TDatabaseSettings settings = DefaultDatabaseSettings();
  if (options.UpdateServer) settings.UpdateServerAddress = *options.UpdateServer;
  if (options.CaBundle) settings.CaBundle = *options.CaBundle;
  return settings;
}

TTimingProfile TimingFor(const TAppOptions& options) {
  return options.QuickWaits ? TTimingProfile::Quick() : TTimingProfile{};
}

TBackupSettings BackupSettingsFor(const TAppOptions& options) {
  TBackupSettings settings;
  settings.Enabled = options.Backup;
  return settings;
}

}  // namespace digin
