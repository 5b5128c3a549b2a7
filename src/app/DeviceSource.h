// Which HID backend a program talks through: hidapi, the device socket or a simulated module
// inside the program.
#pragma once

#include <memory>
#include <string>

#include "SimConfig.h"
#include "app/AppOptions.h"
#include "platform/HidLibrary.h"

namespace digin {

class TSimHidLibrary;

// The HID backend the options chose, and for --simulate the module to plug into it.
struct TDeviceSourceOpened {
  std::unique_ptr<THidLibrary> Library;
  TSimHidLibrary* Simulator = nullptr;  // Library itself when it is the in-process one
  TSimModuleConfig Module;
  std::string Description;  // for the program's first words: what it talks to
};

// The simulated module of --simulate: its model's serial number, answers on 1 ms USB frames
// like a full-speed device, the module's own erase and restart times.
TSimModuleConfig SimulatedModule(TSimulatedModel model);

// Opens the backend on the main thread (the driver unit may or may not run yet); null Library
// with the reason in `error` when it cannot start.
TDeviceSourceOpened OpenDeviceSource(const TAppOptions& options, std::string& error);

// Plugs the simulated module in (nothing for the other backends): once the window listens, as
// a person plugs the cable in after starting the tool.
void PlugSimulatedModule(TDeviceSourceOpened& source);

}  // namespace digin
