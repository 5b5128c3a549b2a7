/*
 * Finds the HID devices with one pair of IDs, moves reports to and from them, and keeps the main
 * thread's device table up to date. A monitor thread scans at its start and after a wake-up, opens
 * what is new and closes what has gone; each open device has a reader thread of its own. These
 * threads post their changes to the table through a weak reference, so a task that runs after the
 * library has gone finds no table. Output reports go the other way, from the table through a
 * writer to the device.
 */
#include "platform/HidapiHidLibrary.h"

#include <hidapi/hidapi.h>
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "platform/Diagnostics.h"
#include "platform/Text.h"

namespace digin {
namespace {

constexpr int kReadPollMsec = 100;     // how soon a reader notices it is to stop
constexpr int kRescanPollMsec = 1000;  // hot-plug by polling where udev cannot tell us

// wchar_t holds a whole code point on Linux, so each one converts alone. A null string gives an
// empty one.
std::string WideToUtf8(const wchar_t* text) {
  std::u32string chars;
  for (; text != nullptr && *text != 0; ++text) chars.push_back(static_cast<char32_t>(*text));
  return EncodeUtf8(chars);
}

}  // namespace

// One open module: its hidapi handle and the thread that reads its input reports. hidraw
// reads the 64 data bytes without the report ID, which goes in front as byte 0.
class THidapiDevice {
 public:
  THidapiDevice(hid_device* device, THidHandle handle, std::weak_ptr<THidDeviceTable> table)
      : FDevice(device) {
    // The thread uses FDevice and FStop from its first moment; it is started in the body, when all
    // members are ready.
    FReader = std::thread([this, handle, table] {
      THidReportBytes report{};
      while (!FStop.load()) {
        const int n =
            hid_read_timeout(FDevice, report.data() + 1, report.size() - 1, kReadPollMsec);
        if (n < 0) break;  // gone: the monitor reports the removal
        if (n == 0) continue;
        report[0] = 0;
        // A short report must not carry bytes of the one before: with n = 10, bytes 11 to 64 are
        // cleared.
        std::fill(report.begin() + 1 + n, report.end(), 0);
        PostToHidTable(table,
                       [handle, report](THidDeviceTable& t) { t.Deliver(handle, report.data()); });
      }
    });
  }
  ~THidapiDevice() {
    FStop.store(true);
    // The reader must be out of hid_read_timeout before the handle is closed, which can take about
    // kReadPollMsec.
    FReader.join();
    hid_close(FDevice);
  }
  THidapiDevice(const THidapiDevice&) = delete;
  THidapiDevice& operator=(const THidapiDevice&) = delete;

  bool Write(const std::uint8_t* report) {
    std::lock_guard<std::mutex> lock(FWriteMutex);
    return hid_write(FDevice, report, kHidReportSize) == static_cast<int>(kHidReportSize);
  }

 private:
  hid_device* FDevice;
  std::atomic<bool> FStop{false};
  std::mutex FWriteMutex;
  std::thread FReader;
};

std::unique_ptr<THidapiHidLibrary> THidapiHidLibrary::Create(std::string& error,
                                                             std::uint16_t vendorId,
                                                             std::uint16_t productId) {
  if (hid_init() != 0) {
    error = "hidapi could not start";
    return nullptr;
  }
  TUniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.Valid()) {
    error = std::string("eventfd: ") + std::strerror(errno);
    return nullptr;
  }
  // The constructor is private, so std::make_unique cannot reach it.
  return std::unique_ptr<THidapiHidLibrary>(
      new THidapiHidLibrary(vendorId, productId, std::move(wake)));
}

THidapiHidLibrary::THidapiHidLibrary(std::uint16_t vendorId, std::uint16_t productId,
                                     TUniqueFd wake)
    : FVendorId(vendorId), FProductId(productId), FWake(std::move(wake)) {
  FThread = std::thread([this] { Monitor(); });
}

THidapiHidLibrary::~THidapiHidLibrary() {
  const std::uint64_t one = 1;
  // Makes the eventfd readable, which ends the monitor's poll; the thread must be joined before
  // the members it uses are destroyed.
  [[maybe_unused]] const ssize_t n = ::write(FWake.Get(), &one, sizeof one);
  FThread.join();
}

void THidapiHidLibrary::Monitor() {
  udev* context = udev_new();
  udev_monitor* monitor = context ? udev_monitor_new_from_netlink(context, "udev") : nullptr;
  if (monitor && (udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
                  udev_monitor_enable_receiving(monitor) < 0)) {
    udev_monitor_unref(monitor);
    monitor = nullptr;
  }
  if (!monitor) ReportDiagnostic("HID: no udev monitor, looking for devices once a second");
  Rescan();
  for (;;) {
    pollfd fds[2] = {{FWake.Get(), POLLIN, 0},
                     {monitor ? udev_monitor_get_fd(monitor) : -1, POLLIN, 0}};
    const int ready = ::poll(fds, monitor ? 2 : 1, monitor ? -1 : kRescanPollMsec);
    // An interrupted poll leaves revents at the 0 set above, so it leads only to one more scan.
    if (ready < 0 && errno != EINTR) break;
    if (fds[0].revents != 0) break;
    if (monitor && (fds[1].revents & POLLIN)) {
      // The event is only taken off the queue, or poll would return at once again; the scan finds
      // out what changed.
      if (udev_device* device = udev_monitor_receive_device(monitor)) udev_device_unref(device);
    }
    Rescan();
  }
  // Close every device; the table goes with the library, no removal is reported.
  FOpen.clear();
  if (monitor) udev_monitor_unref(monitor);
  if (context) udev_unref(context);
}

void THidapiHidLibrary::Rescan() {
  std::weak_ptr<THidDeviceTable> table = FTable;
  std::set<std::string> present;
  hid_device_info* list = hid_enumerate(FVendorId, FProductId);
  for (hid_device_info* info = list; info != nullptr; info = info->next) {
    if (info->path == nullptr) continue;
    const std::string path = info->path;
    present.insert(path);
    if (FOpen.count(path)) continue;
    hid_device* device = hid_open_path(info->path);
    if (device == nullptr) {
      ReportDiagnostic("HID: cannot open " + path + " (see docs/udev.md for the access rule)");
      continue;
    }
    // Counts up from 1, since 0 means no device; a device opened again gets a new handle.
    const THidHandle handle = ++FNextHandle;
    auto opened = std::make_shared<THidapiDevice>(device, handle, table);
    FOpen[path] = TOpenDevice{opened, handle};
    THidDeviceIdentity identity{info->vendor_id, info->product_id, WideToUtf8(info->product_string),
                                WideToUtf8(info->serial_number)};
    // The writer must not keep a closed device open; once the device is gone it answers false.
    std::weak_ptr<THidapiDevice> weak = opened;
    THidReportWriter writer = [weak](const std::uint8_t* report) {
      auto d = weak.lock();
      return d && d->Write(report);
    };
    PostToHidTable(
        table, [handle, identity, writer](THidDeviceTable& t) { t.Add(handle, identity, writer); });
  }
  hid_free_enumeration(list);

  // A device missing from the scan is closed by erasing its entry, which holds the lasting
  // reference to it.
  for (auto it = FOpen.begin(); it != FOpen.end();) {
    if (present.count(it->first)) {
      ++it;
      continue;
    }
    const THidHandle handle = it->second.Handle;
    PostToHidTable(table, [handle](THidDeviceTable& t) { t.Remove(handle); });
    it = FOpen.erase(it);
  }
}

}  // namespace digin
