// The driver unit's program-wide state: the receive buffer, the answer event, what is known
// of the attached module, the inter-command delay, the time-outs and the two delivery threads. Its
// start-up and shut-down are one object's lifetime, so no thread starts during static
// initialisation and each test starts from a fresh unit.
#pragma once

#include <cstdint>
#include <string>

#include "driver/CommandFraming.h"
#include "driver/DeliveryThreads.h"
#include "driver/USBDriverTypes.h"
#include "driver/UsbTimeouts.h"
#include "platform/Event.h"

namespace digin {

// One at a time. Create it on the main thread before the driver facade; destroy it after the
// facade is gone. Everything but the events is touched on the main thread only.
class TDriverUnit {
 public:
  TDriverUnit();
  ~TDriverUnit();
  TDriverUnit(const TDriverUnit&) = delete;
  TDriverUnit& operator=(const TDriverUnit&) = delete;

  TUSBBufferOut ReceiveBuffer{};  // the last input report read
  TEvent ResponseEvent{true};     // set when the command in flight has its answer
  bool Attached = false;
  std::uint64_t AttachCount = 0;  // attaches seen: a restart shows as a new one
  std::string ProductName;
  std::string SerialNumber;
  std::uint32_t UsbDelayMsec = kDefaultUsbDelayMsec;
  TUsbTimeouts Timeouts;
  std::uint64_t FailedCommands = 0;
  TFailedCommand LastFailedCommand;

  TAttachDetachThread AttachDetachThread{SerialNumber};
  TResponseEventThread ResponseEventThread;
};

// The running unit, or none.
TDriverUnit* DriverUnit();

}  // namespace digin
