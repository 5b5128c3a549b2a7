#include "driver/DeviceCommands.h"

#include <array>

#include "driver/CommandFraming.h"
#include "driver/DriverUnit.h"
#include "platform/MainThread.h"

namespace digin {
namespace {

std::uint64_t AttachCount() {
  const TDriverUnit* unit = DriverUnit();
  return unit ? unit->AttachCount : 0;
}

// The module restarts on these commands and does not answer: send, wait while pumping (the
// link sees it go and come back meanwhile), then judge by the attached flag.
bool RunModeCommand(TDeviceCommands code, std::span<const std::uint8_t> operands,
                    std::uint32_t waitMsec, std::string& ResultStr) {
  TScopedCommand command(code, ResultStr);
  if (!command.Begun()) return false;
  const TUsbTimeouts& timeouts = UsbTimeouts();
  const std::uint64_t attaches = AttachCount();
  command.Send(operands, timeouts.ModeCommandMsec);
  if (timeouts.ModeWaitEndsOnReattach) {
    PumpUntil([&] { return AttachCount() != attaches && CommandDeviceAttached(); }, waitMsec);
  } else {
    PumpFor(waitMsec);
  }
  const bool result = CommandDeviceAttached();
  command.SetSucceeded(result);
  ResultStr = result ? command.LinkResultStr() : std::string(kTextTimeout);
  return result;
}

}  // namespace

bool UsbDeviceInfo(std::string& ResultStr) {
  return RunCommand(dcDeviceInfo, {}, UsbTimeouts().DeviceInfoMsec, ResultStr);
}

bool UsbSwitchToBootloader(std::string& ResultStr) {
  return RunModeCommand(dcSwitchToBootloader, {}, UsbTimeouts().SwitchToBootloaderWaitMsec,
                        ResultStr);
}

bool UsbResetDevice(bool StartApplication, std::string& ResultStr) {
  const std::array<std::uint8_t, 1> operands{std::uint8_t(StartApplication ? 1 : 0)};
  return RunModeCommand(dcResetDevice, operands, UsbTimeouts().ResetDeviceWaitMsec, ResultStr);
}

}  // namespace digin
