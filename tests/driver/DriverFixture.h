// A fresh driver unit and facade over the fake device for every test, torn down in the
// order the program uses.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeHid.h"
#include "driver/KorvelDriver.h"
#include "platform/MainThread.h"
#include "support/ShortTimeouts.h"

namespace digin::test {

struct TAttachRecord {
  TSignalAttachedDetached Signal;
  std::string Name;
  std::string Serial;
};

// The fake's answer is queued before a command's time-out starts, so only a main thread kept
// off the processor for the whole time-out could miss it: these leave a wide margin for that
// on a loaded machine under a sanitizer, and keep the tests that wait one out quick.
inline TUsbTimeouts FakeTimeouts() {
  constexpr std::uint32_t kAnswerMsec = 100;
  TUsbTimeouts t;
  SetCommandTimeouts(t, kAnswerMsec);
  t.ResetDeviceWaitMsec = 50;
  // Longer than the reset's, so that a switch waiting the reset's time shows; a test sees the
  // module go and come back within it.
  t.SwitchToBootloaderWaitMsec = 200;
  t.FrontPollPauseMsec = 1;
  return t;
}

class DriverTest : public ::testing::Test {
 protected:
  static constexpr const char* kMarkerName = "marker";
  static constexpr std::uint8_t kMarkerCode = 0xEE;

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
    SetUsbTimeouts(FakeTimeouts());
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

  // Whether a notification raised an attach/detach signal, seen without a pause: the
  // delivery holds one set of values and reads it when it runs. Post the marker, then the
  // notification: the marker's delivery is queued behind both, so it arrives as the marker
  // only when nothing was raised after it.
  void PostAttachMarker() {
    PostToMainThread([this] {
      Unit->AttachDetachThread.SetAttachedProductName(kMarkerName);
      Unit->AttachDetachThread.SetAttachDetach(saDetached);
      Unit->AttachDetachThread.SignalEvent();
    });
  }
  // Pumps until the first delivery; success when it is the marker alone.
  ::testing::AssertionResult AttachMarkerAlone() {
    if (!PumpUntil([&] { return !Attaches.empty(); }, 2000)) {
      return ::testing::AssertionFailure() << "the marker was not delivered";
    }
    if (Attaches.size() != 1 || Attaches[0].Name != kMarkerName) {
      return ::testing::AssertionFailure()
             << "a signal was raised after the marker: " << Attaches[0].Signal << " "
             << Attaches[0].Name;
    }
    return ::testing::AssertionSuccess();
  }

  // Whether an operation put a status report in, seen without a pause. The delivery thread
  // takes the report from its one slot when it wakes, so the operation runs inside a status
  // handler, while that thread waits for the main thread and takes nothing: a marker put in
  // just before the operation is delivered next as it is only when nothing came after it.
  ::testing::AssertionResult PutsNoStatusReport(const std::function<void()>& operation) {
    constexpr std::uint8_t kTriggerCode = kMarkerCode - 1;
    const auto put = [this](std::uint8_t code) {
      auto report = std::make_unique<TDeviceStatusReport>();
      report->ResponseCode = code;
      Unit->ResponseEventThread.PutResponse(dcDeviceInfo, std::move(report));
      Unit->ResponseEventThread.SendResponseToMainThread();
    };
    std::vector<std::uint8_t> codes;
    Driver->SetDataAvailableEvent([&](TDeviceCommands, const TDeviceStatusReport* r) {
      codes.push_back(r->ResponseCode);
      if (r->ResponseCode != kTriggerCode) return;
      put(kMarkerCode);
      operation();
    });
    put(kTriggerCode);
    const bool delivered = PumpUntil([&] { return codes.size() >= 2; }, 2000);
    Driver->SetDataAvailableEvent(
        [this](TDeviceCommands, const TDeviceStatusReport* r) { Statuses.push_back(*r); });
    if (!delivered) return ::testing::AssertionFailure() << "the marker was not delivered";
    if (codes[1] != kMarkerCode) {
      return ::testing::AssertionFailure()
             << "a status report was put in after the marker: code " << int(codes[1]);
    }
    return ::testing::AssertionSuccess();
  }

  TFakeHid Hid;
  std::unique_ptr<TDriverUnit> Unit;
  std::unique_ptr<TKorvelUSBDriver> Driver;
  std::vector<TAttachRecord> Attaches;
  std::vector<TDeviceStatusReport> Statuses;
};

}  // namespace digin::test
