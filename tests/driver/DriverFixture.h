// A fresh driver unit and facade over the fake device for every test, torn down in the
// order the program uses.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeHid.h"
#include "driver/KorvelDriver.h"
#include "platform/MainThread.h"

namespace digin::test {

struct TAttachRecord {
  TSignalAttachedDetached Signal;
  std::string Name;
  std::string Serial;
};

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BindMainThread();
    ClearMainThreadQueue();
    Unit = std::make_unique<TDriverUnit>();
    Driver = std::make_unique<TKorvelUSBDriver>(Hid);
    Driver->SetAttachDetachEvent(
        [this](TSignalAttachedDetached s, const std::string& name, const std::string& serial) {
          Attaches.push_back({s, name, serial});
        });
    Driver->SetDataAvailableEvent(
        [this](TDeviceCommands, const TDeviceStatusReport* r) { Statuses.push_back(*r); });
    SetUsbDelay(0);
  }
  void TearDown() override {
    Driver.reset();
    ClearMainThreadQueue();
    Unit.reset();
    ClearMainThreadQueue();
  }

  // Plugs the module in and pumps until the link and the window have seen it.
  void Attach() {
    Hid.Plug();
    ASSERT_TRUE(PumpUntil([&] { return !Attaches.empty(); }, 2000));
    ASSERT_TRUE(Driver->DeviceAttached());
    Attaches.clear();
    Hid.Written.clear();
  }
  TUsbCommunicationThread& Link() { return Driver->ExecuteCommandThread(); }

  TFakeHid Hid;
  std::unique_ptr<TDriverUnit> Unit;
  std::unique_ptr<TKorvelUSBDriver> Driver;
  std::vector<TAttachRecord> Attaches;
  std::vector<TDeviceStatusReport> Statuses;
};

}  // namespace digin::test
