#include "driver/DriverUnit.h"

#include <cassert>

#include "driver/KorvelUSBDriver.h"
#include "platform/MainThread.h"

namespace digin {
namespace {
TDriverUnit* gDriverUnit = nullptr;
}

TDriverUnit* DriverUnit() {
  return gDriverUnit;
}

TDriverUnit::TDriverUnit() {
  assert(gDriverUnit == nullptr && "one driver unit at a time");
  GlobalKorvelUSBDriver = nullptr;
  gDriverUnit = this;
}

TDriverUnit::~TDriverUnit() {
  RequireNoPumpingWait("the driver unit");
  assert(GlobalKorvelUSBDriver == nullptr && "destroy the driver facade first");
  gDriverUnit = nullptr;
  // The delivery threads stop in their destructors: a delivery that still waits for the main
  // thread is given up, so shut-down never waits on a main thread that no longer pumps.
  ProductName.clear();
  SerialNumber.clear();
}

}  // namespace digin
