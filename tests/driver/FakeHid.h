// A scripted fake HID library for the driver tests: records every output report and answers
// as the test tells it. Everything runs on the main thread; notifications are posted to the
// main thread's queue, as a real backend does.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/USBDriverTypes.h"
#include "platform/HidLibrary.h"
#include "platform/MainThread.h"
#include "platform/Stopwatch.h"

namespace digin::test {

inline TUSBBufferOut Report(std::initializer_list<std::uint8_t> bytes) {
  TUSBBufferOut report{};
  std::size_t i = 0;
  for (std::uint8_t b : bytes) report[i++] = b;
  return report;
}

// The answer the module gives to `written`: the same code, the status byte, and what the
// answer echoes (a read's address, selector and count; a relay's sub-command).
inline TUSBBufferOut AnswerTo(const TUSBBufferOut& written, std::uint8_t status,
                              std::initializer_list<std::uint8_t> data = {}) {
  TUSBBufferOut answer{};
  answer[kReportCode] = written[kReportCode];
  answer[kAnswerStatus] = status;
  if (written[kReportCode] == dcReadMemory) {
    std::copy(written.begin() + kMemoryAddress, written.begin() + kMemoryData,
              answer.begin() + kMemoryAddress);
  }
  if (written[kReportCode] == dcPwmdacRelay) answer[kAnswerSubCommand] = written[kRelaySubCommand];
  std::size_t at = written[kReportCode] == dcReadMemory ? kAnswerReadData : kAnswerRelayText;
  for (std::uint8_t b : data) answer[at++] = b;
  return answer;
}

class TFakeHid : public THidLibrary {
 public:
  using TResponder = std::function<std::optional<TUSBBufferOut>(const TUSBBufferOut& written)>;

  // What the module answers to a written report; none: no answer. Default: the same code
  // back with status byte 1 and the echo of the request.
  TResponder Responder = [](const TUSBBufferOut& written) -> std::optional<TUSBBufferOut> {
    return AnswerTo(written, 1);
  };
  std::uint32_t AnswerDelayMsec = 0;  // answers come this late (a main-thread timer)
  std::function<void(const TUSBBufferOut&)> OnWrite;  // runs inside Write
  int WriteResult = 1;

  THidHandle Handle = 0x51;
  bool Present = false;
  std::string ProductName = "DIGIN";
  std::string SerialNumber = "SN0001";
  std::string Selected;
  std::uint16_t VendorId = kDiginVendorId;
  std::uint16_t ProductId = kDiginProductId;

  std::vector<TUSBBufferOut> Written;
  std::vector<std::int64_t> WrittenAtMsec;  // by Clock below
  TStopwatch Clock;
  int Connects = 0, Disconnects = 0, ItemCounts = 0, ReadNotifies = 0;
  std::deque<TUSBBufferOut> Pending;

  // The module comes or goes; the library notifies.
  void Plug() {
    Present = true;
    Notify(hnPlugged);
  }
  void Unplug() {
    Present = false;
    Notify(hnUnplugged);
  }
  // The module sends an input report.
  void SendReport(const TUSBBufferOut& report) {
    Pending.push_back(report);
    Notify(hnDataRead, Handle);
  }
  // Hands a notification to the handler at once (main thread), as a pump would.
  void NotifyNow(std::uint32_t kind, THidHandle device = 0) {
    if (FHandler) FHandler(kHidNotifyMessage, kind, device);
  }
  void Notify(std::uint32_t kind, THidHandle device = 0) {
    PostToMainThread([this, kind, device] {
      if (FHandler) FHandler(kHidNotifyMessage, kind, device);
    });
  }
  // Output reports carrying this relay character (report byte 8), in order.
  std::string RelayCharacters() const {
    std::string out;
    for (const auto& r : Written) {
      if (r[kReportCode] == dcPwmdacRelay && r[kRelayCharacter] != 0)
        out += char(r[kRelayCharacter]);
    }
    return out;
  }

  int Connect(THidNotifyHandler handler) override {
    ++Connects;
    FHandler = std::move(handler);
    return 1;
  }
  void Disconnect() override {
    ++Disconnects;
    FHandler = nullptr;
  }
  int GetItemCount() override {
    ++ItemCounts;
    return Present ? 1 : 0;
  }
  THidHandle GetHandle(std::uint16_t vid, std::uint16_t pid) override {
    return Present && vid == VendorId && pid == ProductId ? Handle : 0;
  }
  int IsAvailable(std::uint16_t vid, std::uint16_t pid) override {
    return Present && vid == VendorId && pid == ProductId ? 1 : 0;
  }
  void SetReadNotify(THidHandle, bool) override { ++ReadNotifies; }
  void GetProductName(THidHandle, char* buffer, int size) override {
    std::strncpy(buffer, ProductName.c_str(), std::size_t(size));
  }
  void GetSerialNumber(THidHandle, char* buffer, int size) override {
    std::strncpy(buffer, SerialNumber.c_str(), std::size_t(size));
  }
  int GetVendorID(THidHandle handle) override { return handle == Handle ? VendorId : 0; }
  int GetProductID(THidHandle handle) override { return handle == Handle ? ProductId : 0; }
  int Read(THidHandle handle, std::uint8_t* buffer) override {
    if (handle != Handle || Pending.empty()) return 0;
    std::memcpy(buffer, Pending.front().data(), kHidReportSize);
    Pending.pop_front();
    return 1;
  }
  std::vector<THidDeviceIdentity> ListDevices(std::uint16_t vid, std::uint16_t pid) override {
    if (!Present || vid != VendorId || pid != ProductId) return {};
    return {THidDeviceIdentity{VendorId, ProductId, ProductName, SerialNumber}};
  }
  // The one module is the one the link talks to; the choice is only kept.
  void SelectSerialNumber(const std::string& serialNumber) override { Selected = serialNumber; }
  std::string SelectedSerialNumber() const override { return Selected; }
  int Write(THidHandle handle, const std::uint8_t* buffer) override {
    if (handle != Handle || !Present) return 0;
    TUSBBufferOut report;
    std::memcpy(report.data(), buffer, kHidReportSize);
    Written.push_back(report);
    WrittenAtMsec.push_back(Clock.ElapsedMilliseconds());
    if (OnWrite) OnWrite(report);
    if (WriteResult == 0) return 0;
    if (auto answer = Responder ? Responder(report) : std::nullopt) {
      if (AnswerDelayMsec == 0) {
        SendReport(*answer);
      } else {
        auto id = std::make_shared<TTimerId>(0);
        *id = SetTimer(AnswerDelayMsec, [this, id, a = *answer] {
          KillTimer(*id);
          SendReport(a);
        });
      }
    }
    return WriteResult;
  }

 private:
  THidNotifyHandler FHandler;
};

}  // namespace digin::test
