// A real HTTPS update server on loopback for the database tests, with certificates made at
// test time (the server itself is sample/LoopbackServer, shared with digin-sample-server).
#pragma once

#include <string>

#include "LoopbackServer.h"
#include "support/TempDir.h"

namespace digin::test {

// A temporary folder whose path ends in '/', as the database's folder names do.
class TTempFolder {
 public:
  const std::string& Path() const { return FPath; }

 private:
  TTempDir FDir;
  std::string FPath = FDir.Path().string() + "/";
};

using sample::DeadPort;
using sample::TCertificate;
using sample::TRoute;

// A self-signed certificate for 127.0.0.1 and localhost unless `host` names another host;
// its PEM file is folder + name + ".pem". A failure fails the test.
TCertificate MakeCertificate(const std::string& folder, const std::string& name,
                             const std::string& host = "");

// The loopback server; a server that cannot start fails the test.
class TTestServer : public sample::TLoopbackHttpsServer {
 public:
  explicit TTestServer(const TCertificate& certificate);
};

}  // namespace digin::test
