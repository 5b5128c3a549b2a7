#include "SimSocketDevice.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <thread>

#include "SimAnswerClock.h"
#include "platform/HidSocketFrame.h"
#include "platform/HidSocketPath.h"
#include "platform/HidSocketPeer.h"
#include "platform/UniqueFd.h"

namespace digin {
namespace {

using Clock = TSimAnswerClock::Clock;
constexpr auto kRetryInterval = std::chrono::milliseconds(20);
constexpr auto kFramesBeforeIdle = std::chrono::milliseconds(8);

bool Stopped(const std::atomic<bool>* stop) {
  return stop && stop->load();
}

// The stream may take only part of the buffer, so the rest is offered again from `done`.
// MSG_NOSIGNAL turns a closed peer into a false result instead of a SIGPIPE, which by default ends
// the process.
bool SendAll(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Connects to `path` and announces the module: the connection, or an invalid fd when nobody
// listens there or a program of another user does (`refusal` says so).
TUniqueFd ConnectTo(const TSimModule& module, const std::string& path, std::string& refusal) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies the terminating zero too and checks no length itself: both paths pass
  // CheckHidSocketPath first, the shared one in RunSimModuleOnSocket, the module's own in Connect.
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  TUniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid() ||
      ::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return TUniqueFd();
  // The module's identity and everything after go only to a tool of our own.
  uid_t uid = 0;
  pid_t pid = 0;
  if (!HidSocketPeerCredentials(fd.Get(), uid, pid, refusal)) return TUniqueFd();
  refusal = ListenerRefusal(path, uid, ::geteuid());
  if (!refusal.empty()) return TUniqueFd();
  const THidDeviceIdentity identity{module.VendorId(), module.ProductId(), module.ProductName(),
                                    module.SerialNumber()};
  return SendAll(fd.Get(), EncodeAttachFrame(identity)) ? std::move(fd) : TUniqueFd();
}

// Connects and announces the module: on its own socket (PATH.SERIAL) when a tool listens
// there, a worker of `digin-cli update --all`, else on the shared one. An invalid fd when no
// tool listened in time, or when a program of another user listens (`refusal` says so).
TUniqueFd Connect(const TSimModule& module, const TSimSocketOptions& options,
                  const std::atomic<bool>* stop, std::string& refusal) {
  const std::string own = ModuleHidSocketPath(options.Path, module.SerialNumber());
  // The serial number can make the module's own path too long while the shared one still fits; the
  // own path is then passed over and the module still connects.
  const bool ownFits = CheckHidSocketPath(own).empty();
  const auto deadline = Clock::now() + options.ConnectTimeout;
  for (;;) {
    // The own path comes first in each round, so a worker waiting for this very module gets it
    // before the shared listener does. A refusal ends the wait at once; a mere failure to connect
    // moves on to the next path.
    for (const std::string* path : {&own, &options.Path}) {
      if (path == &own && !ownFits) continue;
      TUniqueFd fd = ConnectTo(module, *path, refusal);
      if (fd.Valid() || !refusal.empty()) return fd;
    }
    const bool forever = options.ConnectTimeout.count() == 0;
    // Tested after a round, so at least one attempt is made however short the timeout. The default
    // 5000 ms in steps of 20 ms gives about 250 rounds.
    if (Stopped(stop) || (!forever && Clock::now() >= deadline)) return TUniqueFd();
    std::this_thread::sleep_for(kRetryInterval);
  }
}

// Sleeps up to `until`, giving up early when asked to stop.
void SleepUntil(Clock::time_point until, const std::atomic<bool>* stop) {
  while (!Stopped(stop) && Clock::now() < until) {
    std::this_thread::sleep_for(std::min<Clock::duration>(until - Clock::now(), kRetryInterval));
  }
}

}  // namespace

std::string ListenerRefusal(const std::string& path, uid_t listenerUid, uid_t ownUid) {
  if (HidSocketPeerTrusted(listenerUid, ownUid)) return {};
  return "the program listening on " + path + " runs as user " + std::to_string(listenerUid) +
         ", not as you (user " + std::to_string(ownUid) + "): not plugging in";
}

int RunSimModuleOnSocket(TSimModule& module, const TSimSocketOptions& options,
                         const std::atomic<bool>* stop) {
  if (const std::string bad = CheckHidSocketPath(options.Path); !bad.empty()) {
    std::fprintf(stderr, "digin-sim: %s\n", bad.c_str());
    return 1;
  }
  TSimAnswerClock clock;
  struct TPending {
    Clock::time_point Due;
    TUSBBufferOut Report;
  };
  // With --stay, once a tool has come and gone the next one may come at a person's pace: the
  // connect time-out is for the first tool only.
  TSimSocketOptions waiting = options;
  while (!Stopped(stop)) {
    std::string refusal;
    bool unplugged = false;
    TUniqueFd fd = Connect(module, waiting, stop, refusal);
    if (!fd.Valid()) {
      if (!refusal.empty()) {
        std::fprintf(stderr, "digin-sim: %s\n", refusal.c_str());
        return 1;
      }
      if (Stopped(stop)) return 0;
      std::fprintf(stderr, "digin-sim: no tool listens on %s\n", options.Path.c_str());
      return 1;
    }
    clock.Reset();
    std::deque<TPending> pending;
    THidFrameReader reader;
    bool reenumerate = false;
    bool toolGone = false;
    // With USB frames the module looks at its connection once a frame while commands come, as
    // a full-speed device gets its OUT transfers in the bus's frames: the tool's write then
    // wakes nobody. After kFramesBeforeIdle quiet frames it sleeps on the connection again.
    Clock::time_point ticksUntil{};
    // Takes what the connection holds; each command counts as having come at `came`.
    auto take = [&](Clock::time_point came, int flags) {
      std::uint8_t chunk[4096];
      const ssize_t n = ::recv(fd.Get(), chunk, sizeof chunk, flags);
      if (n < 0) {
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) toolGone = true;
        return false;
      }
      if (n == 0) {
        toolGone = true;
        return false;
      }
      ticksUntil = came + kFramesBeforeIdle;
      reader.Feed(chunk, static_cast<std::size_t>(n));
      THidFrame frame;
      std::string error;
      THidFrameReader::TResult result;
      while (!reenumerate && (result = reader.Next(frame, error)) == THidFrameReader::frFrame) {
        if (frame.Kind != hfOutput) {
          std::fprintf(stderr, "digin-sim: unexpected frame '%c' from the tool\n", frame.Kind);
          toolGone = true;
          return false;
        }
        TUSBBufferOut report;
        std::copy_n(frame.Payload.begin(), report.size(), report.begin());
        const TSimReaction reaction = module.HandleReport(report);
        if (reaction.Answer || !reaction.Before.empty()) {
          const auto due = clock.Due(module.Timing(), came, reaction.Busy);
          for (const TUSBBufferOut& before : reaction.Before) pending.push_back({due, before});
          if (reaction.Answer) pending.push_back({due, *reaction.Answer});
        }
        if (reaction.Bus == TSimReaction::sbUnplug) {
          unplugged = true;
          return false;
        }
        reenumerate = reaction.Bus == TSimReaction::sbReenumerate;
      }
      if (!reenumerate && result == THidFrameReader::frMalformed) {
        std::fprintf(stderr, "digin-sim: malformed frame from the tool (%s)\n", error.c_str());
        toolGone = true;
        return false;
      }
      return n == static_cast<ssize_t>(sizeof chunk);  // more may wait
    };
    while (!Stopped(stop) && !reenumerate && !toolGone && !unplugged) {
      const auto now = Clock::now();
      while (!pending.empty() && pending.front().Due <= now) {
        if (!SendAll(fd.Get(), EncodeHidFrame(hfInput, pending.front().Report.data(),
                                              pending.front().Report.size()))) {
          toolGone = true;
          break;
        }
        pending.pop_front();
        ticksUntil = now + kFramesBeforeIdle;
      }
      if (toolGone) break;
      if (module.Timing().UsbFrames && now < ticksUntil) {
        // Sleeps to the next frame; what came meanwhile came in the frame that has just ended.
        const auto frame = std::chrono::floor<std::chrono::milliseconds>(now.time_since_epoch());
        const Clock::time_point tick(frame + std::chrono::milliseconds(1));
        const auto to =
            std::chrono::duration_cast<std::chrono::nanoseconds>(tick.time_since_epoch());
        const timespec at{static_cast<time_t>(to.count() / 1'000'000'000),
                          static_cast<long>(to.count() % 1'000'000'000)};
        if (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) continue;
        while (take(tick - std::chrono::nanoseconds(1), MSG_DONTWAIT)) {
        }
        continue;
      }
      // Looks at `stop` now and then; an answer goes out at its due time to the microsecond,
      // so that a 1 ms frame is not stretched by a millisecond timeout.
      auto timeout = std::chrono::nanoseconds(std::chrono::milliseconds(50));
      if (!pending.empty()) {
        timeout = std::min<std::chrono::nanoseconds>(timeout, pending.front().Due - now);
      }
      const auto seconds = std::chrono::floor<std::chrono::seconds>(timeout);
      const timespec wait{static_cast<time_t>(seconds.count()),
                          static_cast<long>((timeout - seconds).count())};
      pollfd p{fd.Get(), POLLIN, 0};
      const int ready = ::ppoll(&p, 1, &wait, nullptr);
      if (ready < 0 && errno != EINTR) return 1;
      if (ready <= 0) continue;
      take(Clock::now(), 0);
    }
    if (unplugged) return 0;
    fd.Reset();  // the cable goes: the tool sees the removal
    if (reenumerate) {
      SleepUntil(Clock::now() + module.Timing().Reattach, stop);
    } else if (toolGone && !options.Stay) {
      return 0;
    } else if (toolGone) {
      waiting.ConnectTimeout = TSimDuration{0};
    }
  }
  return 0;
}

int RunSimModulesOnSocket(std::vector<std::unique_ptr<TSimModule>>& modules,
                          const TSimSocketOptions& options, const std::atomic<bool>* stop) {
  // Sized before the threads start and not resized after, so each thread writes its own element
  // without a lock.
  std::vector<int> results(modules.size(), 0);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < modules.size(); ++i) {
    // `i` is captured by value because the loop goes on changing it; the references hold because
    // the threads are joined before this function returns.
    threads.emplace_back([&, i] { results[i] = RunSimModuleOnSocket(*modules[i], options, stop); });
  }
  for (std::thread& t : threads) t.join();
  return results.empty() ? 0 : *std::max_element(results.begin(), results.end());
}

}  // namespace digin
