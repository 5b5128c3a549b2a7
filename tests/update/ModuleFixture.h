// A simulated module in this process behind the real driver, with short time-outs and no
// inter-command delay, an operator that records what the engine told it, every report the
// module received, and the diagnostics. The export, pre-flight and version-area tests use it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TracingSimHidLibrary.h"
#include "driver/CommandFraming.h"
#include "driver/KorvelDriver.h"
#include "platform/MainThread.h"
#include "support/DiagnosticCapture.h"
#include "update/UpdateContext.h"

namespace digin::test {

// Keeps the log lines and the progress bar's story; a value a byte is too many to keep all
// of them, so it keeps their count, the last one and whether they ever went down.
class TProgressRecorder : public TUpdateOperator {
 public:
  void AddLogLine(const std::string& Text) override { Lines.push_back(Text); }
  void PlaceProgress(TProgressRow Row) override { this->Row = Row; }
  void SetProgressRange(std::int64_t Min, std::int64_t Max) override {
    RangeMin = Min;
    RangeMax = Max;
  }
  void SetProgressValue(std::int64_t Value) override {
    if (ValueCount > 0 && Value < LastValue) WentDown = true;
    ++ValueCount;
    LastValue = Value;
  }
  void ShowProgress(bool Visible) override {
    this->Visible = Visible;
    if (Visible) ++TimesShown;
  }
  // Asked between commands; once asked, the stop stays asked for.
  bool StopRequested() override {
    FStop = FStop || (StopWhen && StopWhen(*this));
    return FStop;
  }

  std::vector<std::string> Lines;
  std::optional<TProgressRow> Row;
  std::int64_t RangeMin = -1;
  std::int64_t RangeMax = -1;
  std::int64_t ValueCount = 0;
  std::int64_t LastValue = -1;
  bool WentDown = false;
  bool Visible = false;
  int TimesShown = 0;
  std::function<bool(const TProgressRecorder&)> StopWhen;

 private:
  bool FStop = false;
};

class ModuleFixture : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kShortTimeoutMsec = 250;

  void SetUp() override {
    BindMainThread();
    ClearMainThreadQueue();
  }
  void TearDown() override { Unplug(); }

  // A module that answers at once.
  static TSimModuleConfig InstantModule() {
    TSimModuleConfig config;
    config.Timing = TSimTiming::Instant();
    return config;
  }

  // Plugs a new module in (the one before, with its driver, goes) and waits until the driver
  // has it; no report received before counts.
  void Plug(TSimModuleConfig config = InstantModule()) {
    Unplug();
    Library = std::make_unique<TTracingSimHidLibrary>();
    Library->Plug(std::move(config));
    Unit = std::make_unique<TDriverUnit>();
    Driver = std::make_unique<TKorvelUSBDriver>(*Library);
    Driver->SetAttachDetachEvent(
        [](TSignalAttachedDetached, const std::string&, const std::string&) {});
    Driver->SetDataAvailableEvent([](TDeviceCommands, const TDeviceStatusReport*) {});
    SetUsbDelay(0);
    TUsbTimeouts& t = Timing.Usb;
    t.DeviceInfoMsec = t.MemoryCommandMsec = t.FrontTransmissionMsec = t.FrontRepeatDisableMsec =
        t.PwmdacQueryMsec = kShortTimeoutMsec;
    SetUsbTimeouts(t);
    ASSERT_TRUE(PumpUntil([&] { return Driver->DeviceAttached(); }, 5000));
    Library->Sent.clear();
  }
  // The driver and the module go, in the order the program uses.
  void Unplug() {
    Driver.reset();
    ClearMainThreadQueue();
    Unit.reset();
    Library.reset();
    ClearMainThreadQueue();
  }
  TSimModule& Module() { return *Library->Module(); }
  const std::vector<TSentReport>& Received() const { return Library->Sent; }

  // The module stays silent at, or is unplugged by, the n-th command from now (from 1).
  void NoAnswerAt(unsigned n) {
    Module().Faults().NoAnswer.push_back({-1, Module().CommandCount() + n});
  }
  void UnplugAt(unsigned n) { Module().Faults().UnplugAtCommand = Module().CommandCount() + n; }

  // The engine's context over State, Operator, Timing and Job as they are at its first use.
  TUpdateContext& Context() {
    if (!FContext) FContext.emplace(State, Operator, Timing, Job);
    return *FContext;
  }

  TDiagnosticCapture Diagnostics;  // first: it outlives the driver and the module
  TEngineState State;
  TProgressRecorder Operator;
  TTimingProfile Timing = TTimingProfile::Quick();
  TUpdateJob Job;

  std::unique_ptr<TTracingSimHidLibrary> Library;
  std::unique_ptr<TDriverUnit> Unit;
  std::unique_ptr<TKorvelUSBDriver> Driver;

 private:
  std::optional<TUpdateContext> FContext;
};

}  // namespace digin::test
