#include "host/ModuleClaim.h"

#include <optional>

#include "platform/Diagnostics.h"
#include "platform/ModuleLock.h"

namespace digin {

std::string TModuleClaim::Take(const std::string& serial) {
  if (!FSerial.empty() && serial == FSerial) return {};
  Release();
  // Without a serial number there is nothing to name the lock by; a module of this process
  // alone needs none.
  const std::optional<std::string> scope = FLibrary.ModuleLockScope();
  if (serial.empty() || !scope) return {};
  TModuleLockResult lock = TakeModuleLock(serial, *scope);
  if (lock.Busy()) return ModuleBusyText(serial, lock.Holder);
  if (!lock.Lock) ReportDiagnostic("the module " + serial + " is not locked: " + lock.Error);
  if (const std::string node = FLibrary.ClaimDevice(serial); !node.empty())
    return ModuleBusyText(serial, "another process (" + node + ")");
  FSerial = serial;
  FLock = std::move(lock.Lock);
  return {};
}

void TModuleClaim::Release() {
  if (!FSerial.empty()) FLibrary.ReleaseDevice(FSerial);
  FSerial.clear();
  FLock.reset();
}

}  // namespace digin
