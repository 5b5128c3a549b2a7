// Benchmark: UsbReadMemory of 48 bytes, over and over, through the whole stack (framing,
// link thread, main-thread pump, HID library interface) against a device that answers at
// once, with no inter-command delay; beside it the same device called directly.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "driver/AnswerMatch.h"
#include "driver/KorvelDriver.h"
#include "platform/HidLibrary.h"
#include "platform/MainThread.h"
#include "platform/Stopwatch.h"
#include "support/SimHarness.h"

namespace {

using namespace digin;

// Answers a memory read at once with the bytes of its address; notifies through the main
// thread's queue when registered, as a backend does.
class TInstantDevice : public THidLibrary {
 public:
  int Connect(THidNotifyHandler handler) override {
    FHandler = std::move(handler);
    return 1;
  }
  void Disconnect() override { FHandler = nullptr; }
  int GetItemCount() override { return 1; }
  THidHandle GetHandle(std::uint16_t, std::uint16_t) override { return kHandle; }
  int IsAvailable(std::uint16_t, std::uint16_t) override { return 1; }
  void SetReadNotify(THidHandle, bool) override {}
  void GetProductName(THidHandle, char* buffer, int size) override {
    std::strncpy(buffer, "DIGIN", std::size_t(size));
  }
  void GetSerialNumber(THidHandle, char* buffer, int size) override {
    std::strncpy(buffer, "BENCH", std::size_t(size));
  }
  int GetVendorID(THidHandle) override { return kDiginVendorId; }
  int GetProductID(THidHandle) override { return kDiginProductId; }
  int Read(THidHandle, std::uint8_t* buffer) override {
    if (FPending.empty()) return 0;
    std::memcpy(buffer, FPending.front().data(), kHidReportSize);
    FPending.pop_front();
    return 1;
  }
  int Write(THidHandle, const std::uint8_t* buffer) override {
    TUSBBufferOut answer{};
    answer[kReportCode] = buffer[kReportCode];
    // As the module does: the answer carries back what it answers (address, selector, count).
    for (const TAnswerEcho& echo : AnswerEchoes(buffer[kReportCode]))
      std::copy_n(buffer + echo.RequestAt, echo.Width, answer.begin() + echo.AnswerAt);
    for (int i = 0; i < buffer[kMemoryCount] && i < kMaxMemoryCount; ++i) {
      answer[kAnswerReadData + i] = std::uint8_t(buffer[kMemoryAddress] + i);
    }
    FPending.push_back(answer);
    if (FHandler) {
      PostToMainThread([this] {
        if (FHandler) FHandler(kHidNotifyMessage, hnDataRead, kHandle);
      });
    }
    return 1;
  }
  std::vector<THidDeviceIdentity> ListDevices(std::uint16_t, std::uint16_t) override {
    return {THidDeviceIdentity{kDiginVendorId, kDiginProductId, "DIGIN", "BENCH"}};
  }
  void SelectSerialNumber(const std::string&) override {}
  std::string SelectedSerialNumber() const override { return {}; }
  void NotifyPlugged() {
    PostToMainThread([this] {
      if (FHandler) FHandler(kHidNotifyMessage, hnPlugged, 0);
    });
  }

  static constexpr THidHandle kHandle = 1;

 private:
  THidNotifyHandler FHandler;
  std::deque<TUSBBufferOut> FPending;
};

constexpr double kRunSeconds = 2.0;

template <typename Step>
double CommandsPerSecond(Step&& step) {
  for (int i = 0; i < 2000; ++i) step(i);  // warm-up
  const TStopwatch stopwatch;
  long count = 0;
  while (true) {
    for (int i = 0; i < 1000; ++i) step(int(count++));
    const double seconds = double(stopwatch.ElapsedMicroseconds()) / 1e6;
    if (seconds >= kRunSeconds) return double(count) / seconds;
  }
}

// The same loop over the device socket, against digin-sim in a second process answering at
// once: what the socket transport costs. 0 when digin-sim cannot be started.
double SocketCommandsPerSecond(long& failures) {
  test::THarnessOptions options;
  options.Timeouts = TUsbTimeouts{};  // the link's own
  test::TSimHarness rig(false);
  if (!rig.Start(test::TSimBackend::Socket, {{}}, options)) {
    std::printf("socket: %s\n", rig.Error().c_str());
    ++failures;
    return 0;
  }
  TOperandArray data(kProgramBlockSize);
  std::string text;
  return CommandsPerSecond([&](int i) {
    if (!UsbReadMemory(true, std::uint32_t(i) % 0x70000, kProgramBlockSize, data, text)) ++failures;
  });
}

}  // namespace

int main() {
  BindMainThread();
  TInstantDevice device;
  long failures = 0;
  TOperandArray data(kProgramBlockSize);

  // Directly: the same write and read, with no framing, thread or queue in between.
  const double direct = CommandsPerSecond([&](int i) {
    TUSBBufferOut report{};
    report[kReportCode] = dcReadMemory;
    report[kMemoryAddress] = std::uint8_t(i);
    report[kMemoryCount] = kProgramBlockSize;
    device.Write(TInstantDevice::kHandle, report.data());
    TUSBBufferOut answer;
    if (!device.Read(TInstantDevice::kHandle, answer.data())) ++failures;
    std::memcpy(data.data(), answer.data() + kAnswerReadData, kProgramBlockSize);
  });

  double stack = 0;
  {
    TDriverUnit unit;
    TKorvelUSBDriver driver(device);
    SetUsbDelay(0);
    device.NotifyPlugged();
    PumpUntil([&] { return driver.DeviceAttached(); }, 2000);
    std::string text;
    stack = CommandsPerSecond([&](int i) {
      if (!UsbReadMemory(false, std::uint32_t(i), kProgramBlockSize, data, text)) ++failures;
    });
  }
  ClearMainThreadQueue();
  const double socket = SocketCommandsPerSecond(failures);

  std::printf("commands through the stack and direct, %g s each, %ld failures\n", kRunSeconds,
              failures);
  std::printf("stack_commands_per_s: %.0f\n", stack);
  std::printf("direct_commands_per_s: %.0f\n", direct);
  std::printf("overhead_us_per_command: %.2f\n", 1e6 / stack - 1e6 / direct);
  std::printf("socket_commands_per_s: %.0f\n", socket);
  return failures == 0 ? 0 : 1;
}
