// The in-process HID backend: simulated modules inside the tool's own process, for tests and
// the demo. Behaves as the HID library does with real modules: notifications arrive through
// the main thread's queue, answers after each module's timing.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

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
  // Replaces (unplugs) every module plugged in before; it is module 0.
  TSimModule& Plug(TSimModuleConfig config);
  // Plugs in one more module beside those already there (several modules on one host),
  // numbered from 1 in the order they are added.
  TSimModule& PlugAnother(TSimModuleConfig config);
  // Pulls a module's cable, and plugs it in again (a power-up of the same module).
  void Unplug(std::size_t module = 0);
  void Replug(std::size_t module = 0);

  // The module, plugged in or not; null before the first Plug or for a number not given out.
  TSimModule* Module(std::size_t module = 0);
  bool Plugged(std::size_t module = 0) const;
  std::size_t ModuleCount() const { return FSlots.size(); }

 private:
  // One module and its cable. Tasks on their way hold it weakly: it goes with the library,
  // or when Plug replaces it.
  struct TSlot {
    std::unique_ptr<TSimModule> Module;
    THidHandle Handle = 0;  // the module's handle while it shows itself, else 0
    TSimAnswerClock Clock;
  };
  TSlot* Slot(std::size_t module) const;
  void Attach(const std::shared_ptr<TSlot>& slot);
  void Detach(TSlot& slot);
  bool OnWrite(const std::shared_ptr<TSlot>& slot, THidHandle handle, const std::uint8_t* report);
  void After(TSimAnswerClock::Clock::time_point due, TMainThreadTask task);

  std::vector<std::shared_ptr<TSlot>> FSlots;
  THidHandle FNextHandle = 0;
  TSimDueQueue FDue;  // last: its thread stops before the rest goes
};

}  // namespace digin
