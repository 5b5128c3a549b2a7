// The host's hidraw devices as the hidapi backend sees them through THidapiSystem, played
// by a test: modules come, go and enumerate anew under the same node, reads and writes fail
// on demand, and a udev monitor (or none) tells of changes. The test (main thread) and the
// backend's threads share it under one lock.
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
      FHost->FOpened.push_back(std::make_shared<TOpened>(TOpened{path}));
      return std::make_unique<TDevice>(FHost, FHost->FOpened.back());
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
  };
  class TDevice : public THidapiOpenDevice {
   public:
    TDevice(std::shared_ptr<TFakeHidraw> host, std::shared_ptr<TOpened> opened)
        : FHost(std::move(host)), FOpened(std::move(opened)) {}
    int Read(std::uint8_t*, std::size_t, int timeoutMsec) override {
      std::unique_lock<std::mutex> lock(FHost->FLock);
      FHost->FChanged.wait_for(lock, std::chrono::milliseconds(timeoutMsec),
                               [&] { return FOpened->FailReads; });
      return FOpened->FailReads ? -1 : 0;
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

  template <typename F>
  void Change(const std::string& path, F change) {
    {
      std::lock_guard<std::mutex> lock(FLock);
      for (auto it = FOpened.rbegin(); it != FOpened.rend(); ++it) {
        if ((*it)->Path == path) {
          change(**it);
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
  TUniqueFd FMonitor;  // eventfd standing in for the udev monitor's socket
};

}  // namespace digin::test
