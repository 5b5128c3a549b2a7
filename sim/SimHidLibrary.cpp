#include "SimHidLibrary.h"

#include <algorithm>
#include <memory>

namespace digin {

TSimHidLibrary::~TSimHidLibrary() = default;

TSimModule& TSimHidLibrary::Plug(TSimModuleConfig config) {
  Detach();
  FModule = std::make_unique<TSimModule>(std::move(config));
  Attach();
  return *FModule;
}

void TSimHidLibrary::Unplug() {
  Detach();
}

void TSimHidLibrary::Replug() {
  if (!FModule || Plugged()) return;
  FModule->Replug();
  Attach();
}

void TSimHidLibrary::Attach() {
  const THidHandle handle = ++FNextHandle;
  FHandle = handle;
  FClock.Reset();
  THidDeviceIdentity identity{FModule->VendorId(), FModule->ProductId(), FModule->ProductName(),
                              FModule->SerialNumber()};
  THidReportWriter writer = [this, handle](const std::uint8_t* report) {
    return OnWrite(handle, report);
  };
  PostToHidTable(
      FTable, [handle, identity, writer](THidDeviceTable& t) { t.Add(handle, identity, writer); });
}

void TSimHidLibrary::Detach() {
  if (FHandle == 0) return;
  const THidHandle handle = FHandle;
  FHandle = 0;
  PostToHidTable(FTable, [handle](THidDeviceTable& t) { t.Remove(handle); });
}

void TSimHidLibrary::After(TSimAnswerClock::Clock::time_point due, TMainThreadTask task) {
  FDue.Post(due, std::move(task));
}

bool TSimHidLibrary::OnWrite(THidHandle handle, const std::uint8_t* report) {
  if (handle != FHandle || !FModule) return false;  // a handle of an earlier enumeration
  TUSBBufferOut out;
  std::copy_n(report, out.size(), out.begin());
  const TSimReaction reaction = FModule->HandleReport(out);
  const auto now = TSimAnswerClock::Clock::now();
  if (reaction.Answer) {
    const auto due = FClock.Due(FModule->Timing(), now, reaction.Busy);
    std::weak_ptr<THidDeviceTable> table = FTable;
    const TUSBBufferOut answer = *reaction.Answer;
    After(due, [table, handle, answer] {
      if (auto t = table.lock()) t->Deliver(handle, answer.data());
    });
  }
  if (reaction.Bus == TSimReaction::sbReenumerate) {
    Detach();
    std::weak_ptr<int> alive = FAlive;
    After(now + FModule->Timing().Reattach, [this, alive] {
      if (alive.lock() && FModule && !Plugged() && !FModule->Unplugged()) Attach();
    });
  } else if (reaction.Bus == TSimReaction::sbUnplug) {
    Detach();
  }
  return true;
}

}  // namespace digin
