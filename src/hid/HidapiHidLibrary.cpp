#include "hid/HidapiHidLibrary.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/Diagnostics.h"
#include "platform/Documents.h"

namespace digin {

namespace {

// The hidraw node locked for this process: hidraw itself lets every process open a node, so
// two programs that each take the node's flock never both talk to one module. A node that
// cannot be opened here is no one's to lock (hidapi opens it on its own terms); only a lock
// held elsewhere refuses.
bool LockNode(const std::string& path, TUniqueFd& node) {
  node.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!node.Valid()) return true;
  while (::flock(node.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    node.Reset();
    return errno != EWOULDBLOCK;
  }
  return true;
}

}  // namespace

// One open module: its device and the thread that reads its input reports. hidraw reads
// the 64 data bytes without the report ID, which goes in front as byte 0. A failed read or
// write is the module's removal: `onFailure` wakes the monitor, whose next rescan reports it.
class THidapiDevice {
 public:
  THidapiDevice(std::unique_ptr<THidapiOpenDevice> device, THidHandle handle,
                std::weak_ptr<THidDeviceTable> table, int readPollMsec,
                std::function<void()> onFailure)
      : FDevice(std::move(device)), FOnFailure(std::move(onFailure)) {
    FReader = std::thread([this, handle, table, readPollMsec] {
      THidReportBytes report{};
      while (!FStop.load()) {
        const int n = FDevice->Read(report.data() + 1, report.size() - 1, readPollMsec);
        if (n < 0) {
          Fail();
          break;
        }
        if (n == 0) continue;
        report[0] = 0;
        std::fill(report.begin() + 1 + n, report.end(), 0);
        PostToHidTable(table,
                       [handle, report](THidDeviceTable& t) { t.Deliver(handle, report.data()); });
      }
    });
  }
  ~THidapiDevice() {
    FStop.store(true);
    FReader.join();
  }
  THidapiDevice(const THidapiDevice&) = delete;
  THidapiDevice& operator=(const THidapiDevice&) = delete;

  bool Write(const std::uint8_t* report) {
    std::lock_guard<std::mutex> lock(FWriteMutex);
    if (Failed()) return false;
    if (FDevice->Write(report, kHidReportSize) == static_cast<int>(kHidReportSize)) return true;
    Fail();
    return false;
  }
  bool Failed() const { return FFailed.load(); }

 private:
  void Fail() {
    if (!FFailed.exchange(true)) FOnFailure();
  }

  std::unique_ptr<THidapiOpenDevice> FDevice;
  std::function<void()> FOnFailure;
  std::atomic<bool> FStop{false};
  std::atomic<bool> FFailed{false};
  std::mutex FWriteMutex;
  std::thread FReader;  // last: it uses the fields above
};

std::unique_ptr<THidapiHidLibrary> THidapiHidLibrary::Create(std::string& error,
                                                             std::uint16_t vendorId,
                                                             std::uint16_t productId) {
  auto system = MakeHidapiSystem(error);
  if (!system) return nullptr;
  THidapiSettings settings;
  settings.VendorId = vendorId;
  settings.ProductId = productId;
  return Create(std::move(system), settings, error);
}

std::unique_ptr<THidapiHidLibrary> THidapiHidLibrary::Create(std::unique_ptr<THidapiSystem> system,
                                                             const THidapiSettings& settings,
                                                             std::string& error) {
  TUniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.Valid()) {
    error = std::string("eventfd: ") + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<THidapiHidLibrary>(
      new THidapiHidLibrary(std::move(system), settings, std::move(wake)));
}

THidapiHidLibrary::THidapiHidLibrary(std::unique_ptr<THidapiSystem> system,
                                     const THidapiSettings& settings, TUniqueFd wake)
    : FSystem(std::move(system)), FSettings(settings), FWake(std::move(wake)) {
  // The first scan here, on the main thread before the monitor runs: a list of modules
  // made right after creation shows the modules present.
  for (const TTableChange& change : Rescan()) change(*FTable);
  FThread = std::thread([this] { Monitor(); });
}

THidapiHidLibrary::~THidapiHidLibrary() {
  FStopping.store(true);
  Wake();
  FThread.join();
}

void THidapiHidLibrary::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(FWake.Get(), &one, sizeof one);
}

void THidapiHidLibrary::Monitor() {
  const int monitorFd = FSystem->MonitorFd();
  if (monitorFd < 0) {
    ReportDiagnostic("HID: no udev monitor, looking for devices every " +
                     std::to_string(FSettings.RescanPollMsec) + " ms");
  }
  const std::weak_ptr<THidDeviceTable> table = FTable;
  for (;;) {
    pollfd fds[2] = {{FWake.Get(), POLLIN, 0}, {monitorFd, POLLIN, 0}};
    const int ready =
        ::poll(fds, monitorFd >= 0 ? 2 : 1, monitorFd >= 0 ? -1 : FSettings.RescanPollMsec);
    if (ready < 0 && errno != EINTR) break;
    if (FStopping.load()) break;
    if (fds[0].revents & POLLIN) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = ::read(FWake.Get(), &count, sizeof count);
    }
    if (monitorFd >= 0 && (fds[1].revents & POLLIN)) FSystem->TakeMonitorEvent();
    for (TTableChange& change : Rescan()) PostToHidTable(table, std::move(change));
  }
  // Close every device; the table goes with the library, no removal is reported.
  FOpen.clear();
}

std::vector<THidapiHidLibrary::TTableChange> THidapiHidLibrary::Rescan() {
  std::vector<TTableChange> changes;
  auto remove = [&](std::map<std::string, TOpenDevice>::iterator open) {
    const THidHandle handle = open->second.Handle;
    changes.push_back([handle](THidDeviceTable& t) { t.Remove(handle); });
    return FOpen.erase(open);
  };
  // A device whose read or write failed is gone, whatever the enumeration says; when it is
  // still listed, it arrives anew below.
  for (auto it = FOpen.begin(); it != FOpen.end();) {
    it = it->second.Device->Failed() ? remove(it) : std::next(it);
  }

  std::set<std::string> present;
  for (THidapiEntry& entry : FSystem->Enumerate(FSettings.VendorId, FSettings.ProductId)) {
    present.insert(entry.Path);
    auto open = FOpen.find(entry.Path);
    if (open != FOpen.end()) {
      if (open->second.Instance == entry.Instance) continue;
      // The module enumerated anew under the same node between two scans (a restart into
      // its bootloader): the old one's removal, then the new one's arrival.
      remove(open);
    }
    errno = 0;
    std::unique_ptr<THidapiOpenDevice> device = FSystem->Open(entry.Path);
    if (!device) {
      const int why = errno;
      FUnopenableWhy[entry.Path] = why == EACCES || why == EPERM ? "permission denied"
                                   : why != 0                    ? std::strerror(why)
                                                                 : "cannot be opened";
      // Once for each enumeration of the device, not at every poll.
      auto [known, added] = FUnopenable.try_emplace(entry.Path, entry.Instance);
      if (added || known->second != entry.Instance) {
        known->second = entry.Instance;
        ReportDiagnostic("HID: cannot open " + entry.Path + " (see " + DocumentPath("udev.md") +
                         " for the access rule)");
      }
      continue;
    }
    FUnopenable.erase(entry.Path);
    FUnopenableWhy.erase(entry.Path);
    {
      const std::lock_guard lock(FClaimLock);
      FNodes[entry.Identity.SerialNumber] = entry.Path;
      const auto claim = FClaims.find(entry.Identity.SerialNumber);
      if (claim != FClaims.end() && claim->second.Path != entry.Path) {
        claim->second.Path = entry.Path;
        if (!LockNode(entry.Path, claim->second.Node))
          ReportDiagnostic("HID: " + entry.Path + " is locked by another process");
      }
    }
    const THidHandle handle = ++FNextHandle;
    auto opened = std::make_shared<THidapiDevice>(std::move(device), handle, FTable,
                                                  FSettings.ReadPollMsec, [this] { Wake(); });
    FOpen[entry.Path] = TOpenDevice{opened, handle, entry.Instance};
    std::weak_ptr<THidapiDevice> weak = opened;
    THidReportWriter writer = [weak](const std::uint8_t* report) {
      auto d = weak.lock();
      return d && d->Write(report);
    };
    changes.push_back([handle, identity = std::move(entry.Identity), writer = std::move(writer)](
                          THidDeviceTable& t) { t.Add(handle, identity, writer); });
  }

  for (auto it = FOpen.begin(); it != FOpen.end();) {
    it = present.count(it->first) ? std::next(it) : remove(it);
  }
  for (auto it = FUnopenable.begin(); it != FUnopenable.end();) {
    it = present.count(it->first) ? std::next(it) : FUnopenable.erase(it);
  }
  std::vector<std::string> unopenable;
  for (const auto& [path, instance] : FUnopenable)
    unopenable.push_back(path + ": " + FUnopenableWhy[path]);
  const std::lock_guard lock(FUnopenableLock);
  FUnopenableNow = std::move(unopenable);
  return changes;
}

std::vector<std::string> THidapiHidLibrary::UnopenableDevices() const {
  const std::lock_guard lock(FUnopenableLock);
  return FUnopenableNow;
}

std::string THidapiHidLibrary::ClaimDevice(const std::string& serialNumber) {
  const std::lock_guard lock(FClaimLock);
  if (FClaims.count(serialNumber)) return {};
  // A device not seen yet is locked by the monitor once it shows itself.
  const auto node = FNodes.find(serialNumber);
  TClaim claim{node == FNodes.end() ? std::string() : node->second, {}};
  if (!claim.Path.empty() && !LockNode(claim.Path, claim.Node))
    return claim.Path + " is locked by another process";
  FClaims[serialNumber] = std::move(claim);
  return {};
}

void THidapiHidLibrary::ReleaseDevice(const std::string& serialNumber) {
  const std::lock_guard lock(FClaimLock);
  FClaims.erase(serialNumber);
}

}  // namespace digin
