// A server on loopback that accepts every connection and never says a word: an update server
// that hangs (no TLS handshake, no reply), for the tests and the window's benchmark.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/UniqueFd.h"

namespace digin::test {

class TSilentServer {
 public:
  // Listens on 127.0.0.1 at a free port; onAccept (may be empty) runs on the server's thread
  // after each accepted connection.
  explicit TSilentServer(std::function<void()> onAccept = {});
  ~TSilentServer();
  TSilentServer(const TSilentServer&) = delete;
  TSilentServer& operator=(const TSilentServer&) = delete;

  // 0 when it could not listen.
  int Port() const { return FPort; }
  // "https://127.0.0.1:port/"
  std::string BaseUrl() const { return "https://127.0.0.1:" + std::to_string(FPort) + "/"; }
  int Accepted() const;

 private:
  TUniqueFd FListener;
  int FPort = 0;
  std::function<void()> FOnAccept;
  mutable std::mutex FLock;
  std::vector<TUniqueFd> FAccepted;  // held open, unanswered
  std::thread FThread;
};

}  // namespace digin::test
