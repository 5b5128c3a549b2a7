// The HID library interface: the function set and notifications the device link relies on.
// Backends: the in-process simulated module (sim/), a device process over a Unix socket,
// and real hardware through hidapi.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace digin {

using THidHandle = std::uint32_t;  // 0: no device

// The library's notification message and its kinds (the message's wParam).
inline constexpr std::uint32_t kHidNotifyMessage = 0x80C8;  // WM_APP + 200
enum THidNotifyKind : std::uint32_t {
  hnPlugged = 1,    // a device arrived
  hnUnplugged = 2,  // a device went away
  hnChanged = 3,    // the device list changed
  hnDataRead = 4,   // lParam's device has an input report pending
};

inline constexpr std::size_t kHidReportSize = 65;  // report ID 0, then 64 data bytes
inline constexpr std::size_t kHidStringBufferSize = 64;

// Who a device says it is, as it shows itself now (a module's bootloader has a product name
// of its own; its serial number stays).
struct THidDeviceIdentity {
  std::uint16_t VendorId = 0;
  std::uint16_t ProductId = 0;
  std::string ProductName;   // UTF-8
  std::string SerialNumber;  // UTF-8
};

// Receives the library's notifications, always on the main thread: the message
// (kHidNotifyMessage), the kind (wParam) and, for hnDataRead, the device (lParam).
using THidNotifyHandler =
    std::function<void(std::uint32_t message, std::uint32_t wParam, THidHandle lParam)>;

// Every call is made on the main thread. Backends post their notifications to the main
// thread's queue (platform/MainThread.h) and call the registered handler from there.
class THidLibrary {
 public:
  virtual ~THidLibrary() = default;

  // Registers the handler; from then on notifications reach it. Non-zero on success.
  virtual int Connect(THidNotifyHandler handler) = 0;
  // Ends the registration; no notification reaches the handler afterwards.
  virtual void Disconnect() = 0;
  virtual int GetItemCount() = 0;
  // A handle of a device with these IDs, 0 when none is known.
  virtual THidHandle GetHandle(std::uint16_t vendorId, std::uint16_t productId) = 0;
  // Non-zero when a device with these IDs is present.
  virtual int IsAvailable(std::uint16_t vendorId, std::uint16_t productId) = 0;
  // From now on an hnDataRead notification follows every input report of the device.
  virtual void SetReadNotify(THidHandle handle, bool enable) = 0;
  // NUL-terminated single-byte strings of at most `size` bytes (the buffer's size).
  virtual void GetProductName(THidHandle handle, char* buffer, int size) = 0;
  virtual void GetSerialNumber(THidHandle handle, char* buffer, int size) = 0;
  virtual int GetVendorID(THidHandle handle) = 0;
  virtual int GetProductID(THidHandle handle) = 0;
  // Copies the pending input report (report ID first, 65 bytes); non-zero on success.
  virtual int Read(THidHandle handle, std::uint8_t* buffer) = 0;
  // Sends 65 bytes (report ID first) as one output report; non-zero on success.
  virtual int Write(THidHandle handle, const std::uint8_t* buffer) = 0;

  // Several modules on one host (a command line's list and its choice of one module).
  // The devices present with these IDs, in the order they arrived, chosen or not.
  virtual std::vector<THidDeviceIdentity> ListDevices(std::uint16_t vendorId,
                                                      std::uint16_t productId) = 0;
  // Chooses the device with this serial number: from then on GetHandle and IsAvailable
  // answer for it alone (0 while it is absent, whoever else is there), and a device with
  // another serial number that arrives or leaves is only a change of the list (hnChanged),
  // never an arrival or removal; its input reports are not kept. Empty: no choice, the
  // first device with the IDs asked for. Choose before the link registers (Connect).
  virtual void SelectSerialNumber(const std::string& serialNumber) = 0;
  virtual std::string SelectedSerialNumber() const = 0;
  // Devices with the IDs that are present but could not be opened, each "PATH: why" (no
  // access without the udev rule): a module that is there is not "no module".
  virtual std::vector<std::string> UnopenableDevices() const { return {}; }
  // Takes the device with this serial number for this process alone, where the backend can
  // lock it against other processes (hidraw: a flock on its node, taken again when it
  // enumerates anew); empty when taken or when there is nothing to take, else why not. Kept
  // until ReleaseDevice.
  // Whether other processes can reach these modules, and so lock them by their serial number:
  // the scope of the lock's name ("" on real hardware, the device socket's own there), none
  // for modules of this process alone (an in-process simulation).
  virtual std::optional<std::string> ModuleLockScope() const { return std::nullopt; }
  virtual std::string ClaimDevice(const std::string& /*serialNumber*/) { return {}; }
  virtual void ReleaseDevice(const std::string& /*serialNumber*/) {}
};

}  // namespace digin
