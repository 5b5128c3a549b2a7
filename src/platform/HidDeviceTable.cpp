/*
 * Keeps the list of HID devices with their waiting input reports, and tells one handler what
 * changes. There is no lock: other threads go through PostToHidTable and PostReportToHidTable,
 * which carry the change to the main thread. A report then passes through Deliver into the
 * device's queue, and Read takes it out. Each change is made before its notification, so the
 * handler can query the table from inside the call.
 */
#include "platform/HidDeviceTable.h"

#include <algorithm>
#include <cstring>

#include "platform/Diagnostics.h"
#include "platform/MainThread.h"
#include "platform/Text.h"

namespace digin {
namespace {

// A device text as the library hands it out: one byte a character, NUL-terminated.
void CopyDeviceText(const std::string& text, char* buffer, int size) {
  // One byte is kept for the NUL: five bytes ABCDE with size 4 come out as ABC and the terminator.
  if (buffer == nullptr || size <= 0) return;
  const std::string bytes = TextToDeviceBytes(text);
  const std::size_t n = std::min(bytes.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(buffer, bytes.data(), n);
  buffer[n] = '\0';
}

}  // namespace

int THidDeviceTable::Connect(THidNotifyHandler handler) {
  FHandler = std::move(handler);
  if (FHandler && !FDevices.empty()) {
    // The weak pointer lets the table die before the task runs. Notify looks up FHandler only
    // then, so a Disconnect in between silences the notification.
    std::weak_ptr<THidDeviceTable> self = weak_from_this();
    PostToMainThread([self] {
      if (auto t = self.lock()) t->Notify(hnChanged, 0);
    });
  }
  return FHandler ? 1 : 0;
}

void THidDeviceTable::Disconnect() {
  FHandler = nullptr;
}

void THidDeviceTable::Notify(std::uint32_t kind, THidHandle handle) {
  // A copy: the handler may Disconnect and Connect again from inside.
  THidNotifyHandler handler = FHandler;
  if (handler) handler(kHidNotifyMessage, kind, handle);
}

bool THidDeviceTable::IsChosen(const TDevice& device) const {
  // With no choice made, every device counts as chosen. With one, only the first device matching
  // both IDs and the serial number does; a later duplicate is treated as another device.
  if (FSelected.empty()) return true;
  return ChosenHandle(device.Identity.VendorId, device.Identity.ProductId) == device.Handle;
}

void THidDeviceTable::Add(THidHandle handle, THidDeviceIdentity identity, THidReportWriter writer) {
  // A device's names are outside input: they reach the log, the terminal and file names.
  identity.ProductName = PrintableText(identity.ProductName);
  identity.SerialNumber = PrintableText(identity.SerialNumber);
  FDevices.push_back(TDevice{handle, std::move(identity), std::move(writer), false, {}});
  // Must follow push_back: with a choice made, IsChosen searches FDevices and would not find the
  // new device otherwise.
  Notify(IsChosen(FDevices.back()) ? hnPlugged : hnChanged, 0);
}

void THidDeviceTable::Remove(THidHandle handle) {
  auto it = std::find_if(FDevices.begin(), FDevices.end(),
                         [handle](const TDevice& d) { return d.Handle == handle; });
  if (it == FDevices.end()) return;
  // Asked before the erase, which takes the device out of the search and invalidates `it`.
  const bool chosen = IsChosen(*it);
  FDevices.erase(it);
  Notify(chosen ? hnUnplugged : hnChanged, 0);
}

void THidDeviceTable::Deliver(THidHandle handle, const std::uint8_t* report) {
  TDevice* device = Find(handle);
  if (device == nullptr) return;  // gone before its report was handed over
  // Another module than the chosen one answers another program's commands (hidraw hands
  // every reader each report): nobody here reads them.
  if (!IsChosen(*device)) return;
  // Dropping one before adding one keeps the queue at 64 at most: the 65th unread report pushes
  // out the first.
  if (device->Pending.size() >= kMaxPendingReports) {
    device->Pending.pop_front();
    ReportDiagnostic("HID: input reports of device " + std::to_string(handle) +
                     " not read, the oldest dropped");
  }
  THidReportBytes bytes;
  std::copy_n(report, kHidReportSize, bytes.begin());
  device->Pending.push_back(bytes);
  // Comes last, because the handler may change the table and leave `device` dangling. Without
  // ReadNotify the report still waits for Read.
  if (device->ReadNotify) Notify(hnDataRead, handle);
}

// The pointer goes into the FDevices vector, so it holds only until the next Add or Remove.
THidDeviceTable::TDevice* THidDeviceTable::Find(THidHandle handle) {
  if (handle == 0) return nullptr;
  for (TDevice& d : FDevices) {
    if (d.Handle == handle) return &d;
  }
  return nullptr;
}

// The first match in arrival order wins. If handles 1 and 2 share the IDs and have serials A and
// B, choosing B gives 2 and no choice gives 1; choosing an absent C gives 0, with no fallback to
// another device.
THidHandle THidDeviceTable::ChosenHandle(std::uint16_t vendorId, std::uint16_t productId) const {
  for (const TDevice& d : FDevices) {
    if (d.Identity.VendorId == vendorId && d.Identity.ProductId == productId &&
        (FSelected.empty() || d.Identity.SerialNumber == FSelected)) {
      return d.Handle;
    }
  }
  return 0;
}

std::vector<THidDeviceIdentity> THidDeviceTable::List(std::uint16_t vendorId,
                                                      std::uint16_t productId) const {
  std::vector<THidDeviceIdentity> list;
  for (const TDevice& d : FDevices) {
    if (d.Identity.VendorId == vendorId && d.Identity.ProductId == productId) {
      list.push_back(d.Identity);
    }
  }
  return list;
}

void THidDeviceTable::SetReadNotify(THidHandle handle, bool enable) {
  if (TDevice* d = Find(handle)) d->ReadNotify = enable;
}

const THidDeviceIdentity* THidDeviceTable::Identity(THidHandle handle) const {
  for (const TDevice& d : FDevices) {
    if (d.Handle == handle && handle != 0) return &d.Identity;
  }
  return nullptr;
}

// Hands out the oldest report and removes it; `buffer` needs room for kHidReportSize bytes. An
// unknown handle, an empty queue or a null buffer gives 0 and removes nothing.
int THidDeviceTable::Read(THidHandle handle, std::uint8_t* buffer) {
  TDevice* d = Find(handle);
  if (d == nullptr || d->Pending.empty() || buffer == nullptr) return 0;
  std::copy(d->Pending.front().begin(), d->Pending.front().end(), buffer);
  d->Pending.pop_front();
  return 1;
}

int THidDeviceTable::Write(THidHandle handle, const std::uint8_t* buffer) {
  TDevice* d = Find(handle);
  if (d == nullptr || buffer == nullptr || !d->Writer) return 0;
  // The writer may change the table (a device that re-enumerates at once): keep a copy.
  THidReportWriter writer = d->Writer;
  return writer(buffer) ? 1 : 0;
}

void PostToHidTable(const std::weak_ptr<THidDeviceTable>& table,
                    std::function<void(THidDeviceTable&)> change) {
  PostToMainThread([table, change = std::move(change)] {
    if (auto t = table.lock()) change(*t);
  });
}

void PostReportToHidTable(const std::weak_ptr<THidDeviceTable>& table, THidHandle handle,
                          const std::uint8_t* report) {
  // The task owns this copy, so the caller may reuse `report` as soon as the function returns.
  THidReportBytes bytes;
  std::copy_n(report, kHidReportSize, bytes.begin());
  PostToMainThread([table, handle, bytes] {
    if (auto t = table.lock()) t->Deliver(handle, bytes.data());
  });
}

void TTableHidLibrary::GetProductName(THidHandle handle, char* buffer, int size) {
  // An unknown handle gives an empty string, so a usable buffer is still terminated.
  const THidDeviceIdentity* id = FTable->Identity(handle);
  CopyDeviceText(id ? id->ProductName : std::string(), buffer, size);
}

void TTableHidLibrary::GetSerialNumber(THidHandle handle, char* buffer, int size) {
  const THidDeviceIdentity* id = FTable->Identity(handle);
  CopyDeviceText(id ? id->SerialNumber : std::string(), buffer, size);
}

int TTableHidLibrary::GetVendorID(THidHandle handle) {
  const THidDeviceIdentity* id = FTable->Identity(handle);
  return id ? id->VendorId : 0;
}

int TTableHidLibrary::GetProductID(THidHandle handle) {
  const THidDeviceIdentity* id = FTable->Identity(handle);
  return id ? id->ProductId : 0;
}

}  // namespace digin
