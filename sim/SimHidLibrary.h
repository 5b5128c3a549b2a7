// The in-process HID backend: one simulated module inside the tool's own process, for
// tests and the demo. Behaves as the HID library does with a real module: notifications
// arrive through the main thread's queue, answers after the module's timing.
#pragma once

#include <memory>

#include "SimAnswerClock.h"
#include "SimDueQueue.h"
#include "SimModule.h"
#include "platform/HidDeviceTable.h"
#include "platform/MainThread.h"

namespace digin {

class TSimHidLibrary : public TTableHidLibrary {
 public:
  // Main thread.
  TSimHidLibrary() = default;
  ~TSimHidLibrary() override;

  // Plugs a new module in; its arrival reaches the handler when the main thread pumps.
  // Replaces (unplugs) a module plugged in before.
  TSimModule& Plug(TSimModuleConfig config);
  // Pulls the cable, and plugs it in again (a power-up of the same module).
  void Unplug();
  void Replug();

  // The module, plugged in or not; null before the first Plug.
  TSimModule* Module() { return FModule.get(); }
  bool Plugged() const { return FHandle != 0; }

 private:
  void Attach();
  void Detach();
  bool OnWrite(THidHandle handle, const std::uint8_t* report);
  void After(TSimAnswerClock::Clock::time_point due, TMainThreadTask task);

  std::unique_ptr<TSimModule> FModule;
  THidHandle FHandle = 0;  // the module's handle while it shows itself, else 0
  THidHandle FNextHandle = 0;
  TSimAnswerClock FClock;
  std::shared_ptr<int> FAlive = std::make_shared<int>(0);  // tasks on their way look at it
  TSimDueQueue FDue;  // last: its thread stops before the rest goes
};

}  // namespace digin
