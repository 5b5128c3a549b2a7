#include "hid/HidapiSystem.h"

#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <libudev.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/Text.h"
#include "platform/UniqueFd.h"

namespace digin {
namespace {

std::string WideToUtf8(const wchar_t* text) {
  std::u32string chars;
  for (; text != nullptr && *text != 0; ++text) chars.push_back(static_cast<char32_t>(*text));
  return EncodeUtf8(chars);
}

// What tells this enumeration of the device from the one before under the same node: the
// sysfs path of the hidraw device (it holds the HID core's sequence number, new on every
// enumeration) and the node's inode (devtmpfs makes a new node). Neither the node's name,
// its device number nor udev's sysnum will do: the kernel reuses the hidraw minor. The
// node's ctime would change when udev or logind set its permissions. Empty when the node is
// gone already.
std::string DeviceInstance(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return {};
  const std::string link = "/sys/dev/char/" + std::to_string(major(st.st_rdev)) + ":" +
                           std::to_string(minor(st.st_rdev));
  char sysPath[PATH_MAX];
  std::string instance = ::realpath(link.c_str(), sysPath) ? sysPath : link;
  return instance + " inode " + std::to_string(st.st_ino);
}

// hidapi's handle for writing and, beside it, the node opened once more for reading: hidraw
// gives every open file its own copy of each report, so all input is read from that one
// descriptor (the main thread polls it in its waits) and hidapi's own copies are never read
// (its queue fills and drops, which hidraw does silently). hidraw hands one report per
// read, without the report ID of a device without numbered reports, as hid_read does.
class TRealHidapiOpenDevice : public THidapiOpenDevice {
 public:
  TRealHidapiOpenDevice(hid_device* device, TUniqueFd input)
      : FDevice(device), FInput(std::move(input)) {}
  ~TRealHidapiOpenDevice() override { hid_close(FDevice); }
  TRealHidapiOpenDevice(const TRealHidapiOpenDevice&) = delete;
  TRealHidapiOpenDevice& operator=(const TRealHidapiOpenDevice&) = delete;

  int InputFd() const override { return FInput.Get(); }
  int ReadNow(std::uint8_t* data, std::size_t size) override {
    const ssize_t n = ::read(FInput.Get(), data, size);
    if (n >= 0) return static_cast<int>(n);
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
  }
  // hidapi passes a signal's EINTR on as a failure; the backend would take the module
  // for gone, so it is "nothing yet" here, and a write is tried again.
  int Read(std::uint8_t* data, std::size_t size, int timeoutMsec) override {
    errno = 0;
    const int n = hid_read_timeout(FDevice, data, size, timeoutMsec);
    return n < 0 && errno == EINTR ? 0 : n;
  }
  int Write(const std::uint8_t* data, std::size_t size) override {
    for (;;) {
      errno = 0;
      const int n = hid_write(FDevice, data, size);
      if (n >= 0 || errno != EINTR) return n;
    }
  }

 private:
  hid_device* FDevice;
  TUniqueFd FInput;  // -1: input comes through hid_read
};

struct TUdevUnref {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
};

class TRealHidapiSystem : public THidapiSystem {
 public:
  // Made on the thread that creates the library, used on its monitor thread afterwards.
  TRealHidapiSystem() : FUdev(udev_new()) {
    if (!FUdev) return;
    FMonitor.reset(udev_monitor_new_from_netlink(FUdev.get(), "udev"));
    if (FMonitor &&
        (udev_monitor_filter_add_match_subsystem_devtype(FMonitor.get(), "hidraw", nullptr) < 0 ||
         udev_monitor_enable_receiving(FMonitor.get()) < 0)) {
      FMonitor.reset();
    }
  }

  std::vector<THidapiEntry> Enumerate(std::uint16_t vendorId, std::uint16_t productId) override {
    std::vector<THidapiEntry> entries;
    hid_device_info* list = hid_enumerate(vendorId, productId);
    for (hid_device_info* info = list; info != nullptr; info = info->next) {
      if (info->path == nullptr) continue;
      entries.push_back(THidapiEntry{
          info->path, DeviceInstance(info->path),
          THidDeviceIdentity{info->vendor_id, info->product_id, WideToUtf8(info->product_string),
                             WideToUtf8(info->serial_number)}});
    }
    hid_free_enumeration(list);
    return entries;
  }

  std::unique_ptr<THidapiOpenDevice> Open(const std::string& path) override {
    // Ours first: from hidapi's open on, every report it could see is in ours too.
    TUniqueFd input(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
    hid_device* device = hid_open_path(path.c_str());
    if (device == nullptr) {
      const int why = errno;  // the reason the backend reports, not our close's
      input.Reset();
      errno = why;
      return nullptr;
    }
    return std::make_unique<TRealHidapiOpenDevice>(device, std::move(input));
  }

  int MonitorFd() override { return FMonitor ? udev_monitor_get_fd(FMonitor.get()) : -1; }

  void TakeMonitorEvent() override {
    if (!FMonitor) return;
    if (udev_device* device = udev_monitor_receive_device(FMonitor.get())) {
      udev_device_unref(device);
    }
  }

 private:
  std::unique_ptr<udev, TUdevUnref> FUdev;
  std::unique_ptr<udev_monitor, TUdevUnref> FMonitor;  // after FUdev: goes first
};

}  // namespace

std::unique_ptr<THidapiSystem> MakeHidapiSystem(std::string& error) {
  if (hid_init() != 0) {
    error = "hidapi could not start";
    return nullptr;
  }
  return std::make_unique<TRealHidapiSystem>();
}

}  // namespace digin
