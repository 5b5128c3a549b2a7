// Which HID backend a program talks through: hidapi, the device socket or simulated modules
// inside the program.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "SimConfig.h"
#include "app/AppOptions.h"
#include "platform/HidLibrary.h"

namespace digin {

class TSimHidLibrary;

// The HID backend the options chose, and for --simulate the modules to plug into it.
struct TDeviceSourceOpened {
  std::unique_ptr<THidLibrary> Library;
  TSimHidLibrary* Simulator = nullptr;  // Library itself when it is the in-process one
  std::vector<TSimModuleConfig> Modules;
  // Library is null because the simulated module's options (SimulatorWords) are wrong or ask
  // for digin-sim's help: a bad usage, not a backend that failed.
  bool BadSimulatorWords = false;
};

// The simulated module of --simulate: its model's serial number, answers on 1 ms USB frames
// like a full-speed device, the module's own erase and restart times.
TSimModuleConfig SimulatedModule(TSimulatedModel model);

// Opens the backend on the main thread (the driver unit may or may not run yet); null Library
// with the reason in `error` when it cannot start. The simulated module takes the options'
// SimulatorWords (digin-sim's options; several modules with --modules).
TDeviceSourceOpened OpenDeviceSource(const TAppOptions& options, std::string& error);

// Plugs the simulated modules in (nothing for the other backends): once the program listens,
// as a person plugs the cable in after starting the tool.
void PlugSimulatedModules(TDeviceSourceOpened& source);

}  // namespace digin
