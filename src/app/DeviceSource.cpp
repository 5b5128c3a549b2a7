#include "app/DeviceSource.h"

#include "SimHidLibrary.h"
#include "hid/HidapiHidLibrary.h"
#include "hid/SocketHidLibrary.h"

namespace digin {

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
      auto simulator = std::make_unique<TSimHidLibrary>();
      opened.Simulator = simulator.get();
      opened.Library = std::move(simulator);
      opened.Module = SimulatedModule(options.SimulatedModel);
      opened.Description = "simulated module " + opened.Module.SerialNumber;
      break;
    }
    case TDeviceSource::Socket: {
      const std::string path =
          options.SocketPath.empty() ? DefaultHidSocketPath(error) : options.SocketPath;
      if (path.empty()) break;
      opened.Library = TSocketHidLibrary::Create(path, error);
      opened.Description = "device socket " + path;
      break;
    }
    case TDeviceSource::Hardware:
      opened.Library = THidapiHidLibrary::Create(error);
      opened.Description = "USB (hidraw)";
      break;
  }
  return opened;
}

void PlugSimulatedModule(TDeviceSourceOpened& source) {
  if (source.Simulator) source.Simulator->Plug(source.Module);
}

}  // namespace digin
