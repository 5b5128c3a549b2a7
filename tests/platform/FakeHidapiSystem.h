// The host's hidraw devices as the hidapi backend sees them through THidapiSystem, played
// by a test: modules come, go and enumerate anew under the same node, send input reports,
// reads and writes fail on demand, and a udev monitor (or none) tells of changes. Each open
// device has an eventfd beside its queue of input reports, readable while a report waits or
// reads fail, for the backend to poll; without input descriptors (SetInputFds(false)) its
// input comes through hidapi's read alone. It counts which thread read what. The test (main
// thread) and the backend's threads share it under one lock.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hid/HidapiSystem.h"
#include "platform/MainThread.h"
#include "platform/UniqueFd.h"

namespace digin::test {

class TFakeHidraw {
 public:
  explicit TFakeHidraw(bool udevMonitor) {
    if (udevMonitor) FMonitor.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  }

  // ---- The test's side -------------------------------------------------------------
  // A module appears at this node, a new enumeration of it.
  void Plug(const std::string& path, const std::string& serial, bool refuseOpen = false) {
    std::lock_guard<std::mutex> lock(FLock);
    FPresent.push_back({path, ++FNextInstance, serial, refuseOpen});
  }
  void Unplug(const std::string& path) {
    std::lock_guard<std::mutex> lock(FLock);
    std::erase_if(FPresent, [&](const TPresent& p) { return p.Path == path; });
  }
  // The module restarts and comes back under the same node before anyone looks. Its old
  // open device stays quiet: only the enumeration tells.
  void Reenumerate(const std::string& path) {
    std::lock_guard<std::mutex> lock(FLock);
    for (TPresent& p : FPresent) {
      if (p.Path == path) p.Instance = ++FNextInstance;
    }
  }
  void RefuseOpen(const std::string& path, bool refuse) {
    std::lock_guard<std::mutex> lock(FLock);
    for (TPresent& p : FPresent) {
      if (p.Path == path) p.RefuseOpen = refuse;
    }
  }
  // The udev monitor tells of a change (nothing without a monitor).
  void Announce() {
    const std::uint64_t one = 1;
    if (FMonitor.Valid()) [[maybe_unused]]
      ssize_t n = ::write(FMonitor.Get(), &one, sizeof one);
  }
  // The latest open device of the node fails its reads, or its writes, from now on.
  void FailReads(const std::string& path) {
    Change(path, [](TOpened& o) { o.FailReads = true; });
  }
  void FailWrites(const std::string& path) {
    Change(path, [](TOpened& o) { o.FailWrites = true; });
  }
  // The latest open device of the node has an input report to read.
  void Send(const std::string& path, std::vector<std::uint8_t> data) {
    Change(path, [&](TOpened& o) { o.Input.push_back(std::move(data)); });
  }
  // Whether devices opened from now on have an input descriptor (the second open of the
  // node); without one the backend reads through hidapi.
  void SetInputFds(bool present) {
    std::lock_guard<std::mutex> lock(FLock);
    FInputFds = present;
  }
  // Reads of the node's input, over all its opens, by the main thread and by the others.
  struct TReads {
    std::size_t ReportsOnMain = 0;
    std::size_t ReportsElsewhere = 0;
    std::size_t FailuresOnMain = 0;  // reads that met the failure
    std::size_t FailuresElsewhere = 0;
  };
  TReads Reads(const std::string& path) const {
    std::lock_guard<std::mutex> lock(FLock);
    return ReadsLocked(path);
  }
  // Waits, without pumping, until `count` reports of the node have been read by anyone.
  bool WaitForReports(const std::string& path, std::size_t count) {
    std::unique_lock<std::mutex> lock(FLock);
    return FChanged.wait_for(lock, std::chrono::seconds(3), [&] {
      const TReads reads = ReadsLocked(path);
      return reads.ReportsOnMain + reads.ReportsElsewhere >= count;
    });
  }
  // Output reports written to the node, over all its opens.
  std::size_t Written(const std::string& path) const {
    std::lock_guard<std::mutex> lock(FLock);
    std::size_t count = 0;
    for (const auto& o : FOpened) count += o->Path == path ? o->Written : 0;
    return count;
  }
  std::size_t Opens(const std::string& path) const {
    std::lock_guard<std::mutex> lock(FLock);
    return std::count_if(FOpened.begin(), FOpened.end(),
                         [&](const auto& o) { return o->Path == path; });
  }
  int Enumerations() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FEnumerations;
  }

  // ---- The backend's side ----------------------------------------------------------
  class TSystem : public THidapiSystem {
   public:
    explicit TSystem(std::shared_ptr<TFakeHidraw> host) : FHost(std::move(host)) {}
    std::vector<THidapiEntry> Enumerate(std::uint16_t vendorId, std::uint16_t productId) override {
      std::vector<THidapiEntry> entries;
      {
        std::lock_guard<std::mutex> lock(FHost->FLock);
        ++FHost->FEnumerations;
        for (const TPresent& p : FHost->FPresent) {
          entries.push_back({p.Path,
                             std::to_string(p.Instance),
                             {vendorId, productId, "Selvaron DIGIN", p.Serial}});
        }
      }
      WakeMainThread();  // a test may wait for a number of rescans
      return entries;
    }
    std::unique_ptr<THidapiOpenDevice> Open(const std::string& path) override {
      std::lock_guard<std::mutex> lock(FHost->FLock);
      const auto it = std::find_if(FHost->FPresent.begin(), FHost->FPresent.end(),
                                   [&](const TPresent& p) { return p.Path == path; });
      if (it == FHost->FPresent.end() || it->RefuseOpen) {
        errno = EACCES;  // as hidraw answers without the access rule
        return nullptr;
      }
      auto opened = std::make_shared<TOpened>();
      opened->Path = path;
      if (FHost->FInputFds) opened->Ready.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
      FHost->FOpened.push_back(opened);
      return std::make_unique<TDevice>(FHost, std::move(opened));
    }
    int MonitorFd() override { return FHost->FMonitor.Get(); }
    void TakeMonitorEvent() override {
      std::uint64_t count = 0;
      [[maybe_unused]] ssize_t n = ::read(FHost->FMonitor.Get(), &count, sizeof count);
    }

   private:
    std::shared_ptr<TFakeHidraw> FHost;
  };

 private:
  struct TPresent {
    std::string Path;
    int Instance = 0;
    std::string Serial;
    bool RefuseOpen = false;
  };
  struct TOpened {
    std::string Path;
    bool FailReads = false;
    bool FailWrites = false;
    std::size_t Written = 0;
    std::deque<std::vector<std::uint8_t>> Input;
    TUniqueFd Ready;  // eventfd, readable while Input has a report or reads fail
    TReads Reads;

    void Signal() {
      const std::uint64_t one = 1;
      if (Ready.Valid()) [[maybe_unused]]
        ssize_t n = ::write(Ready.Get(), &one, sizeof one);
    }
    // One read of the device, under the host's lock.
    int Take(std::uint8_t* data, std::size_t size) {
      const bool main = IsMainThread();
      if (FailReads) {
        ++(main ? Reads.FailuresOnMain : Reads.FailuresElsewhere);
        return -1;
      }
      std::size_t n = 0;
      if (!Input.empty()) {
        n = std::min(size, Input.front().size());
        std::copy_n(Input.front().begin(), n, data);
        Input.pop_front();
        ++(main ? Reads.ReportsOnMain : Reads.ReportsElsewhere);
      }
      if (Input.empty() && Ready.Valid()) {  // nothing more: no longer readable
        std::uint64_t count = 0;
        [[maybe_unused]] ssize_t r = ::read(Ready.Get(), &count, sizeof count);
      }
      return static_cast<int>(n);
    }
  };
  class TDevice : public THidapiOpenDevice {
   public:
    TDevice(std::shared_ptr<TFakeHidraw> host, std::shared_ptr<TOpened> opened)
        : FHost(std::move(host)), FOpened(std::move(opened)) {}
    int InputFd() const override { return FOpened->Ready.Get(); }
    int ReadNow(std::uint8_t* data, std::size_t size) override {
      int n;
      {
        std::lock_guard<std::mutex> lock(FHost->FLock);
        n = FOpened->Take(data, size);
      }
      FHost->FChanged.notify_all();  // a test may wait for the read
      return n;
    }
    int Read(std::uint8_t* data, std::size_t size, int timeoutMsec) override {
      int n;
      {
        std::unique_lock<std::mutex> lock(FHost->FLock);
        FHost->FChanged.wait_for(lock, std::chrono::milliseconds(timeoutMsec),
                                 [&] { return FOpened->FailReads || !FOpened->Input.empty(); });
        n = FOpened->Take(data, size);
      }
      FHost->FChanged.notify_all();
      return n;
    }
    int Write(const std::uint8_t*, std::size_t size) override {
      std::lock_guard<std::mutex> lock(FHost->FLock);
      if (FOpened->FailWrites) return -1;
      ++FOpened->Written;
      return static_cast<int>(size);
    }

   private:
    std::shared_ptr<TFakeHidraw> FHost;
    std::shared_ptr<TOpened> FOpened;
  };

  TReads ReadsLocked(const std::string& path) const {
    TReads sum;
    for (const auto& o : FOpened) {
      if (o->Path != path) continue;
      sum.ReportsOnMain += o->Reads.ReportsOnMain;
      sum.ReportsElsewhere += o->Reads.ReportsElsewhere;
      sum.FailuresOnMain += o->Reads.FailuresOnMain;
      sum.FailuresElsewhere += o->Reads.FailuresElsewhere;
    }
    return sum;
  }

  template <typename F>
  void Change(const std::string& path, F change) {
    {
      std::lock_guard<std::mutex> lock(FLock);
      for (auto it = FOpened.rbegin(); it != FOpened.rend(); ++it) {
        if ((*it)->Path == path) {
          change(**it);
          (*it)->Signal();  // a failure, or input: the backend's poll sees it
          break;
        }
      }
    }
    FChanged.notify_all();
  }

  mutable std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<TPresent> FPresent;  // in enumeration order
  std::vector<std::shared_ptr<TOpened>> FOpened;
  int FNextInstance = 0;
  int FEnumerations = 0;
  bool FInputFds = true;
  TUniqueFd FMonitor;  // eventfd standing in for the udev monitor's socket
};

}  // namespace digin::test
