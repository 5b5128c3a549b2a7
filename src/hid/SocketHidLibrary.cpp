#include "hid/SocketHidLibrary.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>

#include "hid/ReadHandOver.h"
#include "platform/Diagnostics.h"
#include "platform/HidSocketPeer.h"
#include "platform/MainThread.h"

namespace digin {
namespace {

constexpr std::size_t kReadChunk = 4096;

using TClock = std::chrono::steady_clock;

}  // namespace

// One device connection. The fd lives as long as anyone may still write to it: the
// I/O thread only shuts it down, so a write racing with an unplug never hits a reused fd.
// Its input is read by one thread at a time: the I/O thread, or the main thread from the
// first write until it has left the connection alone a while (TSocketHidLimits::MainThreadIdle).
class TSocketConnection : public std::enable_shared_from_this<TSocketConnection> {
 public:
  explicit TSocketConnection(TUniqueFd fd) : FFd(std::move(fd)) {}
  int Fd() const { return FFd.Get(); }

  bool Send(const THidReportFrame& frame) {
    std::lock_guard<std::mutex> lock(FMutex);
    if (FShut) return false;
    const ssize_t sent = ::send(FFd.Get(), frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent == static_cast<ssize_t>(frame.size())) return true;
    // A partial frame would desynchronise the stream: the device is beyond help.
    if (sent > 0) ShutdownLocked();
    return false;
  }
  void Shutdown() {
    std::lock_guard<std::mutex> lock(FMutex);
    ShutdownLocked();
  }

  // The reading side, all under ReadLock.
  std::mutex ReadLock;
  THidFrameReader Reader;
  THidFrame Frame;                    // the last frame read, its room kept for the next
  std::atomic<THidHandle> Handle{0};  // 0 until its identity frame came
  TReadHandOver HandOver;             // the I/O thread's or the main thread's to read
  bool Failed = false;                // the main thread found it closed or malformed
  std::string Failure;                // why, for the I/O thread's drop ("": closed)

 private:
  // The caller holds FMutex, which is not recursive, so Send must call this and not Shutdown. The
  // shutdown also makes the descriptor readable at end of stream, which is how the I/O thread
  // learns of a failed Send and drops the peer.
  void ShutdownLocked() {
    if (!FShut) ::shutdown(FFd.Get(), SHUT_RDWR);
    FShut = true;
  }
  TUniqueFd FFd;
  std::mutex FMutex;
  bool FShut = false;
};

// The main thread's side: the connections it writes to, read inside its pumping waits. The
// first write to a connection takes it from the I/O thread; the I/O thread takes it back
// once no wait has looked at it for MainThreadIdle.
class TSocketMainReader : public TPumpSource {
 public:
  explicit TSocketMainReader(TSocketHidLibrary& library) : FLibrary(library) {}

  // Main thread, before each write to the connection.
  void Claim(const std::shared_ptr<TSocketConnection>& connection) {
    {
      std::lock_guard<std::mutex> lock(connection->ReadLock);
      if (connection->Failed || !connection->HandOver.Claim(TClock::now())) return;
    }
    if (std::find(FClaimed.begin(), FClaimed.end(), connection) == FClaimed.end()) {
      FClaimed.push_back(connection);
    }
    if (!FRegistered) AddPumpSource(*this);
    FRegistered = true;
    FLibrary.WakeIoThread();  // so that it stops polling the connection
  }

  void AddPollFds(std::vector<pollfd>& fds, bool sleeping) override {
    FPolled.clear();
    const auto now = TClock::now();
    for (auto c = FClaimed.begin(); c != FClaimed.end();) {
      TReadHandOver::TLook look;
      {
        std::lock_guard<std::mutex> lock((*c)->ReadLock);
        look = (*c)->HandOver.Look(now, sleeping);
      }
      if (look == TReadHandOver::lkTakenBack) {  // the erase may free it, so outside its lock
        c = FClaimed.erase(c);
        continue;
      }
      if (look == TReadHandOver::lkPoll) {
        fds.push_back({(*c)->Fd(), POLLIN, 0});
        FPolled.push_back(*c);
      }
      ++c;
    }
  }

  void Polled(const pollfd* fds, std::size_t count) override {
    const auto now = TClock::now();
    bool handBack = false;
    for (std::size_t i = 0; i < count && i < FPolled.size(); ++i) {
      TSocketConnection& c = *FPolled[i];
      std::lock_guard<std::mutex> lock(c.ReadLock);
      if (!c.HandOver.Looked(now)) continue;
      if (fds[i].revents == 0) {
        c.HandOver.MainFoundEmpty = now;
        continue;
      }
      const ssize_t n = ::recv(c.Fd(), FChunk, sizeof FChunk, 0);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      std::string error;
      if (n > 0 && FLibrary.TakeFrames(c, FChunk, static_cast<std::size_t>(n), error)) {
        if (static_cast<std::size_t>(n) < sizeof FChunk) c.HandOver.MainFoundEmpty = now;
        continue;
      }
      // Closed, failed or malformed: the I/O thread drops it as it would have.
      c.Failed = true;
      c.Failure = n > 0 ? "malformed frame (" + error + ")" : "";
      c.HandOver.MainReads = false;
      c.Shutdown();
      handBack = true;
    }
    FPolled.clear();
    if (handBack) FLibrary.WakeIoThread();
  }

  // Main thread, before the library goes.
  void Stop() {
    if (FRegistered) RemovePumpSource(*this);
    FRegistered = false;
  }

 private:
  TSocketHidLibrary& FLibrary;
  std::vector<std::shared_ptr<TSocketConnection>> FClaimed;  // main thread
  std::vector<std::shared_ptr<TSocketConnection>> FPolled;   // of the look in progress
  bool FRegistered = false;
  std::uint8_t FChunk[kReadChunk];
};

namespace {

struct TPeer {
  std::shared_ptr<TSocketConnection> Connection;
  TClock::time_point IdentityDue;  // dropped when still without identity by then
};

std::string Errno(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

std::string Msec(std::chrono::milliseconds span) {
  return std::to_string(span.count()) + " ms";
}

}  // namespace

std::unique_ptr<TSocketHidLibrary> TSocketHidLibrary::Create(const std::string& path,
                                                             std::string& error,
                                                             TSocketHidLimits limits) {
  error = CheckHidSocketPath(path);
  if (!error.empty()) return nullptr;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies the terminating zero too and has no length check of its own, so it depends on
  // CheckHidSocketPath having run first.
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  struct stat st {};
  // lstat looks at the path itself, so a symbolic link counts as "not a socket" even when it
  // points to one.
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      error = path + " exists and is not a socket";
      return nullptr;
    }
    // A socket nobody listens on is left over from an earlier run: replace it.
    TUniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (probe.Valid() &&
        ::connect(probe.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      error = "another program already listens on " + path;
      return nullptr;
    }
    ::unlink(path.c_str());
  }

  // Non-blocking, because a connection can vanish between poll and accept4, and a blocked accept
  // would stall the devices and the stop request as well.
  TUniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener.Valid()) {
    error = Errno("socket");
    return nullptr;
  }
  if (::bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error = Errno("bind " + path);
    return nullptr;
  }
  ::chmod(path.c_str(), S_IRUSR | S_IWUSR);
  if (::listen(listener.Get(), 8) != 0) {
    // bind has created the socket file by now, so the failures from here on remove it again.
    error = Errno("listen " + path);
    ::unlink(path.c_str());
    return nullptr;
  }
  TUniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.Valid()) {
    error = Errno("eventfd");
    ::unlink(path.c_str());
    return nullptr;
  }
  return std::unique_ptr<TSocketHidLibrary>(
      new TSocketHidLibrary(path, std::move(listener), std::move(wake), std::move(limits)));
}

TSocketHidLibrary::TSocketHidLibrary(std::string path, TUniqueFd listener, TUniqueFd wake,
                                     TSocketHidLimits limits)
    : FPath(std::move(path)),
      FListener(std::move(listener)),
      FWake(std::move(wake)),
      FLimits(std::move(limits)),
      FMainReader(std::make_shared<TSocketMainReader>(*this)) {
  FThread = std::thread([this] { Run(); });
}

TSocketHidLibrary::~TSocketHidLibrary() {
  FMainReader->Stop();
  FStopping.store(true);
  WakeIoThread();
  if (FThread.joinable()) FThread.join();
  ::unlink(FPath.c_str());
}

void TSocketHidLibrary::WakeIoThread() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(FWake.Get(), &one, sizeof one);
}

void TSocketHidLibrary::CatchUp(TSocketConnection& connection) {
  std::lock_guard<std::mutex> lock(connection.ReadLock);
  if (!connection.HandOver.MainReads) return;
  std::uint8_t chunk[kReadChunk];
  for (;;) {
    const ssize_t n = ::recv(connection.Fd(), chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    std::string error;
    if (n > 0 && TakeFrames(connection, chunk, static_cast<std::size_t>(n), error)) continue;
    // Closed, failed or malformed: dropped in turn, as the main thread would have.
    connection.Failed = true;
    connection.Failure = n > 0 ? "malformed frame (" + error + ")" : "";
    connection.HandOver.MainReads = false;
    connection.Shutdown();
    return;
  }
}

bool TSocketHidLibrary::TakeFrames(TSocketConnection& connection, const std::uint8_t* data,
                                   std::size_t size, std::string& error) {
  connection.Reader.Feed(data, size);
  THidFrame& frame = connection.Frame;
  THidFrameReader::TResult result;
  while ((result = connection.Reader.Next(frame, error)) == THidFrameReader::frFrame) {
    if (connection.Handle == 0) {
      THidDeviceIdentity identity;
      if (frame.Kind != hfAttach) {
        error = "first frame is not the identity frame 'A'";
        return false;
      }
      if (!DecodeAttachPayload(frame.Payload, identity, error)) return false;
      const THidHandle handle = ++FNextHandle;
      connection.Handle = handle;
      std::weak_ptr<TSocketConnection> weak = connection.weak_from_this();
      std::weak_ptr<TSocketMainReader> reader = FMainReader;
      THidReportWriter writer = [weak, reader](const std::uint8_t* report) {
        auto c = weak.lock();
        if (!c) return false;
        // Its answer is read by the main thread's wait that follows.
        if (auto r = reader.lock()) r->Claim(c);
        return c->Send(EncodeHidReportFrame(hfOutput, report));
      };
      PostToHidTable(FTable, [handle, identity = std::move(identity),
                              writer = std::move(writer)](THidDeviceTable& t) mutable {
        t.Add(handle, std::move(identity), std::move(writer));
      });
      continue;
    }
    if (frame.Kind != hfInput) {
      error = std::string("unexpected frame '") + static_cast<char>(frame.Kind) + "' from a device";
      return false;
    }
    PostReportToHidTable(FTable, connection.Handle, frame.Payload.data());
  }
  return result != THidFrameReader::frMalformed;
}

void TSocketHidLibrary::Run() {
  std::weak_ptr<THidDeviceTable> table = FTable;
  std::list<TPeer> peers;
  TClock::time_point acceptResumes{};  // after a failed accept the listener rests until then
  bool acceptFailing = false;          // said once, until a connection is taken again
  bool fullSaid = false;               // said once, until a place frees
  auto drop = [&](std::list<TPeer>::iterator peer, const std::string& reason) {
    if (!reason.empty()) ReportDiagnostic("device socket: " + reason + "; connection dropped");
    peer->Connection->Shutdown();
    if (peer->Connection->Handle != 0) {
      const THidHandle handle = peer->Connection->Handle;
      PostToHidTable(table, [handle](THidDeviceTable& t) { t.Remove(handle); });
    }
    auto next = peers.erase(peer);
    if (peers.size() < FLimits.MaxConnections) fullSaid = false;
    return next;
  };
  auto take = [&] {
    const int taken =
        FLimits.Accept ? FLimits.Accept(FListener.Get())
                       : ::accept4(FListener.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (taken < 0) {
      const int error = errno;
      if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNABORTED) {
        return;
      }
      // Out of file descriptors, mostly: the connection stays queued, so trying again at
      // once would spin.
      acceptResumes = TClock::now() + FLimits.AcceptPause;
      if (!acceptFailing) {
        ReportDiagnostic(std::string("device socket: cannot take a connection (") +
                         std::strerror(error) + "); trying again every " +
                         Msec(FLimits.AcceptPause));
      }
      acceptFailing = true;
      return;
    }
    acceptFailing = false;
    TUniqueFd fd(taken);
    if (peers.size() >= FLimits.MaxConnections) {
      if (!fullSaid) {
        ReportDiagnostic("device socket: " + std::to_string(FLimits.MaxConnections) +
                         " connections already, the most it takes; closing new ones until one "
                         "ends");
      }
      fullSaid = true;
      return;
    }
    uid_t uid = 0;
    pid_t pid = 0;
    std::string why;
    if (!HidSocketPeerCredentials(fd.Get(), uid, pid, why)) {
      ReportDiagnostic("device socket: " + why + "; connection refused");
      return;
    }
    if (!HidSocketPeerTrusted(uid, ::geteuid())) {
      ReportDiagnostic("device socket: process " + std::to_string(pid) + " of user " +
                       std::to_string(uid) + " may not plug in");
      return;
    }
    peers.push_back(TPeer{std::make_shared<TSocketConnection>(std::move(fd)),
                          TClock::now() + FLimits.IdentityDeadline});
  };

  std::vector<pollfd> fds;
  std::uint8_t chunk[kReadChunk];
  for (;;) {
    // Wakes for the next identity deadline, the end of the listener's rest and the moment a
    // connection of the main thread's has been left alone long enough to take it back.
    const auto now = TClock::now();
    const bool resting = now < acceptResumes;
    std::optional<TClock::time_point> next;
    auto wakeAt = [&](TClock::time_point at) {
      if (!next || at < *next) next = at;
    };
    if (resting) wakeAt(acceptResumes);
    fds.clear();
    fds.push_back({FWake.Get(), POLLIN, 0});
    fds.push_back({resting ? -1 : FListener.Get(), POLLIN, 0});  // poll skips a negative fd
    for (const TPeer& p : peers) {
      TSocketConnection& c = *p.Connection;
      std::lock_guard<std::mutex> lock(c.ReadLock);
      // Taken back, what came meanwhile is read below.
      if (const auto due = c.HandOver.TakeBackDue(now, FLimits.MainThreadIdle)) wakeAt(*due);
      if (c.Handle == 0) wakeAt(p.IdentityDue);
      fds.push_back({c.HandOver.MainReads ? -1 : c.Fd(), POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), PollTimeout(now, next)) < 0) {
      if (errno == EINTR) continue;
      ReportDiagnostic(Errno("device socket: poll"));
      break;
    }
    if (fds[0].revents != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = ::read(FWake.Get(), &count, sizeof count);
    }
    if (FStopping.load()) break;
    if (fds[1].revents & POLLIN) take();
    // An arrival may be a module that has just left: one that re-enumerates closes its old
    // connection first. What the main thread has not read yet of its connections is read
    // now, so that a removal reaches the table before the arrival that followed it.
    bool arriving = false;
    auto scanned = peers.begin();
    for (std::size_t i = 2; i < fds.size(); ++i, ++scanned) {
      if (fds[i].revents != 0 && scanned->Connection->Handle == 0) arriving = true;
    }
    if (arriving) {
      for (const TPeer& p : peers) CatchUp(*p.Connection);
    }
    auto peer = peers.begin();
    for (std::size_t i = 2; i < fds.size(); ++i) {
      TSocketConnection& c = *peer->Connection;
      std::unique_lock<std::mutex> lock(c.ReadLock);
      if (c.Failed) {  // the main thread met its end
        const std::string failure = c.Failure;
        lock.unlock();
        peer = drop(peer, failure);
        continue;
      }
      if (fds[i].revents == 0 || c.HandOver.MainReads) {
        ++peer;
        continue;
      }
      const ssize_t n = ::recv(c.Fd(), chunk, sizeof chunk, 0);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        ++peer;
        continue;
      }
      if (n <= 0) {  // closed or failed: the device is unplugged
        lock.unlock();
        peer = drop(peer, "");
        continue;
      }
      std::string error;
      if (!TakeFrames(c, chunk, static_cast<std::size_t>(n), error)) {
        lock.unlock();
        peer = drop(peer, "malformed frame (" + error + ")");
      } else {
        ++peer;
      }
    }
    // After the reads, so that an identity already received counts.
    const auto checked = TClock::now();
    for (auto p = peers.begin(); p != peers.end();) {
      if (p->Connection->Handle == 0 && p->IdentityDue <= checked) {
        p = drop(p, "no identity frame within " + Msec(FLimits.IdentityDeadline));
      } else {
        ++p;
      }
    }
  }
  for (auto p = peers.begin(); p != peers.end();) p = drop(p, "");
}

std::optional<std::string> TSocketHidLibrary::ModuleLockScope() const {
  return HidSocketLockScope(FPath);
}

}  // namespace digin
