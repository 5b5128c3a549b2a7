// Bookkeeping shared by the HID backends, kept on the main thread: the devices as the
// tool has been told of them, their pending input reports, the registered handler and the
// serial number of the chosen device.
// A backend's own threads never touch it; they post a change and the notification that
// goes with it as one main-thread task, so what IsAvailable and GetHandle answer is always
// in step with the notifications the handler has seen.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/HidLibrary.h"
#include "platform/HidSocketFrame.h"

namespace digin {

using THidReportBytes = std::array<std::uint8_t, kHidReportSize>;
// Sends one 65-byte output report to the device; true when it went out.
using THidReportWriter = std::function<bool(const std::uint8_t* report)>;

class THidDeviceTable : public std::enable_shared_from_this<THidDeviceTable> {
 public:
  // Main thread only, all of them. Connect tells a new handler of devices already present
  // with a device-list-changed notification.
  int Connect(THidNotifyHandler handler);
  void Disconnect();
  void Add(THidHandle handle, THidDeviceIdentity identity, THidReportWriter writer);
  void Remove(THidHandle handle);
  void Deliver(THidHandle handle, const std::uint8_t* report);

  int Count() const { return static_cast<int>(FDevices.size()); }
  // The chosen device with these IDs (THidLibrary::SelectSerialNumber), else the first.
  THidHandle ChosenHandle(std::uint16_t vendorId, std::uint16_t productId) const;
  std::vector<THidDeviceIdentity> List(std::uint16_t vendorId, std::uint16_t productId) const;
  void Select(std::string serialNumber) { FSelected = std::move(serialNumber); }
  const std::string& Selected() const { return FSelected; }
  void SetReadNotify(THidHandle handle, bool enable);
  const THidDeviceIdentity* Identity(THidHandle handle) const;
  int Read(THidHandle handle, std::uint8_t* buffer);
  int Write(THidHandle handle, const std::uint8_t* buffer);

 private:
  struct TDevice {
    THidHandle Handle = 0;
    THidDeviceIdentity Identity;
    THidReportWriter Writer;
    bool ReadNotify = false;
    std::deque<THidReportBytes> Pending;
  };
  TDevice* Find(THidHandle handle);
  void Notify(std::uint32_t kind, THidHandle handle);
  // With a choice made, whether this is the device GetHandle answers for its IDs.
  bool IsChosen(const TDevice& device) const;

  static constexpr std::size_t kMaxPendingReports = 64;
  THidNotifyHandler FHandler;
  std::vector<TDevice> FDevices;  // in the order they arrived
  std::string FSelected;          // the chosen serial number; empty: none
};

// Runs `change` on the table on the main thread, unless the table is gone by then.
void PostToHidTable(const std::weak_ptr<THidDeviceTable>& table,
                    std::function<void(THidDeviceTable&)> change);
// Hands an input report to the table on the main thread: one task, the path of every answer.
void PostReportToHidTable(const std::weak_ptr<THidDeviceTable>& table, THidHandle handle,
                          const std::uint8_t* report);

// The HID library functions answered from a device table; backends add the transport.
class TTableHidLibrary : public THidLibrary {
 public:
  TTableHidLibrary() : FTable(std::make_shared<THidDeviceTable>()) {}

  int Connect(THidNotifyHandler handler) override { return FTable->Connect(std::move(handler)); }
  void Disconnect() override { FTable->Disconnect(); }
  int GetItemCount() override { return FTable->Count(); }
  THidHandle GetHandle(std::uint16_t vendorId, std::uint16_t productId) override {
    return FTable->ChosenHandle(vendorId, productId);
  }
  int IsAvailable(std::uint16_t vendorId, std::uint16_t productId) override {
    return FTable->ChosenHandle(vendorId, productId) != 0 ? 1 : 0;
  }
  void SetReadNotify(THidHandle handle, bool enable) override {
    FTable->SetReadNotify(handle, enable);
  }
  void GetProductName(THidHandle handle, char* buffer, int size) override;
  void GetSerialNumber(THidHandle handle, char* buffer, int size) override;
  int GetVendorID(THidHandle handle) override;
  int GetProductID(THidHandle handle) override;
  int Read(THidHandle handle, std::uint8_t* buffer) override {
    return FTable->Read(handle, buffer);
  }
  int Write(THidHandle handle, const std::uint8_t* buffer) override {
    return FTable->Write(handle, buffer);
  }
  std::vector<THidDeviceIdentity> ListDevices(std::uint16_t vendorId,
                                              std::uint16_t productId) override {
    return FTable->List(vendorId, productId);
  }
  void SelectSerialNumber(const std::string& serialNumber) override {
    FTable->Select(serialNumber);
  }
  std::string SelectedSerialNumber() const override { return FTable->Selected(); }

 protected:
  std::shared_ptr<THidDeviceTable> FTable;
};

}  // namespace digin
