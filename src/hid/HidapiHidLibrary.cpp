#include "hid/HidapiHidLibrary.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "hid/ReadHandOver.h"
#include "platform/Diagnostics.h"
#include "platform/Documents.h"
#include "platform/MainThread.h"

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

// One open module: its device and the thread that reads its input reports while the main
// thread does not. With an input descriptor the first write hands the reading to the main
// thread, whose pumping waits poll and read it (THidapiMainReader); the reader thread takes
// it back once no wait has looked at it for MainThreadIdle. Without one, the reader thread
// reads through hidapi alone. One thread at a time reads, under the read lock, and posts
// what it read before it lets go, so the reports stay in order. hidraw reads the 64 data
// bytes without the report ID, which goes in front as byte 0. A failed read or write is the
// module's removal: `onFailure` wakes the monitor, whose next rescan reports it.
class THidapiDevice {
 public:
  THidapiDevice(std::unique_ptr<THidapiOpenDevice> device, THidHandle handle,
                std::weak_ptr<THidDeviceTable> table, const THidapiSettings& settings,
                std::function<void()> onFailure)
      : FDevice(std::move(device)),
        FHandle(handle),
        FTable(std::move(table)),
        FIdle(settings.MainThreadIdle),
        FOnFailure(std::move(onFailure)) {
    if (FDevice->InputFd() >= 0) FReaderWake.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (FReaderWake.Valid()) {
      FReader = std::thread([this] { ReadInput(); });
    } else {
      FReader = std::thread([this, poll = settings.ReadPollMsec] { ReadThroughHidapi(poll); });
    }
  }
  ~THidapiDevice() {
    FStop.store(true);
    WakeReader();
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

  // ---- The main thread's side, for THidapiMainReader ----
  int InputFd() const { return FDevice->InputFd(); }
  // Before a write: takes the reading over; false when the main thread cannot read this
  // device or has it already.
  bool Claim() {
    if (!FReaderWake.Valid()) return false;
    {
      std::lock_guard<std::mutex> lock(FReadLock);
      if (Failed() || !FHandOver.Claim(TReadClock::now())) return false;
    }
    WakeReader();  // so that it stops polling the device
    return true;
  }
  TReadHandOver::TLook Look(TReadClock::time_point now, bool sleeping) {
    std::lock_guard<std::mutex> lock(FReadLock);
    return FHandOver.Look(now, sleeping);
  }
  // After a look that polled it, with what the poll found.
  void Looked(TReadClock::time_point now, short revents) {
    std::lock_guard<std::mutex> lock(FReadLock);
    if (!FHandOver.Looked(now)) return;
    const TDrain drained = revents == 0 ? drEmpty : DrainLocked();
    if (drained == drEmpty) FHandOver.MainFoundEmpty = now;
    if (drained == drFailed) FHandOver.MainReads = false;  // nobody reads it any more
  }

 private:
  enum TDrain { drEmpty, drMore, drFailed };
  // The most reports one read takes before the others get a turn: hidraw's queue of a file.
  static constexpr int kMaxReportsARead = 64;

  // Reads what is there and posts it, under the read lock.
  TDrain DrainLocked() {
    THidReportBytes report{};
    for (int i = 0; i < kMaxReportsARead; ++i) {
      const int n = FDevice->ReadNow(report.data() + 1, report.size() - 1);
      if (n < 0) {
        Fail();
        return drFailed;
      }
      if (n == 0) return drEmpty;
      Post(report, n);
    }
    return drMore;
  }
  void Post(THidReportBytes& report, int n) {
    report[0] = 0;
    std::fill(report.begin() + 1 + n, report.end(), 0);
    PostReportToHidTable(FTable, FHandle, report.data());
  }

  // The reader thread with an input descriptor: polls it while the main thread does not,
  // takes it back when the main thread has left it alone long enough.
  void ReadInput() {
    const int inputFd = FDevice->InputFd();
    while (!FStop.load()) {
      int timeout;
      bool mine;
      {
        std::lock_guard<std::mutex> lock(FReadLock);
        const auto now = TReadClock::now();
        timeout = PollTimeout(now, FHandOver.TakeBackDue(now, FIdle));
        mine = !FHandOver.MainReads && !Failed();
      }
      pollfd fds[2] = {{FReaderWake.Get(), POLLIN, 0}, {mine ? inputFd : -1, POLLIN, 0}};
      if (::poll(fds, 2, timeout) < 0) {
        if (errno == EINTR) continue;
        ReportDiagnostic(std::string("HID: poll: ") + std::strerror(errno));
        Fail();
        break;
      }
      if (fds[0].revents != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(FReaderWake.Get(), &count, sizeof count);
      }
      if (fds[1].revents == 0 || FStop.load()) continue;
      std::lock_guard<std::mutex> lock(FReadLock);
      if (!FHandOver.MainReads && !Failed()) DrainLocked();
    }
  }

  // The reader thread where the node could not be opened a second time.
  void ReadThroughHidapi(int pollMsec) {
    THidReportBytes report{};
    while (!FStop.load()) {
      const int n = FDevice->Read(report.data() + 1, report.size() - 1, pollMsec);
      if (n < 0) {
        Fail();
        break;
      }
      if (n > 0) Post(report, n);
    }
  }

  void WakeReader() {
    if (!FReaderWake.Valid()) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(FReaderWake.Get(), &one, sizeof one);
  }
  void Fail() {
    if (!FFailed.exchange(true)) FOnFailure();
  }

  std::unique_ptr<THidapiOpenDevice> FDevice;
  const THidHandle FHandle;
  const std::weak_ptr<THidDeviceTable> FTable;
  const std::chrono::milliseconds FIdle;
  std::function<void()> FOnFailure;
  std::atomic<bool> FStop{false};
  std::atomic<bool> FFailed{false};
  std::mutex FWriteMutex;
  std::mutex FReadLock;
  TReadHandOver FHandOver;  // the read lock's
  TUniqueFd FReaderWake;    // eventfd: stop, or the main thread has taken the device
  std::thread FReader;      // last: it uses the fields above
};

// The main thread's side: the devices it writes to, read inside its pumping waits. It holds
// them weakly: a device the monitor closes drops out at the next look.
class THidapiMainReader : public TPumpSource {
 public:
  // Main thread, before each write to the device.
  void Claim(const std::shared_ptr<THidapiDevice>& device) {
    if (!device->Claim()) return;
    if (std::none_of(FClaimed.begin(), FClaimed.end(),
                     [&](const std::weak_ptr<THidapiDevice>& w) { return w.lock() == device; })) {
      FClaimed.push_back(device);
    }
    if (!FRegistered) AddPumpSource(*this);
    FRegistered = true;
  }

  void AddPollFds(std::vector<pollfd>& fds, bool sleeping) override {
    FPolled.clear();
    const auto now = TReadClock::now();
    std::erase_if(FClaimed, [&](const std::weak_ptr<THidapiDevice>& weak) {
      const std::shared_ptr<THidapiDevice> device = weak.lock();
      if (!device) return true;
      const TReadHandOver::TLook look = device->Look(now, sleeping);
      if (look == TReadHandOver::lkPoll) {
        fds.push_back({device->InputFd(), POLLIN, 0});
        FPolled.push_back(device);
      }
      return look == TReadHandOver::lkTakenBack;
    });
  }

  void Polled(const pollfd* fds, std::size_t count) override {
    const auto now = TReadClock::now();
    for (std::size_t i = 0; i < count && i < FPolled.size(); ++i) {
      FPolled[i]->Looked(now, fds[i].revents);
    }
    FPolled.clear();
  }

  // Main thread, before the library goes.
  void Stop() {
    if (FRegistered) RemovePumpSource(*this);
    FRegistered = false;
  }

 private:
  std::vector<std::weak_ptr<THidapiDevice>> FClaimed;   // main thread
  std::vector<std::shared_ptr<THidapiDevice>> FPolled;  // of the look in progress
  bool FRegistered = false;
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
    : FSystem(std::move(system)),
      FSettings(settings),
      FMainReader(std::make_shared<THidapiMainReader>()),
      FWake(std::move(wake)) {
  // The first scan here, on the main thread before the monitor runs: a list of modules
  // made right after creation shows the modules present.
  for (const TTableChange& change : Rescan()) change(*FTable);
  FThread = std::thread([this] { Monitor(); });
}

THidapiHidLibrary::~THidapiHidLibrary() {
  FMainReader->Stop();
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
    auto opened = std::make_shared<THidapiDevice>(std::move(device), handle, FTable, FSettings,
                                                  [this] { Wake(); });
    FOpen[entry.Path] = TOpenDevice{opened, handle, entry.Instance};
    std::weak_ptr<THidapiDevice> weak = opened;
    std::weak_ptr<THidapiMainReader> reader = FMainReader;
    THidReportWriter writer = [weak, reader](const std::uint8_t* report) {
      auto d = weak.lock();
      if (!d) return false;
      // Its answer is read by the main thread's wait that follows.
      if (auto r = reader.lock()) r->Claim(d);
      return d->Write(report);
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
