#include "app/DeviceSource.h"

#include "SimHidLibrary.h"
#include "SimOptions.h"
#include "hid/HidapiHidLibrary.h"
#include "hid/SocketHidLibrary.h"
#include "host/ModuleIdentity.h"

namespace digin {

namespace {

// The model's module with digin-sim's options applied; false with the reason in `error`.
bool SimulatedModules(const TAppOptions& options, std::vector<TSimModuleConfig>& modules,
                      std::string& error) {
  TSimModuleConfig config = SimulatedModule(options.SimulatedModel);
  TSimSocketOptions socket;
  bool help = false;
  if (!ParseSimOptions(options.SimulatorWords, config, socket, help, error)) {
    error = "simulated module: " + error;
    return false;
  }
  if (help) {
    error = "the simulated module's options: digin-sim --help";
    return false;
  }
  // A model asked for by name is the model simulated: a serial number of the other model
  // would turn it silently, since the serial number decides the model.
  const bool named = options.Simulate == "pelto" || options.Simulate == "rundamer";
  const bool pelto = options.SimulatedModel == TSimulatedModel::Pelto;
  if (named && (ModelOfSerialNumber(config.SerialNumber) == TSelvaronDevice::mdPelto) != pelto) {
    error = "simulated module: the serial number " + config.SerialNumber + " is a " +
            (pelto ? "Rundamer" : "Pelto") + "'s, not a " + (pelto ? "Pelto" : "Rundamer") +
            "'s (its fourth character tells the model: 1 Pelto, 2 Rundamer)";
    return false;
  }
  modules = SimModuleConfigs(config, socket);
  return true;
}

}  // namespace

TSimModuleConfig SimulatedModule(TSimulatedModel model) {
  TSimModuleConfig config;
  // The fourth character of the serial number tells the model (and whether a board is fitted).
  config.SerialNumber = model == TSimulatedModel::Pelto ? "DGN10001" : "DGN20001";
  config.Timing.UsbFrames = true;
  return config;
}

TDeviceSourceOpened OpenDeviceSource(const TAppOptions& options, std::string& error) {
  TDeviceSourceOpened opened;
  switch (options.Device) {
    case TDeviceSource::Simulated: {
      if (!SimulatedModules(options, opened.Modules, error)) {
        opened.BadSimulatorWords = true;
        break;
      }
      auto simulator = std::make_unique<TSimHidLibrary>();
      // Taken before the move, which empties `simulator`. The object itself stays where it is, so
      // this pointer is good for as long as Library owns it.
      opened.Simulator = simulator.get();
      opened.Library = std::move(simulator);
      break;
    }
    case TDeviceSource::Socket: {
      const std::string path =
          options.SocketPath.empty() ? DefaultHidSocketPath(error) : options.SocketPath;
      // No default path could be found; DefaultHidSocketPath has the reason in `error`, and
      // Library stays null.
      if (path.empty()) break;
      opened.Library = TSocketHidLibrary::Create(path, error);
      break;
    }
    case TDeviceSource::Hardware:
      opened.Library = THidapiHidLibrary::Create(error);
      break;
  }
  return opened;
}

void PlugSimulatedModules(TDeviceSourceOpened& source) {
  if (!source.Simulator) return;
  for (std::size_t i = 0; i < source.Modules.size(); ++i) {
    if (i == 0) {
      source.Simulator->Plug(source.Modules[i]);
    } else {
      source.Simulator->PlugAnother(source.Modules[i]);
    }
  }
}

}  // namespace digin
