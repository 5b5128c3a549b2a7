// Registers with a HID library and records each notification with what the library
// answered right then, so that a test sees the library in step with its notifications.
#pragma once

#include <cstdint>
#include <vector>

#include "driver/USBDriverTypes.h"
#include "platform/HidLibrary.h"
#include "platform/MainThread.h"

namespace digin::test {

// A notification as the handler saw it, with what the library answered right then.
struct TSeen {
  std::uint32_t Kind;
  int Available;
  THidHandle Handle;
};

struct THidRecorder {
  THidLibrary& Library;
  std::vector<TSeen> Seen;
  explicit THidRecorder(THidLibrary& library) : Library(library) {
    Library.Connect([this](std::uint32_t, std::uint32_t kind, THidHandle) {
      Seen.push_back({kind, Library.IsAvailable(kDiginVendorId, kDiginProductId),
                      Library.GetHandle(kDiginVendorId, kDiginProductId)});
    });
  }
  ~THidRecorder() { Library.Disconnect(); }
  THidRecorder(const THidRecorder&) = delete;
  THidRecorder& operator=(const THidRecorder&) = delete;

  bool WaitFor(std::size_t count) {
    return PumpUntil([&] { return Seen.size() >= count; }, 3000);
  }
};

}  // namespace digin::test
