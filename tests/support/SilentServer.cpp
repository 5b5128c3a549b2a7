/*
 * The constructor binds and listens, then starts a thread that stores each accepted descriptor
 * under FLock. The destructor ends that thread before the members go.
 */
#include "support/SilentServer.h"

#include <netinet/in.h>
#include <sys/socket.h>

namespace digin::test {

TSilentServer::TSilentServer(std::function<void()> onAccept) : FOnAccept(std::move(onAccept)) {
  FListener.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (!FListener.Valid() ||
      ::bind(FListener.Get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(FListener.Get(), 16) != 0 ||
      ::getsockname(FListener.Get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return;
  }
  // Binding to port 0 let the kernel choose, and getsockname wrote its choice back into address.
  // After a failure FPort stays 0 and no thread runs.
  FPort = ntohs(address.sin_port);
  FThread = std::thread([this] {
    for (;;) {
      const int fd = ::accept4(FListener.Get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;  // shut down
      {
        // The lock ends before FOnAccept runs, so the callback may call Accepted() without
        // deadlock.
        const std::lock_guard<std::mutex> guard(FLock);
        FAccepted.emplace_back(fd);
      }
      if (FOnAccept) FOnAccept();
    }
  });
}

// The shutdown makes the blocked accept4 fail, which ends the loop; without it the join would wait
// forever.
TSilentServer::~TSilentServer() {
  ::shutdown(FListener.Get(), SHUT_RDWR);
  if (FThread.joinable()) FThread.join();
}

int TSilentServer::Accepted() const {
  const std::lock_guard<std::mutex> guard(FLock);
  return static_cast<int>(FAccepted.size());
}

}  // namespace digin::test
