// The HID library over a Unix domain socket: the tool plays the USB host port, and any
// program that speaks the device socket framing (HidSocketFrame.h, docs/device-socket.md)
// plays a device. A device plugs in by connecting and unplugs by closing or dying.
// An I/O thread takes connections and reads the devices that nobody waits for; a connection
// the tool writes to is read by the main thread itself while it waits (MainThread.h's pump
// sources), and goes back to the I/O thread once the main thread has left it alone a while.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "hid/ReadHandOver.h"
#include "platform/HidDeviceTable.h"
#include "platform/HidSocketPath.h"
#include "platform/UniqueFd.h"

namespace digin {

// What the listener puts up with from the programs on its socket: anything may connect, so
// none of them may hold it or the other devices up.
struct TSocketHidLimits {
  // Connections at once: digin-sim's 16 modules of --modules, four times over. One more is
  // closed at once.
  std::size_t MaxConnections = 64;
  // A connection whose identity frame has not come by then is dropped.
  std::chrono::milliseconds IdentityDeadline{5000};
  // When accept fails for want of file descriptors, the connection stays queued and the
  // socket stays readable: the listener rests this long instead of trying again at once.
  std::chrono::milliseconds AcceptPause{200};
  // Takes one connection from the listening socket like accept4 (a non-blocking,
  // close-on-exec fd, or -1 with errno); null: accept4 itself. Tests make it fail.
  std::function<int(int listener)> Accept;
  // A connection the main thread reads goes back to the I/O thread when no pumping wait has
  // looked at it for this long (a window that idles, a program that stopped sending).
  std::chrono::milliseconds MainThreadIdle{100};
};

class TSocketConnection;
class TSocketMainReader;

class TSocketHidLibrary : public TTableHidLibrary {
 public:
  // Listens on `path` (replacing a stale socket left there); null with the reason in
  // `error` when it cannot. Only processes of the same user (or root) may plug in.
  static std::unique_ptr<TSocketHidLibrary> Create(const std::string& path, std::string& error,
                                                   TSocketHidLimits limits = {});
  ~TSocketHidLibrary() override;

  const std::string& Path() const { return FPath; }
  // The modules of this socket (HidSocketLockScope).
  std::optional<std::string> ModuleLockScope() const override;

 private:
  friend class TSocketMainReader;
  TSocketHidLibrary(std::string path, TUniqueFd listener, TUniqueFd wake, TSocketHidLimits limits);
  void Run();
  void WakeIoThread();
  // Feeds bytes read from the connection to its frame reader and hands every complete frame
  // on (identity: the table's new device; input: its delivery). Under the connection's read
  // lock, on whichever thread reads it; false with the reason in `error` when malformed.
  // I/O thread: reads what has come on a connection the main thread reads, and marks it
  // failed when it has ended.
  void CatchUp(TSocketConnection& connection);
  bool TakeFrames(TSocketConnection& connection, const std::uint8_t* data, std::size_t size,
                  std::string& error);

  std::string FPath;
  TUniqueFd FListener;
  TUniqueFd FWake;  // eventfd: the I/O thread looks at its connections again, or stops
  std::atomic<bool> FStopping{false};
  const TSocketHidLimits FLimits;
  std::atomic<THidHandle> FNextHandle{0};
  std::shared_ptr<TSocketMainReader> FMainReader;
  std::thread FThread;
};

}  // namespace digin
