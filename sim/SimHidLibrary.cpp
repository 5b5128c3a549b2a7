/*
 * Puts simulated modules on the HID device table and carries reports between the two. Each module
 * sits in a slot; Attach and Detach post its arrival and removal to the table, and the writer
 * registered on arrival leads to OnWrite. There the module reacts to a report at once, and the
 * reports it owes go out later through the due queue. A restart takes the slot off the table and
 * attaches it again after the module's reattach time under a new handle, so the handle tells one
 * appearance of a module from the next.
 */
#include "SimHidLibrary.h"

#include <algorithm>
#include <memory>

namespace digin {

TSimHidLibrary::~TSimHidLibrary() = default;

TSimModule& TSimHidLibrary::Plug(TSimModuleConfig config) {
  // Detached before the slots go, so the removal of each old handle is posted ahead of the new
  // arrival.
  for (const auto& slot : FSlots) Detach(*slot);
  FSlots.clear();
  return PlugAnother(std::move(config));
}

TSimModule& TSimHidLibrary::PlugAnother(TSimModuleConfig config) {
  auto slot = std::make_shared<TSlot>();
  slot->Module = std::make_unique<TSimModule>(std::move(config));
  FSlots.push_back(slot);
  Attach(slot);
  return *slot->Module;
}

TSimHidLibrary::TSlot* TSimHidLibrary::Slot(std::size_t module) const {
  return module < FSlots.size() ? FSlots[module].get() : nullptr;
}

TSimModule* TSimHidLibrary::Module(std::size_t module) {
  TSlot* slot = Slot(module);
  return slot ? slot->Module.get() : nullptr;
}

bool TSimHidLibrary::Plugged(std::size_t module) const {
  const TSlot* slot = Slot(module);
  return slot && slot->Handle != 0;
}

void TSimHidLibrary::Unplug(std::size_t module) {
  if (TSlot* slot = Slot(module)) Detach(*slot);
}

void TSimHidLibrary::Replug(std::size_t module) {
  if (!Slot(module) || Plugged(module)) return;
  FSlots[module]->Module->Replug();
  Attach(FSlots[module]);
}

void TSimHidLibrary::Attach(const std::shared_ptr<TSlot>& slot) {
  // A fresh number for each appearance, from 1, as 0 marks a detached slot: a writer kept from
  // before a restart then fails the check in OnWrite.
  const THidHandle handle = ++FNextHandle;
  slot->Handle = handle;
  slot->Clock.Reset();
  const TSimModule& module = *slot->Module;
  // Copied anew at each arrival, as the product name depends on whether the bootloader runs.
  THidDeviceIdentity identity{module.VendorId(), module.ProductId(), module.ProductName(),
                              module.SerialNumber()};
  std::weak_ptr<TSlot> weak = slot;
  THidReportWriter writer = [this, weak, handle](const std::uint8_t* report) {
    auto s = weak.lock();
    return s && OnWrite(s, handle, report);
  };
  PostToHidTable(
      FTable, [handle, identity, writer](THidDeviceTable& t) { t.Add(handle, identity, writer); });
}

void TSimHidLibrary::Detach(TSlot& slot) {
  if (slot.Handle == 0) return;
  const THidHandle handle = slot.Handle;
  // Cleared at once, though the removal is just posted: writes through the old handle are refused
  // from here on.
  slot.Handle = 0;
  PostToHidTable(FTable, [handle](THidDeviceTable& t) { t.Remove(handle); });
}

void TSimHidLibrary::After(TSimAnswerClock::Clock::time_point due, TMainThreadTask task) {
  FDue.Post(due, std::move(task));
}

bool TSimHidLibrary::OnWrite(const std::shared_ptr<TSlot>& slot, THidHandle handle,
                             const std::uint8_t* report) {
  if (handle != slot->Handle) return false;  // a handle of an earlier enumeration
  TSimModule& module = *slot->Module;
  TUSBBufferOut out;
  std::copy_n(report, out.size(), out.begin());
  const TSimReaction reaction = module.HandleReport(out);
  const auto now = TSimAnswerClock::Clock::now();
  std::vector<TUSBBufferOut> reports = reaction.Before;
  if (reaction.Answer) reports.push_back(*reaction.Answer);
  if (!reports.empty()) {
    // One due time for the whole batch: the queue keeps the order given for equal times, so the
    // out-of-turn reports arrive ahead of the answer.
    const auto due = slot->Clock.Due(module.Timing(), now, reaction.Busy);
    std::weak_ptr<THidDeviceTable> table = FTable;
    for (const TUSBBufferOut& answer : reports) {
      After(due, [table, handle, answer] {
        if (auto t = table.lock()) t->Deliver(handle, answer.data());
      });
    }
  }
  if (reaction.Bus == TSimReaction::sbReenumerate) {
    Detach(*slot);
    // The slot lives only in FSlots: while it is there, so is the library.
    std::weak_ptr<TSlot> weak = slot;
    After(now + module.Timing().Reattach, [this, weak] {
      auto s = weak.lock();
      // A Replug during the wait has already given the slot a handle; a second Attach would
      // overwrite it and leave that table entry with nobody to remove it.
      if (s && s->Handle == 0 && !s->Module->Unplugged()) Attach(s);
    });
  } else if (reaction.Bus == TSimReaction::sbUnplug) {
    Detach(*slot);
  }
  return true;
}

}  // namespace digin
